/*
 * Takes one connection's bytes from reply header to playback or file, and reports what is to be
 * done as a list of actions. Connect resets the state, Read then collects the header, and
 * ReadHeader decides which path later reads take: station file, save file or the two hand-over
 * buffers. In play mode HandOver fills the buffers in turn while ReadStreamInput drains them in
 * the same order, and the received and consumed counts tell how far apart the two are. Resume
 * reads a new header but keeps the buffers, positions and counts. Disconnected ends the reception
 * and releases what it held.
 */
#include "radio/StreamReceiver.h"

#include "mp3/Mp3FrameHeader.h"
#include "radio/AsciiText.h"
#include "radio/Redirect.h"
#include "radio/ReplyHeader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>

namespace korvel {

namespace {

// The counters are 32-bit and a stream may run for days: they wrap instead of overflowing.
int32_t Wrapped(int64_t value) {
    // The cast goes through unsigned, so a count of 2147483647 plus 1 becomes -2147483648.
    return int32_t(uint32_t(uint64_t(value)));
}

std::optional<int> FindFrameHeader(const uint8_t* bytes, int count) {
    const int at = FindFirstFrame(bytes, count).offset;
    return at >= 0 ? std::optional<int>(at) : std::nullopt;
}

// Whether a Transfer-Encoding header line names chunked, in any letter case.
bool IsChunked(std::string_view header) {
    const std::string lower = Lowered(header);
    // The leading line feed ties the name to the start of a line, so the same words inside another
    // field's value do not match. The search goes on after a match without "chunked", as the field
    // may be repeated.
    for (size_t at = lower.find("\ntransfer-encoding:"); at != std::string::npos;
         at = lower.find("\ntransfer-encoding:", at + 1)) {
        const size_t end = lower.find('\n', at + 1);
        if (lower.substr(at, end - at).find("chunked") != std::string::npos) {
            return true;
        }
    }
    return false;
}

void Log(StreamActions& out, std::string text) {
    out.push_back({StreamActionKind::Log, std::move(text)});
}

void Status(StreamActions& out, std::string text) {
    out.push_back({StreamActionKind::Status, std::move(text)});
}

void Describe(const uint8_t* header, StreamActions& out) {
    for (auto& line : DescribeMp3FrameHeader(DecodeMp3FrameHeader(Mp3HeaderWord(header)))) {
        Log(out, std::move(line));
    }
}

std::unique_ptr<uint8_t[]> AllocateHandOverBuffer() {
    // The nothrow form gives null when memory runs out, which ReadToBuffers tests and logs. The
    // bytes start uninitialised; ReadStreamInput's check of the arrived count keeps them from
    // being played.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size_irBuf0]);
}

} // namespace

StreamReceiver::StreamReceiver() : rxBuf(new uint8_t[RX_BUFFER_SIZE]()) {}

StreamReceiver::~StreamReceiver() = default;

StreamActions StreamReceiver::Connect(bool saveToFile, const std::string& saveFile, bool saveRaw,
                                      std::optional<StationListKind> listByName) {
    StreamActions out;
    nHeaderBytes = 0;
    nBodyRemainder = 0;
    bHeaderPending = true;
    nStreamReceived = 0;
    bStreaming = false;
    bBodyStarted = false;
    bSaveToFile = saveToFile;
    bSaveRaw = saveRaw;
    listByName_ = listByName;
    stationList_.reset();
    stationText_.clear();
    stationName_.clear();
    streamTitle_.clear();
    icy.reset();
    // The previous file is closed before the next is opened, which matters when both have the same
    // name.
    fp_download.reset();
    bSaveWriteFailed = false;
    if (bSaveToFile) {
        fp_download.reset(std::fopen(saveFile.c_str(), "wb"));
        if (fp_download) {
            Log(out, saveFile);
        } else {
            Log(out, "error: cannot create " + saveFile + ", the stream is not saved");
        }
    }
    nStreamConsumed = 0;
    bBuffering = false;
    where_frame_header = -1;
    bFirstFill = true;
    return out;
}

// The counts, write position and bBodyStarted stay as they are: they make ReadToBuffers append the
// new body instead of allocating fresh buffers. bFirstFill stays too, so a PLAY already given is
// not repeated.
void StreamReceiver::Resume() {
    nHeaderBytes = 0;
    nBodyRemainder = 0;
    bHeaderPending = true;
    bStreaming = false;
    stationList_.reset();
    stationText_.clear();
    icy.reset();
}

bool StreamReceiver::WantsData() const {
    if (bHeaderPending) {
        return nHeaderBytes < MAX_HEADER_BYTES;
    }
    // After a redirect or a refused reply both flags are false, so nothing more is read from that
    // connection.
    return bStreaming;
}

StreamActions StreamReceiver::Read(const StreamReceive& receive) {
    StreamActions out;
    if (bHeaderPending) {
        ReadHeader(receive, out);
    } else if (bStreaming && stationList_) {
        ReadStationFile(receive, out);
    } else if (bStreaming && bSaveToFile) {
        ReadToFile(receive, out);
    } else if (bStreaming) {
        ReadToBuffers(receive, out);
    }
    return out;
}

int StreamReceiver::ReceiveInto(const StreamReceive& receive, uint8_t* dest, int max) {
    // The count is trusted only as far as the room that was offered.
    return std::min(receive(dest, max), max);
}

void StreamReceiver::ReadHeader(const StreamReceive& receive, StreamActions& out) {
    if (nHeaderBytes >= MAX_HEADER_BYTES) {
        return;
    }
    // Fewer than MAX_HEADER_BYTES are held here, so a read of HEADER_READ_SIZE ends within rxBuf.
    const int n = ReceiveInto(receive, rxBuf.get() + nHeaderBytes, HEADER_READ_SIZE);
    if (n < 0) {
        Log(out, "error1 in ClientSocket1Read");
        return;
    }
    // The blank line may straddle the previous read.
    const int searchFrom = std::max(0, nHeaderBytes - 3);
    nHeaderBytes += n;
    const std::string_view collected(reinterpret_cast<const char*>(rxBuf.get()),
                                     size_t(nHeaderBytes));
    const size_t end = collected.find("\r\n\r\n", size_t(searchFrom));
    if (end == std::string_view::npos) {
        if (nHeaderBytes >= MAX_HEADER_BYTES) {
            Log(out, "error: the server's header is too long");
            out.push_back({StreamActionKind::Disconnect, {}});
        }
        return;
    }
    bHeaderPending = false;
    Status(out, "find header");
    const std::string_view header = collected.substr(0, end);
    Log(out, std::string(header));
    // A redirect without a usable Location field falls through to the check for 200 OK below.
    if (const std::optional<int> code = StatusCodeOf(header); code && IsRedirectStatus(*code)) {
        if (const std::optional<std::string> location = HeaderField(header, "Location");
            location && !location->empty()) {
            out.push_back({StreamActionKind::Redirect, *location});
            return;
        }
    }
    // A server may answer a 1.0 request in its own version, as most web servers and proxies in
    // front of stations do; it may not send it chunked, which only a 1.1 request allows.
    if (header.find("ICY 200 OK") == std::string_view::npos &&
        header.find("HTTP/1.0 200 OK") == std::string_view::npos &&
        header.find("HTTP/1.1 200 OK") == std::string_view::npos) {
        Log(out, "error:サーバーが利用できません");
        return;
    }
    if (IsChunked(header)) {
        Log(out, "error: the server sends the stream in chunked transfer coding, which a stream "
                 "cannot be played from");
        out.push_back({StreamActionKind::Disconnect, {}});
        return;
    }
    if (const std::optional<int> metaint = IcyMetaintOf(header)) {
        if (*metaint == 0) {
            Log(out, "error: the server's icy-metaint is not a count of bytes from 1 to " +
                         std::to_string(kMaxIcyMetaint) + ", so its titles cannot be cut out");
            out.push_back({StreamActionKind::Disconnect, {}});
            return;
        }
        // In a raw save icy stays empty, and CutMetadata then returns the bytes with their
        // metadata still in them.
        if (!(bSaveToFile && bSaveRaw)) {
            icy.emplace(*metaint);
        }
    }
    Status(out, "ICY 200 OK");
    stationName_ = HeaderField(header, "icy-name").value_or("");
    // The 4 is the blank line's "\r\n\r\n". With end at 300 and 2048 bytes read, the body starts
    // at 304 and 1744 of its bytes are already here.
    const int headerLength = int(end) + 4;
    nBodyRemainder = nHeaderBytes - headerLength;
    // The header's text goes with the move below.
    const std::optional<std::string> type = HeaderField(header, "Content-Type");
    std::memmove(rxBuf.get(), rxBuf.get() + headerLength, size_t(nBodyRemainder));
    stationList_ = type ? StationListKindOfType(*type) : std::nullopt;
    // The name decides only when the type names no list and does not start with "audio/", so a
    // stream served as audio from an address ending in .m3u is still played.
    if (!stationList_ && !(type && type->rfind("audio/", 0) == 0)) {
        stationList_ = listByName_;
    }
    if (stationList_) {
        bStreaming = true;
        TakeStationBytes(rxBuf.get(), nBodyRemainder, out);
        return;
    }
    // Cut before the search, so that the frame offset counts audio bytes alone. These bytes have
    // now been through the deinterleaver, and the first body read must take them as they are.
    nBodyRemainder = CutMetadata(rxBuf.get(), nBodyRemainder, out);
    if (const auto at =
            bBodyStarted ? std::nullopt : FindFrameHeader(rxBuf.get(), nBodyRemainder)) {
        Log(out, "xloop= " + std::to_string(*at));
        Describe(rxBuf.get() + *at, out);
        where_frame_header = *at;
    }
    bStreaming = true;
}

int StreamReceiver::CutMetadata(uint8_t* bytes, int n, StreamActions& out) {
    if (!icy || n <= 0) {
        return n;
    }
    const int audio = icy->Strip(bytes, n);
    for (std::string& title : icy->TakeTitles()) {
        streamTitle_ = title;
        out.push_back({StreamActionKind::Title, std::move(title)});
    }
    return audio;
}

void StreamReceiver::TakeStationBytes(const uint8_t* bytes, int n, StreamActions& out) {
    // Checked before appending, so stationText_ never grows past the bound. Clearing stationList_
    // keeps Disconnected from reading the part collected so far.
    if (stationText_.size() + size_t(std::max(n, 0)) > kMaxStationListBytes) {
        Log(out, "error: the station file is larger than " +
                     std::to_string(kMaxStationListBytes / 1024) + " KiB");
        stationList_.reset();
        bStreaming = false;
        out.push_back({StreamActionKind::Disconnect, {}});
        return;
    }
    stationText_.append(reinterpret_cast<const char*>(bytes), size_t(std::max(n, 0)));
}

void StreamReceiver::ReadStationFile(const StreamReceive& receive, StreamActions& out) {
    const int n = std::max(0, ReceiveInto(receive, rxBuf.get(), BODY_READ_SIZE));
    TakeStationBytes(rxBuf.get(), n, out);
}

void StreamReceiver::WriteSaveFile(const uint8_t* bytes, int n, StreamActions& out) {
    if (!fp_download || n <= 0) {
        return;
    }
    // The write comes first in the condition, so later data is still tried after a failure; the
    // flag limits the log to one entry for each connection.
    if (std::fwrite(bytes, 1, size_t(n), fp_download.get()) != size_t(n) && !bSaveWriteFailed) {
        Log(out, "error: writing the saved stream failed");
        bSaveWriteFailed = true;
    }
}

void StreamReceiver::ReadToFile(const StreamReceive& receive, StreamActions& out) {
    if (!bBodyStarted) {
        bBodyStarted = true;
        // The body bytes that came with the header lie in rxBuf, and the receive below overwrites
        // them, so they are written first. bBodyStarted keeps them from being written twice.
        WriteSaveFile(rxBuf.get(), nBodyRemainder, out);
        nStreamReceived = nBodyRemainder;
    }
    const int n = CutMetadata(rxBuf.get(),
                              std::max(0, ReceiveInto(receive, rxBuf.get(), BODY_READ_SIZE)), out);
    WriteSaveFile(rxBuf.get(), n, out);
    nStreamReceived = Wrapped(int64_t(nStreamReceived) + n);
    Status(out, std::to_string(nStreamReceived));
    // The flag outlives Connect, so a reconnection to the same address does not describe the frame
    // again until ForgetFrameSeen is called.
    if (!bFrameSeenInFile) {
        if (const auto at = FindFrameHeader(rxBuf.get(), n)) {
            Describe(rxBuf.get() + *at, out);
            bFrameSeenInFile = true;
        }
    }
}

void StreamReceiver::ReadToBuffers(const StreamReceive& receive, StreamActions& out) {
    if (!bBodyStarted) {
        bBodyStarted = true;
        irBuf0 = AllocateHandOverBuffer();
        if (!irBuf0) {
            Log(out, "Error:can not get memory for irBuf0");
            nWriteSelect = -1;
        } else {
            nWriteSelect = 0;
            // The remainder always fits: it comes from rxBuf, 32768 bytes, and irBuf0 holds
            // 262144. It goes to the very start, so the frame offset found in ReadHeader holds for
            // irBuf0 too.
            std::memcpy(irBuf0.get(), rxBuf.get(), size_t(nBodyRemainder));
            ptr_irBuf0 = nBodyRemainder;
            nStreamReceived = nBodyRemainder;
        }
        irBuf1 = AllocateHandOverBuffer();
        if (!irBuf1) {
            Log(out, "Error:can not get memory for irBuf1");
            // One missing buffer is enough to stop the hand-over: with -1 HandOver drops what it
            // is given, and HasStreamData stays false.
            nWriteSelect = -1;
        } else {
            ptr_irBuf1 = 0;
        }
    } else if (nBodyRemainder > 0) {
        // A resumed connection's first body bytes, which came with its header.
        HandOver(rxBuf.get(), nBodyRemainder, out);
        nStreamReceived = Wrapped(int64_t(nStreamReceived) + nBodyRemainder);
    }
    // Cleared once taken, or the next read would hand over the same count of bytes from rxBuf
    // again.
    nBodyRemainder = 0;
    const int n = CutMetadata(rxBuf.get(),
                              std::max(0, ReceiveInto(receive, rxBuf.get(), BODY_READ_SIZE)), out);
    HandOver(rxBuf.get(), n, out);
    nStreamReceived = Wrapped(int64_t(nStreamReceived) + n);
    // After a PLAY the counts are told once it has taken its first fill.
    if (std::any_of(out.begin(), out.end(),
                    [](const StreamAction& a) { return a.kind == StreamActionKind::Play; })) {
        out.push_back({StreamActionKind::Pace, {}});
        return;
    }
    const StreamActions pace = Pace();
    out.insert(out.end(), pace.begin(), pace.end());
}

StreamActions StreamReceiver::Pace() const {
    StreamActions out;
    const int32_t difference = Buffered();
    Status(out, "Received " + std::to_string(nStreamReceived) + " : Consumed " +
                    std::to_string(nStreamConsumed) + " : difference " +
                    std::to_string(difference));
    // Playback never runs ahead of the data (it waits for it), but it can fall behind.
    if (difference > 2 * size_irBuf0) {
        Log(out, "Error: PCの再生速度が遅くてデータが余りすぎました。");
        out.push_back({StreamActionKind::Disconnect, {}});
    }
    return out;
}

void StreamReceiver::HandOver(const uint8_t* bytes, int n, StreamActions& out) {
    if (nWriteSelect != 0 && nWriteSelect != 1) {
        return;
    }
    const bool first = nWriteSelect == 0;
    uint8_t* filling = first ? irBuf0.get() : irBuf1.get();
    uint8_t* other = first ? irBuf1.get() : irBuf0.get();
    // These are references, so moving them updates the member positions themselves.
    int& fillPos = first ? ptr_irBuf0 : ptr_irBuf1;
    int& otherPos = first ? ptr_irBuf1 : ptr_irBuf0;
    // The comparison is strict, so an exact fit takes the path below and switches buffers at once.
    // The fill position therefore stays below size_irBuf0 between calls.
    if (size_irBuf0 - fillPos > n) {
        std::memcpy(filling + fillPos, bytes, size_t(n));
        fillPos += n;
        return;
    }
    // With the position at 260000 and n = 32768, k is 2144 and the other 30624 bytes start the
    // other buffer. n must not exceed one buffer's size; a read gives at most BODY_READ_SIZE.
    const int k = size_irBuf0 - fillPos;
    std::memcpy(filling + fillPos, bytes, size_t(k));
    std::memcpy(other, bytes + k, size_t(n - k));
    otherPos = n - k;
    fillPos = 0;
    nWriteSelect = first ? 1 : 0;
    if (first && bFirstFill) {
        FirstFill(out);
    }
}

void StreamReceiver::FirstFill(StreamActions& out) {
    bFirstFill = false;
    // Without a frame header here, where_frame_header keeps what ReadHeader found, or -1, and PLAY
    // is asked for all the same.
    if (const auto at = FindFrameHeader(irBuf0.get(), size_irBuf0)) {
        Log(out, "where_frame_header= " + std::to_string(*at));
        Describe(irBuf0.get() + *at, out);
        where_frame_header = *at;
    }
    out.push_back({StreamActionKind::Play, {}});
}

StreamActions StreamReceiver::Disconnected(bool byServer) {
    StreamActions out;
    bHeaderPending = false;
    bStreaming = false;
    // A file cut off from this side may be incomplete, so its text is dropped unread. The list
    // must be read before the two resets below.
    if (stationList_ && byServer) {
        const StationList list = ReadStationList(stationText_, *stationList_);
        if (!list.error.empty()) {
            Log(out, "error: " + list.error);
        } else {
            std::string addresses;
            for (const std::string& a : list.addresses) {
                addresses += a + '\n';
            }
            out.push_back({StreamActionKind::Stations, addresses});
        }
    }
    stationList_.reset();
    stationText_.clear();
    if (bSaveToFile) {
        if (fp_download) {
            fp_download.reset();
            Log(out, "fclose(fp_download)");
        }
    } else {
        irBuf0.reset();
        irBuf1.reset();
    }
    return out;
}

// Only the reading position goes back. The consumed count is left alone; Connect is what zeroes
// it.
void StreamReceiver::ResetStreamReader() {
    nStreamRead0 = 0;
    nStreamRead1 = 0;
    nStreamSelect = 0;
}

int32_t StreamReceiver::Buffered() const {
    // The difference stays right across a wrap: received -2147483600 less consumed 2147483600 is
    // -4294967200, which wraps to 96 bytes.
    return Wrapped(int64_t(nStreamReceived) - nStreamConsumed);
}

int StreamReceiver::ReadStreamInput(uint8_t* dest) {
    const bool first = nStreamSelect == 0;
    const uint8_t* draining = first ? irBuf0.get() : irBuf1.get();
    // Tested before the position is used, so a take after Disconnected has released the buffers
    // ends with 0.
    if (draining == nullptr) {
        return 0;
    }
    int& readPos = first ? nStreamRead0 : nStreamRead1;
    int len = size_irBuf0 - readPos;
    // Taking bytes that have not arrived would replay what the buffer held before.
    bBuffering = Buffered() < std::min(len, INPUT_BUFFER_SIZE);
    if (bBuffering) {
        return kTakeNotArrived;
    }
    if (len > INPUT_BUFFER_SIZE) {
        len = INPUT_BUFFER_SIZE;
        std::memcpy(dest, draining + readPos, size_t(len));
        readPos += len;
    } else {
        // The buffer's last piece, which may be exactly INPUT_BUFFER_SIZE long: the next take
        // starts at the beginning of the other buffer, the same turn HandOver makes when it fills
        // one.
        std::memcpy(dest, draining + readPos, size_t(len));
        nStreamSelect = first ? 1 : 0;
        readPos = 0;
    }
    nStreamConsumed = Wrapped(int64_t(nStreamConsumed) + len);
    return len;
}

} // namespace korvel
