/*
 * Parses a WAV header from a forward-only byte source and then delivers the samples as 16-bit PCM.
 * ReadFormat has to come first, since it settles the coding and the output format; ReadDataHeader
 * then finds the samples and fixes how many bytes may be taken, and ReadSamples uses up that
 * count. Nothing is rewound: skipping is reading, and position_ counts every byte taken, which the
 * size limits and the read loops rely on.
 */
#include "WavReader.h"

#include "LogFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace korvel {

namespace {

// The number of bytes SearchId examines before it gives up.
constexpr int SEARCH_LIMIT = 32768;

constexpr uint16_t TAG_PCM = 1;
constexpr uint16_t TAG_FLOAT = 3;
constexpr uint16_t TAG_ALAW = 6;
constexpr uint16_t TAG_MULAW = 7;
constexpr uint16_t TAG_EXTENSIBLE = 0xFFFE;
constexpr uint32_t EXTENSIBLE_FMT_SIZE = 40;

// The engine keeps the channel count and the block align in signed 16 bits and plays 16-bit
// frames, so a frame of 16-bit samples has to fit there.
constexpr uint32_t MAX_CHANNELS = 32767 / 2;

// Bytes 2 to 15 of every sub-format GUID that stands for a format tag (in bytes 0 and 1).
constexpr uint8_t GUID_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// RIFF pads a chunk of odd size to an even one.
int64_t PaddedSize(uint32_t size) {
    // Widened before the addition: the largest size, 4294967295, is odd, and adding 1 in 32 bits
    // would give 0. A size of 5 becomes 6.
    return int64_t(size) + (size & 1);
}

uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

std::string Hex(const uint8_t* p, int n) {
    std::string text;
    char digits[3];
    for (int i = 0; i < n; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", p[i]);
        text += digits;
    }
    return text;
}

std::string TagName(uint16_t tag) {
    char number[32];
    std::snprintf(number, sizeof number, "format tag 0x%04X", unsigned(tag));
    const char* name = nullptr;
    switch (tag) {
    case 0x0002:
        name = "Microsoft ADPCM";
        break;
    case 0x0011:
        name = "IMA ADPCM";
        break;
    case 0x0031:
        name = "GSM 6.10";
        break;
    case 0x0050:
        name = "MPEG audio";
        break;
    case 0x0055:
        name = "MPEG Layer 3";
        break;
    case TAG_EXTENSIBLE:
        name = "WAVE_FORMAT_EXTENSIBLE";
        break;
    default:
        return number;
    }
    return std::string(name) + " (" + number + ")";
}

std::string NotSupported(const std::string& what) {
    return "WAV format is not supported: " + what;
}

std::string Bad(const std::string& what) {
    return "WAV format is bad: " + what;
}

} // namespace

// warn_ falls back to log_ rather than to the parameter log, which has been moved from by then.
// Members are initialized in the order the class declares them, so log_ has to stay declared ahead
// of warn_.
WavReader::WavReader(ByteSource source, LogSink log, LogSink warn)
    : source_(std::move(source)), log_(std::move(log)), warn_(warn ? std::move(warn) : log_) {}

// Keeps asking until n bytes are there, as the source may hand over fewer at a time; 0 or less
// from it ends the read. A partial read returns false but still moves position_, and ReadSamples
// uses that to learn how much arrived.
bool WavReader::ReadBytes(void* out, int n) {
    auto* p = static_cast<uint8_t*>(out);
    int got = 0;
    while (got < n) {
        const int k = source_(p + got, n - got);
        if (k <= 0) {
            break;
        }
        got += k;
    }
    position_ += got;
    return got == n;
}

bool WavReader::ReadLe32(uint32_t& value) {
    uint8_t b[4];
    if (!ReadBytes(b, 4)) {
        return false;
    }
    // Each byte is widened before its shift, as a top byte of 0x80 or more would otherwise be
    // shifted into the sign bit of an int.
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// Reads one byte at a time, keeping the last four, until they spell `id`.
bool WavReader::SearchId(const char* id) {
    char last[4] = {0, 0, 0, 0};
    for (int i = 0; i < SEARCH_LIMIT; ++i) {
        uint8_t c = 0;
        if (!ReadBytes(&c, 1)) {
            return false;
        }
        // The window slides by one byte, so an id is found at any offset and after a false start:
        // "ddata" still matches "data". On success the input stands right after the id, where the
        // chunk size follows.
        std::memmove(last, last + 1, 3);
        last[3] = char(c);
        if (std::memcmp(last, id, 4) == 0) {
            return true;
        }
    }
    return false;
}

// Reads and discards, which also keeps position_ right. A count of 0 or less succeeds without
// reading.
bool WavReader::Skip(int64_t count) {
    uint8_t scratch[4096];
    while (count > 0) {
        const int n = int(std::min<int64_t>(count, sizeof scratch));
        if (!ReadBytes(scratch, n)) {
            return false;
        }
        count -= n;
    }
    return true;
}

// From the header of a chunk that is not "data" to the data chunk's size: chunk by chunk while
// the ids are those of chunks (LIST, bext, JUNK, cue and the like come before the samples), by
// a byte search for "data" where they are not.
bool WavReader::FindDataChunk(const char id[4], uint32_t& size) {
    const auto isChunkId = [](const char* c) {
        return std::all_of(c, c + 4, [](char ch) { return ch >= 0x20 && ch <= 0x7e; });
    };
    char next[4];
    std::memcpy(next, id, 4);
    // On entry size belongs to the chunk in id, whose header has just been read, so the body is
    // what gets skipped: LIST with size 5 skips 6 bytes. Each pass then reads the next header into
    // next and size. The first id with an unprintable character ends the walk, and the byte search
    // goes on from behind that header.
    while (isChunkId(next)) {
        if (!Skip(PaddedSize(size)) || !ReadBytes(next, 4) || !ReadLe32(size)) {
            return false;
        }
        if (std::memcmp(next, "data", 4) == 0) {
            return true;
        }
    }
    return SearchId("data") && ReadLe32(size);
}

void WavReader::LogTruncated() {
    log_("error: the WAV header ends early");
}

bool WavReader::ReadLoggedSize(uint32_t& size) {
    if (!ReadLe32(size)) {
        LogTruncated();
        return false;
    }
    log_(std::to_string(size));
    return true;
}

// A chunk's id and size, each logged as read.
bool WavReader::ReadChunkHeader(char id[4], uint32_t& size) {
    if (!ReadBytes(id, 4)) {
        LogTruncated();
        return false;
    }
    log_(ChunkIdText(id));
    return ReadLoggedSize(size);
}

WavResult WavReader::ReadFormat(WaveFormatEx& wfx) {
    char riff[4];
    uint32_t riffSize = 0;
    char form[4];
    if (!ReadBytes(riff, 4) || !ReadLe32(riffSize) || !ReadBytes(form, 4)) {
        LogTruncated();
        return WavResult::Truncated;
    }
    log_(ChunkIdText(riff));
    log_(std::to_string(riffSize));
    log_(ChunkIdText(form));

    log_("+sub chanck 1");
    char id[4] = {0, 0, 0, 0};
    bool haveId = ReadBytes(id, 4);
    if (haveId) {
        log_(ChunkIdText(id));
    }
    // RF64 (and BW64) files, past 4 GiB, state their sizes in a ds64 chunk ahead of fmt.
    const bool rf64 = std::memcmp(riff, "RF64", 4) == 0 || std::memcmp(riff, "BW64", 4) == 0;
    if (haveId && rf64 && std::memcmp(id, "ds64", 4) == 0) {
        if (!ReadDs64()) {
            LogTruncated();
            return WavResult::Truncated;
        }
        // The id after ds64 takes its place, so the fmt test below serves plain and RF64 files
        // alike.
        haveId = ReadBytes(id, 4);
        if (haveId) {
            log_(ChunkIdText(id));
        }
    }
    if (!haveId || std::memcmp(id, "fmt ", 4) != 0) {
        log_("-error:head is not fmt");
        // If the input ended before a whole id there is nothing left to search. Otherwise the
        // search begins after the four bytes just read and leaves the input at the fmt chunk's
        // size.
        if (!haveId || !SearchId("fmt ")) {
            return WavResult::NoFmt;
        }
        log_(" find <fmt >");
    }

    uint32_t fmtSize = 0;
    if (!ReadLoggedSize(fmtSize)) {
        return WavResult::Truncated;
    }
    if (fmtSize == 18) {
        log_("Warning: sub chank size is 18 ");
    }
    uint8_t body[EXTENSIBLE_FMT_SIZE];
    if (fmtSize > 18) {
        // Larger records are read only far enough to know them: the extensible one is taken
        // whole, a coding we do not decode is named, anything else is refused as before.
        if (!ReadBytes(body, 18)) {
            return WavResult::FmtTooBig;
        }
        const uint16_t tag = Le16(body);
        if (tag == TAG_EXTENSIBLE && fmtSize == EXTENSIBLE_FMT_SIZE) {
            if (!ReadBytes(body + 18, int(EXTENSIBLE_FMT_SIZE - 18))) {
                LogTruncated();
                return WavResult::Truncated;
            }
            // The GUID fills the last 16 of the 40 bytes. Its first two bytes can be taken as a
            // format tag only if the other 14 match GUID_TAIL.
            const uint8_t* guid = body + 24;
            if (std::memcmp(guid + 2, GUID_TAIL, sizeof GUID_TAIL) != 0) {
                return Refuse(WavResult::Unsupported,
                              NotSupported("WAVE_FORMAT_EXTENSIBLE sub-format " + Hex(guid, 16)));
            }
            wfx.AssignPrefix(body, 18);
            // The tag inside wfx is still the extensible one, so the real coding is passed to
            // CheckFormat separately.
            const uint16_t subFormat = Le16(guid);
            log_("WAVE_FORMAT_EXTENSIBLE sub-format=" + std::to_string(subFormat));
            return CheckFormat(wfx, subFormat);
        }
        // These codings are known but come in a record of an unexpected size, so the size is
        // reported as the reason. Any other tag is refused by name: 0x0055 gives "MPEG Layer 3
        // (format tag 0x0055)".
        if (tag == TAG_PCM || tag == TAG_FLOAT || tag == TAG_ALAW || tag == TAG_MULAW ||
            tag == TAG_EXTENSIBLE) {
            return WavResult::FmtTooBig;
        }
        return Refuse(WavResult::Unsupported, NotSupported(TagName(tag)));
    }
    // fmtSize is at most 18 here, so it fits body. A size of 0 reads nothing, succeeds and leaves
    // the verdict to CheckFormat.
    if (!ReadBytes(body, int(fmtSize))) {
        LogTruncated();
        return WavResult::Truncated;
    }
    wfx.AssignPrefix(body, fmtSize);
    return CheckFormat(wfx, wfx.wFormatTag);
}

// Keeps the message as well as logging it, and hands the result back so that a caller can refuse
// in a single return statement.
WavResult WavReader::Refuse(WavResult result, const std::string& message) {
    message_ = message;
    log_(message_);
    return result;
}

// Decides how the samples are read and refuses what would give no sensible output.
WavResult WavReader::CheckFormat(const WaveFormatEx& wfx, uint16_t tag) {
    const unsigned bits = wfx.wBitsPerSample;
    const std::string width = " of " + std::to_string(bits) + " bits";
    unsigned sampleBytes = 0;
    switch (tag) {
    case TAG_PCM:
        if (bits < 1 || bits > 32) {
            return Refuse(WavResult::Unsupported, NotSupported("PCM" + width));
        }
        // Rounds up to whole bytes, as the coding depends on the container and not on the exact
        // width: 12 bits take 2 bytes and pass as they are, 20 bits take 3 and are read as Pcm24.
        sampleBytes = (bits + 7) / 8;
        coding_ = sampleBytes == 1   ? WavCoding::Pcm8
                  : sampleBytes == 2 ? WavCoding::AsIs
                  : sampleBytes == 3 ? WavCoding::Pcm24
                                     : WavCoding::Pcm32;
        break;
    case TAG_FLOAT:
        if (bits != 32 && bits != 64) {
            return Refuse(WavResult::Unsupported, NotSupported("float" + width));
        }
        coding_ = bits == 32 ? WavCoding::Float32 : WavCoding::Float64;
        break;
    case TAG_ALAW:
    case TAG_MULAW:
        if (bits != 8) {
            return Refuse(WavResult::Unsupported,
                          NotSupported((tag == TAG_ALAW ? "A-law" : "mu-law") + width));
        }
        coding_ = tag == TAG_ALAW ? WavCoding::ALaw : WavCoding::MuLaw;
        break;
    default:
        return Refuse(WavResult::Unsupported, NotSupported(TagName(tag)));
    }
    // AsIs keeps the 2 bytes worked out in the PCM case; every other coding gets its width from
    // WavSampleBytes, which ReadSamples uses too.
    if (coding_ != WavCoding::AsIs) {
        sampleBytes = unsigned(WavSampleBytes(coding_));
    }

    const uint32_t channels = wfx.nChannels;
    if (channels < 1 || channels > MAX_CHANNELS) {
        return Refuse(WavResult::BadFormat, Bad("nchannel=" + std::to_string(channels)));
    }
    // Held in 64 bits so that the products below cannot wrap: 200000 Hz with 16383 channels needs
    // 6553200000 bytes per second, which is above UINT32_MAX and refused.
    const uint64_t rate = wfx.nSamplesPerSec;
    // The rate is kept as a signed 32-bit value and written with a 32-bit byte rate.
    if (rate < 1 || rate > uint64_t(INT32_MAX) || rate * channels * 2 > UINT32_MAX) {
        return Refuse(WavResult::BadFormat, Bad("freq=" + std::to_string(rate)));
    }
    const uint32_t block = channels * sampleBytes;
    // Block align and byte rate must agree exactly with the other fields. For 24-bit stereo at
    // 44100 Hz that means a block of 6 and 264600 bytes per second.
    if (wfx.nBlockAlign != block) {
        return Refuse(WavResult::BadFormat, Bad("nblock=" + std::to_string(wfx.nBlockAlign) +
                                                ", expected " + std::to_string(block)));
    }
    if (wfx.nAvgBytesPerSec != rate * block) {
        return Refuse(WavResult::BadFormat, Bad("navg=" + std::to_string(wfx.nAvgBytesPerSec) +
                                                ", expected " + std::to_string(rate * block)));
    }

    // From here on output_ describes what ReadSamples delivers, not what the file holds. 24-bit
    // stereo at 44100 Hz becomes 16 bits, a block of 4 and 176400 bytes per second. The channel
    // and rate checks above ensure that these values fit their fields.
    output_ = wfx;
    output_.wFormatTag = TAG_PCM;
    if (coding_ != WavCoding::AsIs) {
        output_.wBitsPerSample = 16;
        output_.nBlockAlign = uint16_t(channels * 2);
        output_.nAvgBytesPerSec = uint32_t(rate) * output_.nBlockAlign;
        log_(std::string("WAV samples are ") + WavCodingName(coding_) + ", read as 16-bit");
    }
    return WavResult::Ok;
}

WavResult WavReader::ReadDataHeader(WavData& data, std::optional<int64_t> inputSize) {
    log_("+sub chanck 2");
    char id[4];
    uint32_t size = 0;
    if (!ReadChunkHeader(id, size)) {
        return WavResult::Truncated;
    }
    if (std::memcmp(id, "fact", 4) == 0) {
        log_("warning: fact chanck has");
        uint32_t factValue = 0;
        // The value read is part of the chunk's body, so its 4 bytes come off what is skipped: a
        // size of 4 leaves nothing, a size of 12 leaves 8.
        if (!ReadLe32(factValue) || !Skip(PaddedSize(size) - std::min<int64_t>(size, 4))) {
            LogTruncated();
            return WavResult::Truncated;
        }
        if (!ReadChunkHeader(id, size)) {
            return WavResult::Truncated;
        }
    }
    if (std::memcmp(id, "data", 4) != 0) {
        log_("error:head is not 'data' ");
        // Takes the size of the chunk just read and replaces it with that of the data chunk; id
        // keeps the old name.
        if (!FindDataChunk(id, size)) {
            log_("error: no data chunk found");
            return WavResult::NoData;
        }
        log_(" find <data>");
        log_(std::to_string(size));
    }
    // data.size keeps the header's own number, even where LimitData settles on another. position_
    // is now at the first sample byte, and both DataSize and LimitData measure from there, so
    // nothing may be read in between.
    data.size = size;
    data.start = position_;
    LimitData(DataSize(size, inputSize), inputSize);
    return WavResult::Ok;
}

// Called with the ds64 id already read. Fewer than 24 bytes cannot hold the three sizes and fail;
// whatever follows them is skipped with its padding, leaving the input at the next chunk's id.
bool WavReader::ReadDs64() {
    uint32_t size = 0;
    uint8_t sizes[24]; // RIFF size, data size, sample count: 64 bits each
    if (!ReadLe32(size) || size < sizeof sizes || !ReadBytes(sizes, sizeof sizes) ||
        !Skip(PaddedSize(size) - int64_t(sizeof sizes))) {
        return false;
    }
    uint64_t dataSize = 0;
    // The data size is bytes 8 to 15, little-endian, so it is built from the highest byte down.
    for (int i = 7; i >= 0; --i) {
        dataSize = dataSize << 8 | sizes[8 + i];
    }
    ds64DataSize_ = dataSize;
    log_(" ds64 data size=" + std::to_string(dataSize));
    return true;
}

int64_t WavReader::DataSize(uint32_t stated, std::optional<int64_t> inputSize) const {
    // A 32-bit size of all ones defers to the ds64 chunk. Any other stated size stands even when
    // ds64 is present. The cap keeps a huge 64-bit value from turning negative.
    if (stated == UINT32_MAX && ds64DataSize_) {
        return int64_t(std::min<uint64_t>(*ds64DataSize_, INT64_MAX));
    }
    constexpr int64_t kWrap = int64_t(1) << 32;
    // A 32-bit field loses whole multiples of 4 GiB, so they are added back when the input is long
    // enough to hold them. With 1000 stated and 4294968500 bytes after the header, beyond is
    // 4294967500, which holds one multiple, and the result is 4294968296.
    if (!ds64DataSize_ && inputSize && *inputSize - position_ >= int64_t(stated) + kWrap) {
        const int64_t beyond = *inputSize - position_ - int64_t(stated);
        return int64_t(stated) + beyond / kWrap * kWrap;
    }
    return stated;
}

// What is read of the data chunk: what its header states, but no more than the input holds
// after the header.
void WavReader::LimitData(int64_t size, std::optional<int64_t> inputSize) {
    int64_t available = size;
    if (inputSize) {
        // Without a known input size the stated size is used as it is. The clamp gives 0 if the
        // position is already past the reported end.
        available = std::clamp<int64_t>(*inputSize - position_, 0, size);
    }
    if (coding_ == WavCoding::AsIs) {
        // Passed on as it is, a part frame at the end too.
        dataLeft_ = available;
        outputSize_ = dataLeft_;
    } else {
        // Only whole frames are converted. For 24-bit stereo inBlock is 6, so 100 available bytes
        // make 16 frames: 96 bytes to read and 64 to deliver.
        const int64_t inBlock = int64_t(output_.nChannels) * WavSampleBytes(coding_);
        const int64_t frames = available / inBlock;
        dataLeft_ = frames * inBlock;
        outputSize_ = frames * output_.nBlockAlign;
    }
    // Compares available and not dataLeft_, so that a part frame dropped at the end does not by
    // itself raise the warning.
    if (available < size) {
        warn_("warning: the data chunk states " + std::to_string(size) + " bytes; " +
              std::to_string(dataLeft_) + " are read");
    }
}

int WavReader::ReadSamples(uint8_t* out, int capacity) {
    if (coding_ == WavCoding::AsIs) {
        // Limited by dataLeft_, so chunks that follow the samples are not played as sound. Once it
        // reaches 0 the call returns 0.
        const int want = int(std::min<int64_t>(dataLeft_, capacity));
        const int64_t before = position_;
        ReadBytes(out, want);
        const int got = int(position_ - before);
        dataLeft_ -= got;
        return got;
    }
    // Converted a piece at a time through a scratch buffer of the file's bytes.
    constexpr int PIECE_SAMPLES = 8192;
    const int width = WavSampleBytes(coding_);
    scratch_.resize(size_t(PIECE_SAMPLES) * size_t(width));
    // Counted in samples, since each takes width bytes in the file but 2 in out. A capacity of
    // 10000 allows 5000 samples, which at 24 bits are 15000 file bytes. A request for 20000
    // samples runs in pieces of 8192, 8192 and 3616.
    int samples = int(std::min<int64_t>(dataLeft_ / width, capacity / 2));
    int done = 0;
    while (samples > 0) {
        const int piece = std::min(samples, PIECE_SAMPLES);
        const int64_t before = position_;
        const bool whole = ReadBytes(scratch_.data(), piece * width);
        const int got = int(position_ - before);
        dataLeft_ -= got;
        // After a short read only the complete samples are converted. Subtracting the full piece
        // from samples below does no harm then, because the loop ends.
        ConvertWavSamples(coding_, scratch_.data(), got / width, out + 2 * done);
        done += got / width;
        samples -= piece;
        if (!whole) {
            break;
        }
    }
    // Bytes written to out, not file bytes consumed; 0 when no whole sample was left.
    return 2 * done;
}

} // namespace korvel
