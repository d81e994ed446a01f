#pragma once
// One stream connection's reception: the response header is collected and checked, then the MP3
// body is either written raw to a file (save mode) or handed to playback through two buffers
// used alternately, and the drain that playback reads them with. There is no socket here: a read
// event hands in the connection's receive, and what the window has to do comes back as actions.
// Everything runs on one thread, the window's.

#include "common/ByteSource.h"
#include "radio/IcyMetadata.h"
#include "radio/StationList.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

enum class StreamActionKind {
    Log,        // one entry of the log box
    Status,     // panel 0 of the status bar
    Play,       // PLAY: the first hand-over buffer is full
    Pace,       // after the PLAY: the actions of Pace(), now that playback has taken its fill
    Disconnect, // the disconnect command: "stopping", STOP, close the connection
    Title,      // a new stream title from the stream's metadata (one line of UTF-8)
    Redirect,   // the server sends the request elsewhere: text is its Location, as it came
    Stations,   // a station file came whole: text is its stream addresses, one a line
};

struct StreamAction {
    StreamActionKind kind;
    std::string text; // Log, Status, Title, Redirect and Stations only

    bool operator==(const StreamAction&) const = default;
};
using StreamActions = std::vector<StreamAction>;

// The connection's non-blocking receive: up to `max` bytes into `dest`. The count read, 0 when
// nothing is there, negative on failure.
using StreamReceive = std::function<int(uint8_t* dest, int max)>;

inline constexpr int size_irBuf0 = 262144;    // each hand-over buffer
inline constexpr int RX_BUFFER_SIZE = 32768;  // the receive area
inline constexpr int HEADER_READ_SIZE = 2048; // one read while the header is collected
inline constexpr int BODY_READ_SIZE = 32768;  // one read of body data
// A header still open at this many bytes will not fit the receive area.
inline constexpr int MAX_HEADER_BYTES = RX_BUFFER_SIZE - HEADER_READ_SIZE;

class StreamReceiver {
public:
    StreamReceiver();
    ~StreamReceiver();
    StreamReceiver(const StreamReceiver&) = delete;
    StreamReceiver& operator=(const StreamReceiver&) = delete;

    // A new connection: resets the reception; in save mode creates (or empties) saveFile and
    // writes its name to the log. A reply that interleaves metadata (icy-metaint) has it cut
    // out of the audio, and out of the save file unless saveRaw.
    // A reply that is a station file (.pls, .m3u: by its Content-Type, or by `listByName`, the
    // kind the address's name gives, unless the reply says it is audio) is collected instead,
    // up to kMaxStationListBytes.
    StreamActions Connect(bool saveToFile, const std::string& saveFile, bool saveRaw = false,
                          std::optional<StationListKind> listByName = std::nullopt);
    // The same stream from a new connection, after the last one dropped while it played: the
    // reply is read afresh and its body goes on where the last one's stopped, so playback reads
    // on from what the buffers hold. Only with stream data (HasStreamData).
    void Resume();
    // One read event.
    StreamActions Read(const StreamReceive& receive);
    // The counts in the status bar and the disconnect when the data runs too far ahead of
    // playback: part of every read of body data, asked for apart by a Pace action.
    StreamActions Pace() const;
    // True while a read event takes bytes: the header is being collected and still has room, or
    // body data is being taken. The window waits for new data otherwise.
    bool WantsData() const;
    // The connection closed: the save file is closed, or the hand-over buffers are released.
    // Playback must no longer be reading them. A station file the server ended (byServer) is
    // read, and its addresses come back as a Stations action.
    StreamActions Disconnected(bool byServer = false);
    // A new address: its first frame header is described again in save mode.
    void ForgetFrameSeen() { bFrameSeenInFile = false; }

    // Playback's side. Both hand-over buffers exist (body data has arrived in play mode).
    bool HasStreamData() const { return irBuf0 != nullptr && irBuf1 != nullptr; }
    // The start of irBuf0, INPUT_BUFFER_SIZE bytes, or null without stream data.
    const uint8_t* FirstStreamBytes() const { return irBuf0.get(); }
    // The next take starts at the start of irBuf0.
    void ResetStreamReader();
    // Copies the next INPUT_BUFFER_SIZE bytes (fewer at a buffer's end) into dest and counts
    // them as consumed. It never passes the reception: kTakeNotArrived, taking nothing, while
    // those bytes have not all arrived. 0 once the buffers are released.
    static constexpr int kTakeNotArrived = -1;
    int ReadStreamInput(uint8_t* dest);
    // The last take found its bytes not yet arrived.
    bool Buffering() const { return bBuffering; }

    int32_t StreamReceived() const { return nStreamReceived; }
    int32_t StreamConsumed() const { return nStreamConsumed; }
    int WhereFrameHeader() const { return where_frame_header; }
    bool Streaming() const { return bStreaming; }
    // Body bytes received and not yet taken.
    int32_t Buffered() const;
    bool SaveToFile() const { return bSaveToFile; }
    // The reply's icy-name and the last stream title of this connection; empty when none came.
    const std::string& StationName() const { return stationName_; }
    const std::string& StreamTitle() const { return streamTitle_; }

private:
    void ReadHeader(const StreamReceive& receive, StreamActions& out);
    void ReadToFile(const StreamReceive& receive, StreamActions& out);
    void ReadStationFile(const StreamReceive& receive, StreamActions& out);
    // Takes n more bytes of a station file; past its bound the connection is ended.
    void TakeStationBytes(const uint8_t* bytes, int n, StreamActions& out);
    void ReadToBuffers(const StreamReceive& receive, StreamActions& out);
    // n bytes into the buffer being filled; the rest, when it fills, to the start of the other.
    void HandOver(const uint8_t* bytes, int n, StreamActions& out);
    // The first full irBuf0: its first frame header is described, then PLAY.
    void FirstFill(StreamActions& out);
    int ReceiveInto(const StreamReceive& receive, uint8_t* dest, int max);
    // The audio of n received bytes, moved to their start; the titles they completed as actions.
    int CutMetadata(uint8_t* bytes, int n, StreamActions& out);
    void WriteSaveFile(const uint8_t* bytes, int n, StreamActions& out);

    std::unique_ptr<uint8_t[]> rxBuf;
    bool bHeaderPending = false;
    int nHeaderBytes = 0;
    int nBodyRemainder = 0;
    bool bStreaming = false;
    bool bBodyStarted = false; // the first body data of this connection has been taken

    bool bSaveToFile = false;
    bool bSaveRaw = false;
    std::optional<StationListKind> listByName_;
    std::optional<StationListKind> stationList_; // this reply is a station file
    std::string stationText_;
    std::string stationName_;
    std::string streamTitle_;
    std::optional<IcyDeinterleaver> icy;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> fp_download{nullptr, &std::fclose};
    bool bSaveWriteFailed = false;
    bool bFrameSeenInFile = false;

    std::unique_ptr<uint8_t[]> irBuf0;
    std::unique_ptr<uint8_t[]> irBuf1;
    int nWriteSelect = 0;
    int ptr_irBuf0 = 0;
    int ptr_irBuf1 = 0;
    int nStreamSelect = 0;
    int nStreamRead0 = 0;
    int nStreamRead1 = 0;
    int32_t nStreamReceived = 0;
    int32_t nStreamConsumed = 0;
    int where_frame_header = -1;
    bool bFirstFill = true;
    bool bBuffering = false;
};

} // namespace korvel
