#pragma once
// The decoder operations the engine drives (start, decode at most one frame, release) on top of
// libmp3lame's hip decoder.
//
// hip is handed nothing but whole frames from an Mp3FrameQueue, one at a time. It answers 0 both
// when it needs more input and when it finished a frame without output (the first header, a VBR
// info frame, a frame whose bit reservoir is missing), and it may hold back a frame or two, so
// after each frame it is asked again with no input until it has nothing more to give; "more
// input needed" is reported only when no whole frame is left. After an error the next frame goes
// to a fresh hip: its state after a failed frame is not safe to decode with again.

#include "engine/mp3/Mp3FrameQueue.h"

#include <cstddef>
#include <cstdint>

struct hip_global_struct;

namespace korvel {

constexpr int MP3_OK = 0;
constexpr int MP3_NEED_MORE = 1;
constexpr int MP3_ERR = -1;

// The output room every decodeMP3 call needs: one frame of 1152 stereo 16-bit samples.
constexpr int MP3_MIN_OUTPUT = 4608;

// Where the decoder's diagnostics go.
enum class Mp3Diagnostics { StandardError, Silent };

class Mp3State {
public:
    explicit Mp3State(Mp3Diagnostics diagnostics = Mp3Diagnostics::StandardError)
        : diagnostics_(diagnostics) {}
    ~Mp3State();
    Mp3State(const Mp3State&) = delete;
    Mp3State& operator=(const Mp3State&) = delete;

    bool Started() const { return hip_ != nullptr; }

private:
    friend bool InitMP3(Mp3State& mp);
    friend int decodeMP3(Mp3State& mp, const uint8_t* in, int isize, uint8_t* out, int osize,
                         int* done);
    friend void ExitMP3(Mp3State& mp);

    bool StartHip();
    void StopHip();
    // One call of hip with the given bytes (or none); the samples are interleaved into out.
    int DecodeWithHip(const uint8_t* in, int size, uint8_t* out, int osize, int* done);
    // Hands hip the next frames until one gives output, an error, or none is left.
    int DecodeNext(uint8_t* out, int osize, int* done);

    Mp3Diagnostics diagnostics_;
    hip_global_struct* hip_ = nullptr;
    Mp3FrameQueue frames_;
    int asksLeft_ = 0;        // no-input calls due before the next frame is handed over
    bool restartHip_ = false; // the next frame needs a fresh hip
};

// Starts (or restarts) the decoder; false when the decoder could not be created.
bool InitMP3(Mp3State& mp);

// Queues isize bytes of input (none with in == nullptr or isize == 0) and decodes at most one
// frame into out as interleaved 16-bit PCM, *done being the bytes written. Returns MP3_OK for a
// frame, MP3_NEED_MORE when the queued input holds no further frame, MP3_ERR on a decode error,
// on an output room below MP3_MIN_OUTPUT (the input is then not queued) or on a state that is
// not started.
int decodeMP3(Mp3State& mp, const uint8_t* in, int isize, uint8_t* out, int osize, int* done);

// Releases the decoder and the queued input; does nothing for a state not started.
void ExitMP3(Mp3State& mp);

} // namespace korvel
