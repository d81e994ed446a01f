#pragma once
// The decoder operations the engine drives (start, decode at most one frame, release) on top of
// libmp3lame's hip decoder.
//
// hip_decode1 answers 0 both when it needs more input and when it finished a frame without
// output (the first header, a VBR info frame, a frame whose bit reservoir is missing), and it
// would hold many frames when given a whole 16384-byte read. So the state keeps the input
// itself and hands it to hip one frame at a time, asking hip again with no input after every
// answer; "more input needed" is reported only when nothing decodable is left.

#include <cstddef>
#include <cstdint>
#include <vector>

struct hip_global_struct;

namespace korvel {

constexpr int MP3_OK = 0;
constexpr int MP3_NEED_MORE = 1;
constexpr int MP3_ERR = -1;

// The output room every decodeMP3 call needs: one frame of 1152 stereo 16-bit samples.
constexpr int MP3_MIN_OUTPUT = 4608;

class Mp3State {
public:
    Mp3State() = default;
    ~Mp3State();
    Mp3State(const Mp3State&) = delete;
    Mp3State& operator=(const Mp3State&) = delete;

    bool Started() const { return hip_ != nullptr; }

private:
    friend bool InitMP3(Mp3State& mp);
    friend int decodeMP3(Mp3State& mp, const uint8_t* in, int isize, uint8_t* out, int osize,
                         int* done);
    friend void ExitMP3(Mp3State& mp);

    // One call of hip with the given bytes (or none); the samples are interleaved into out.
    int DecodeWithHip(const uint8_t* in, int size, uint8_t* out, int osize, int* done);
    // Bytes from the front of the queue that belong to the next piece handed to hip.
    int NextPieceLength() const;

    hip_global_struct* hip_ = nullptr;
    std::vector<uint8_t> queue_; // input; bytes before head_ were handed to hip already
    size_t head_ = 0;
    int pieceLeft_ = 0;     // bytes of a frame handed over in part
    bool askAgain_ = false; // hip may hold a decodable frame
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
