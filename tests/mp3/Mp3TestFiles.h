#pragma once
// MP3 fixtures made at test time: a synthesized tone written as WAV and encoded with lame, plus
// a decoding loop that drives the adapter the way the engine does and simple tone measurements.

#include "mp3/Id3Tags.h"
#include "mp3/Mp3Decoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvel::test {

struct Tone {
    int rate = 44100;
    int channels = 2;
    double seconds = 2.0;
    double frequency = 1000.0;
    double amplitude = 0.5; // of full scale
    bool noise = false;     // white noise of that amplitude instead: dense content
};

// Bytes of a whole file; empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A folder of this test run for generated files.
std::string FixturePath(const std::string& name);

// The tone as 16-bit PCM WAV; returns its path.
std::string WriteToneWav(const std::string& name, const Tone& tone);

// Encodes the tone with `lame <lameArgs>`; returns the MP3 path, or "" when lame failed.
std::string EncodeTone(const std::string& name, const Tone& tone, const std::string& lameArgs);

// The audio bytes of a file: past leading ID3v2 tags, before an ID3v1 tag.
std::vector<uint8_t> AudioBytes(const std::string& path, Mp3AudioRange* rangeOut = nullptr);

// Offsets of the frames, walking the headers from the start (fixed bit rates only).
std::vector<size_t> FrameOffsets(const std::vector<uint8_t>& audio);

// Audio frames in the file as ffprobe counts them (no VBR info frame); -1 when unavailable.
int FfprobeFrameCount(const std::string& path);

struct Decoded {
    std::vector<int16_t> pcm; // interleaved
    int frames = 0;           // decodeMP3 calls that gave a frame
    int errors = 0;
};

// Decodes with InitMP3 / decodeMP3 / ExitMP3 to `output`, offering readSize bytes whenever the
// decoder asks for more input and calling with no input otherwise, until the input is used up
// and the decoder wants more.
Decoded DecodeBytes(const std::vector<uint8_t>& bytes, size_t readSize, Mp3Output output = {});
// The same with a state of the caller's (its diagnostics and notices).
Decoded DecodeBytes(Mp3State& state, const std::vector<uint8_t>& bytes, size_t readSize,
                    Mp3Output output = {});

// Interleaved 16-bit PCM from `mpg123 --no-gapless -s <args>`: libmpg123's own player, every
// frame's samples; empty when mpg123 is unavailable.
std::vector<int16_t> Mpg123Decode(const std::string& path, const std::string& args = "");

// Interleaved 16-bit PCM from `lame --decode`, which removes the encoder delay and padding that
// the LAME tag records; empty when lame is unavailable.
std::vector<int16_t> LameDecode(const std::string& path);

// Interleaved 16-bit PCM from ffmpeg's own MP3 decoder; empty when ffmpeg is unavailable.
std::vector<int16_t> FfmpegDecode(const std::string& path);

// Signal-to-difference ratio in dB of reference against pcm delayed by the lag (searched up to
// 3000 samples) that matches best, over the middle three quarters of the reference (decoders
// trim the start and the end differently).
double AlignedSnrDb(const std::vector<int16_t>& pcm, const std::vector<int16_t>& reference,
                    int channels);

double Rms(const std::vector<int16_t>& pcm, int channels, int channel, size_t from, size_t count);
// Frequency from the zero crossings of one channel over count samples.
double ZeroCrossingFrequency(const std::vector<int16_t>& pcm, int channels, int channel,
                             size_t from, size_t count, int rate);

} // namespace korvel::test
