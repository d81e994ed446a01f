#pragma once
// The main window's use of the playback low-pass: filtering a fill of the play buffer block by
// block, and the lines it logs when the filter is made at start-up.

#include "filter/Fft2_class.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

enum class LowPassFillStatus {
    Filtered,       // result 0
    NothingToFill,  // n <= 0, result -1; buffer untouched
    FormatSkipped,  // not 16-bit mono or stereo; buffer untouched, the caller logs one line
    FilterUnusable, // the filter's set-up failed (see its rt_code); buffer untouched
    BeyondBuffer,   // n, or its padded last block, does not fit in buffer_size; buffer untouched
};

struct LowPassFillResult {
    LowPassFillStatus status = LowPassFillStatus::NothingToFill;
    int blocks = 0;      // filter_block calls made
    bool padded = false; // bytes n .. buffer_size - 1 were cleared for a partial last block
};

// Filters the first n bytes of play_buffer in blocks of half_size() frames, the first with mode
// and the rest with mode 1. A partial last block is filtered with silence after it: bytes n up
// to buffer_size (the fill capacity, PLAYBACK_BUFFER_SIZE) are cleared first. The fill length
// stays n.
LowPassFillResult LowPassFill(TFFT2_class& filter, std::uint8_t* play_buffer,
                              std::size_t buffer_size, std::int64_t n, int mode, int channels,
                              int bits);

struct LowPassStartup {
    int fft_size = 0;
    int len0_half = 0;
    int n_zyou = 0;
    int kaiser_steps = 0; // filter blocks per full play buffer of 16-bit stereo
    std::vector<std::string> lines;
};

// The start-up values and log lines for the playback filter, for a play buffer of
// play_buffer_size bytes.
LowPassStartup LowPassStartupLines(const TFFT2_class& filter, std::size_t play_buffer_size);

} // namespace korvel
