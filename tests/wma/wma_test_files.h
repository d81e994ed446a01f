#pragma once

// Helpers shared by the WMA decoding tests: whole-file packet decoding, fixtures made with
// ffmpeg, and signal comparison.

#include "Asf_read2.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvel::wmatest {

// The audio parameters and the superframes (packet payloads, each followed by 16 spare bytes
// for the bit reader) of a single-payload WMA file.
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
    int packets = 0;
    int failed_superframes = 0;
    std::vector<int> last_errors;  // last_error after each failed superframe
    std::vector<int> packet_bytes; // PCM bytes of each packet
    std::vector<int16_t> pcm;      // all of it, interleaved
};

// Decodes every data packet of the file as one superframe.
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

} // namespace korvel::wmatest
