#pragma once
// The sample codings of WAV files that the engine plays as 16-bit PCM once converted, and the
// conversion itself.

#include <cstdint>

namespace korvel {

enum class WavCoding {
    AsIs,    // 16-bit integer PCM, handed on untouched
    Pcm8,    // 8-bit unsigned integer, 128 for silence
    Pcm24,   // 24-bit integer, little-endian
    Pcm32,   // 32-bit integer, little-endian
    Float32, // IEEE float, full scale at +-1.0
    Float64, // IEEE double, full scale at +-1.0
    ALaw,    // G.711 A-law
    MuLaw,   // G.711 mu-law
};

// "24-bit PCM", "A-law" and so on.
const char* WavCodingName(WavCoding coding);

// Bytes one sample takes in the file; 0 for AsIs, whose width the format gives.
int WavSampleBytes(WavCoding coding);

// Converts `samples` samples at `in` to little-endian 16-bit samples at `out`, rounded to the
// nearest value and clipped. Not for AsIs.
void ConvertWavSamples(WavCoding coding, const uint8_t* in, int samples, uint8_t* out);

} // namespace korvel
