#pragma once

// Helpers shared by the WMA decoding tests: whole-file packet decoding, fixtures made with
// ffmpeg, and signal comparison.

#include "wma/Asf_read2.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvel::wmatest {

// The audio parameters and the superframes (each followed by 16 spare bytes for the bit reader)
// of a WMA file, cut from its packets' payloads as the feed cuts them.
struct WmaPackets {
    bool ok = false;
    TASF_AUDIO_PARAMS params;
    std::vector<std::vector<uint8_t>> payloads;
    int length(size_t i) const { return static_cast<int>(payloads[i].size()) - 16; }
};

WmaPackets read_packets(const std::string& path);

struct DecodedFile {
    bool header_ok = false;
    int sample_rate = 0;
    int channels = 0;
    int superframes = 0;
    int failed_superframes = 0;
    std::vector<int> last_errors;  // last_error after each failed superframe
    std::vector<int> packet_bytes; // PCM bytes of each superframe
    std::vector<int16_t> pcm;      // all of it, interleaved
};

// Decodes every superframe of the file in turn.
DecodedFile decode_file(const std::string& path);

// ffmpeg's decode of the same file (the black-box reference), interleaved, in 16-bit units
// (its float output times 32768). Empty when ffmpeg fails.
std::vector<float> reference_decode(const std::string& path);

struct Agreement {
    int lag = 0;               // ours[i + lag] lines up with ref[i]
    long samples = 0;          // compared samples (all channels)
    double snr_db = 0;         // against the float reference
    double max_diff = 0;       // largest |ours - trunc(ref)|
    double fraction_equal = 0; // share of samples with ours == trunc(ref)
};

// Finds the lag in [min_lag, max_lag] (on a stretch from the middle of ref) and compares the
// overlap at that lag.
Agreement compare_with_reference(const std::vector<float>& ref, const std::vector<int16_t>& ours,
                                 int channels, int min_lag, int max_lag);

// Level of a channel in dB relative to full scale (rms of 32768 = 0 dB), skipping the first
// skip frames of samples.
double level_db(const std::vector<int16_t>& pcm, int channels, int ch, size_t skip);

// Levels in dB of one channel of x in the frequency bands [edges[i], edges[i + 1]) Hz: a mean
// periodogram of 2048-sample Hann-windowed blocks, summed over each band's bins.
std::vector<double> band_levels_db(const std::vector<float>& x, int channels, int ch, int rate,
                                   const std::vector<double>& edges);

} // namespace korvel::wmatest
