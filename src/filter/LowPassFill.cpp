/*
 * Runs a TFFT2_class low-pass over a play buffer and writes the start-up report on how its blocks
 * fit that buffer. LowPassFill checks format, filter and room first and touches the samples only
 * when all pass, then feeds whole blocks in order, since each needs the one before as history.
 */
#include "filter/LowPassFill.h"

#include <algorithm>

namespace korvel {

LowPassFillResult LowPassFill(TFFT2_class& filter, std::uint8_t* play_buffer,
                              std::size_t buffer_size, std::int64_t n, int mode, int channels,
                              int bits) {
    LowPassFillResult result;
    if (n <= 0) {
        return result;
    }
    // The filter reads 16-bit frames; anything else would be filtered as noise.
    if (bits != 16 || channels < 1 || channels > 2) {
        result.status = LowPassFillStatus::FormatSkipped;
        return result;
    }
    if (!filter.usable()) {
        result.status = LowPassFillStatus::FilterUnusable;
        return result;
    }
    const std::int64_t block_bytes = static_cast<std::int64_t>(filter.half_size()) * 2 * channels;
    // With half_size 1024 in stereo a block is 4096 bytes; n = 10000 gives 2 whole blocks and a
    // partial one, so 3 are filtered and the buffer must hold 12288 bytes.
    std::int64_t blocks = n / block_bytes;
    const bool partial = n % block_bytes != 0;
    if (partial) {
        ++blocks;
    }
    if (play_buffer == nullptr || blocks * block_bytes > static_cast<std::int64_t>(buffer_size)) {
        result.status = LowPassFillStatus::BeyondBuffer;
        return result;
    }
    if (partial) {
        // Clears to the end of the buffer, not just of the block, so no old samples stay behind
        // the new ones.
        std::fill(play_buffer + n, play_buffer + buffer_size, std::uint8_t{0});
    }
    for (std::int64_t i = 0; i < blocks; ++i) {
        // Only the first block takes the caller's mode; a negative mode on later ones would clear
        // the history within the fill.
        filter.filter_block(play_buffer + i * block_bytes, channels, i == 0 ? mode : 1);
    }
    result.status = LowPassFillStatus::Filtered;
    result.blocks = static_cast<int>(blocks);
    result.padded = partial;
    return result;
}

LowPassStartup LowPassStartupLines(const TFFT2_class& filter, std::size_t play_buffer_size) {
    LowPassStartup s;
    s.fft_size = filter.size();
    s.len0_half = s.fft_size / 2;
    s.n_zyou = filter.order();
    s.lines.push_back("FFT2_clss0 rt_code0= " + std::to_string(filter.rt_code()));
    s.lines.push_back("Kaiser len0_half= " + std::to_string(s.len0_half) +
                      "; n_zyou= " + std::to_string(s.n_zyou));
    // Frames of 16-bit stereo in the play buffer.
    const auto frames = static_cast<std::int64_t>(play_buffer_size / 4);
    // An unbuilt filter has size 0, which must not reach the division.
    if (s.len0_half > 0) {
        s.kaiser_steps = static_cast<int>(frames / s.len0_half);
    }
    if (s.len0_half <= 0 || frames % s.len0_half != 0) {
        s.lines.push_back("Error: PLAYBACK_BUFFER_SIZE % kaiser_len0_half is not zero " +
                          std::to_string(s.len0_half));
    } else {
        s.lines.push_back("Kaiser step per playback_buffer_size (stero 16bit)= " +
                          std::to_string(s.kaiser_steps));
    }
    return s;
}

} // namespace korvel
