#pragma once
// The decoder operations the engine drives (start, decode at most one frame, release) on top of
// libmpg123 in feed mode.
//
// libmpg123 is the maintained descendant of the mpglib decoder and is fuzzed upstream; it resyncs
// over damaged frames and junk keeping the bit reservoir, so every byte goes to it as it comes.
// Its output is forced to the format the first frame fixed for the device: frames of another
// channel count are converted by the library (mono on both channels, stereo mixed to mono), and
// frames at another sample rate are dropped, with one notice per change. Gapless trimming is off,
// so the samples and their count are the frames' own.

#include "common/LogSink.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct mpg123_handle_struct;

namespace korvel {

constexpr int MP3_OK = 0;
constexpr int MP3_NEED_MORE = 1;
constexpr int MP3_ERR = -1;

// The output room every decodeMP3 call needs: one frame of 1152 stereo 16-bit samples.
constexpr int MP3_MIN_OUTPUT = 4608;

// Where the library's own diagnostics go.
enum class Mp3Diagnostics { StandardError, Silent };

// The PCM format the decoder produces whatever the frames hold.
struct Mp3Output {
    int rate = 44100;
    int channels = 2; // 1 or 2
};

class Mp3State {
public:
    explicit Mp3State(Mp3Diagnostics diagnostics = Mp3Diagnostics::StandardError,
                      LogSink notice = {})
        : diagnostics_(diagnostics), notice_(std::move(notice)) {}
    ~Mp3State();
    Mp3State(const Mp3State&) = delete;
    Mp3State& operator=(const Mp3State&) = delete;

    bool Started() const { return handle_ != nullptr; }

private:
    friend bool InitMP3(Mp3State& mp, Mp3Output output);
    friend int decodeMP3(Mp3State& mp, const uint8_t* in, int isize, uint8_t* out, int osize,
                         int* done);
    friend void ExitMP3(Mp3State& mp);

    // Takes up the library's new format; false when its frames are not to be played.
    void AdoptFrameFormat();

    Mp3Diagnostics diagnostics_;
    LogSink notice_;
    mpg123_handle_struct* handle_ = nullptr;
    Mp3Output output_;
    long frameRate_ = 0;  // of the frames being decoded
    bool playing_ = true; // whether frames at frameRate_ are output
};

// Starts (or restarts) the decoder producing `output`; false when the decoder could not be
// created or does not take that format.
bool InitMP3(Mp3State& mp, Mp3Output output);

// Queues isize bytes of input (none with in == nullptr or isize == 0) and decodes at most one
// frame into out as interleaved 16-bit little-endian PCM, *done being the bytes written. Returns
// MP3_OK for a frame, MP3_NEED_MORE when the queued input holds no further frame, MP3_ERR on a
// decode error, on an output room below MP3_MIN_OUTPUT (the input is then not queued) or on a
// state that is not started.
int decodeMP3(Mp3State& mp, const uint8_t* in, int isize, uint8_t* out, int osize, int* done);

// Releases the decoder and the queued input; does nothing for a state not started.
void ExitMP3(Mp3State& mp);

} // namespace korvel
