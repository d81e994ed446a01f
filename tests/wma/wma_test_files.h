#pragma once

// Helpers shared by the WMA decoding tests: whole-file packet decoding, fixtures made with
// ffmpeg, and signal comparison.

#include <cstdint>
#include <string>
#include <vector>

namespace korvel::wmatest {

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

// Reads the whole file and decodes every data packet as one superframe.
DecodedFile decode_file(const std::string& path);

// ffmpeg's decode of the same file as interleaved 16-bit PCM (the black-box reference).
std::vector<int16_t> reference_decode(const std::string& path);

std::string shared_file(const std::string& name);

// SNR in dB of test against ref at the best lag in [-max_lag, max_lag] (test shifted), over
// the samples of channel ch both cover; *best_lag receives the lag.
double aligned_snr(const std::vector<int16_t>& ref, const std::vector<int16_t>& test, int channels,
                   int ch, int max_lag, int* best_lag);

double rms(const std::vector<int16_t>& pcm, int channels, int ch, size_t skip);

} // namespace korvel::wmatest
