#pragma once
// Fills the play buffer from MP3 input: the first fill of a track (or of a conversion) and the
// refills after it, with the carry buffer for the frame that overflows, the pass cap MAXl0 and
// the end-of-input rule for nPlaybackFileLen. The input comes through a read callback, so files
// and streams are filled alike.

#include "common/ByteSource.h"
#include "common/LogSink.h"
#include "mp3/Mp3Decoder.h"

#include <cstdint>
#include <functional>
#include <string>

namespace korvel {

enum class Mp3FillCaller {
    Play,       // PLAY: carries on whatever happens
    Conversion, // the conversion export: stops at a start failure or a decode error
};

struct Mp3FillBuffers {
    uint8_t* pInputBuffer = nullptr; // INPUT_BUFFER_SIZE bytes
    uint8_t* pPlayBuffer = nullptr;  // fillSize + MP3_MIN_OUTPUT bytes: one frame past the end
    uint8_t* pCarryBuffer = nullptr; // MP3_MIN_OUTPUT bytes: the frame that overflows
    int fillSize = 0;                // the PCM bytes of a full fill
};

class Mp3Fill {
public:
    // decodeMP3 without the state; tests put a scripted decoder here.
    using Decode =
        std::function<int(const uint8_t* in, int isize, uint8_t* out, int osize, int* done)>;

    static constexpr int32_t kNoResult = -999;
    // What a read answers when its input has not arrived yet (a stream), as opposed to its end.
    static constexpr int kInputNotYet = -1;
    static constexpr int kConversionInitFailed = -1;
    static constexpr int kConversionDecodeError = -2;

    // The decoder's notices (frames it skips) go to `notice`, or without it to the log.
    explicit Mp3Fill(LogSink log, Decode decode = {},
                     Mp3Diagnostics diagnostics = Mp3Diagnostics::StandardError,
                     LogSink notice = {});

    // InitMP3 for `output` and the first fill. Returns the PCM bytes now in the play buffer; for
    // a conversion kConversionInitFailed or kConversionDecodeError instead when it has to stop.
    // The reader is kept for the refills of the track.
    int FirstFill(ByteSource read, const Mp3FillBuffers& buffers, Mp3FillCaller caller,
                  Mp3Output output, int64_t nPlaybackPos, int64_t& nPlaybackFileLen);

    // The next fill, starting with the carried bytes. nPlaybackPos is the position before this
    // fill is added. The caller counts nRefillCount.
    int Refill(const Mp3FillBuffers& buffers, int64_t nPlaybackPos, int64_t& nPlaybackFileLen);

    // ExitMP3; releasing a state that is released or was never started does nothing.
    void Release() { ExitMP3(decoder_); }
    bool Started() const { return decoder_.Started(); }

    bool bInputEof = false;
    int32_t nCarryBytes = 0;
    int32_t nLastDecodeResult = kNoResult;
    int32_t MAXl0 = 97;

private:
    int ReadInputBlock(const Mp3FillBuffers& buffers);
    int DecodeCall(const uint8_t* in, int isize, uint8_t* out, int osize, int* done);
    // The fill loop from result and filled; returns the new filled. stopAtError ends it at the
    // first error, setting stoppedAtError.
    int RunLoop(const Mp3FillBuffers& buffers, int result, int filled, int64_t nPlaybackPos,
                int64_t& nPlaybackFileLen, bool stopAtError, bool& stoppedAtError);

    LogSink log_;
    Decode decode_;
    ByteSource read_;
    Mp3State decoder_;
};

} // namespace korvel
