#pragma once

#include "Asf_read2.h"
#include "Getbits_class.h"
#include "Mdct_class.h"
#include "Vlc_class.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace korvel {

// Why a frame failed: TWMADEC_class::last_error.
enum WmaDecodeError : int {
    WMA_BAD_PREV_BLOCK_SIZE = -100,    // the previous block's size index is beyond the sizes
    WMA_BAD_BLOCK_SIZE = -101,         // the block's own size index is beyond the sizes
    WMA_BAD_NEXT_BLOCK_SIZE = -102,    // the next block's size index is beyond the sizes
    WMA_BLOCK_PAST_FRAME = -103,       // the block runs past the end of its frame
    WMA_BAD_NOISE_GAIN = -104,         // a noise band's gain code is not in its table
    WMA_BAD_EXPONENTS = -105,          // the envelope's codes are not in their table
    WMA_BAD_COEFFICIENT = -106,        // a coefficient code is not in its table (or none is built)
    WMA_COEFFICIENT_PAST_TABLE = -107, // a coefficient symbol beyond the run and level tables
    WMA_COEFFICIENT_PAST_BLOCK = -108, // the coefficients' runs go past the coded ones
    WMA_PAST_END = -109, // a frame (without the bit reservoir) read past its superframe
};

// Windows Media Audio version 1 (format tag 0x160) and 2 (0x161) decoder. Built from the ASF
// reader's audio parameters; each packet payload is handed to decode_superframe as one
// superframe and comes back as interleaved 16-bit PCM. All tables are built at construction (the
// code tables once per process, shared by every decoder);
// decoding allocates nothing. Construct on the heap: the object holds about 125 KB of state.
class TWMADEC_class {
public:
    static constexpr int MAX_BLOCK_SIZES = 5;
    static constexpr int MAX_CHANNELS = 2;
    static constexpr int MAX_FRAME_SAMPLES = 2048;
    static constexpr int RESERVOIR_SIZE = 16384;
    // Largest output of one superframe: 16 frames of 2048 stereo samples.
    static constexpr int MAX_SUPERFRAME_BYTES = 16 * MAX_FRAME_SAMPLES * MAX_CHANNELS * 2;

    explicit TWMADEC_class(const TASF_AUDIO_PARAMS& params);
    TWMADEC_class(const TWMADEC_class&) = delete;
    TWMADEC_class& operator=(const TWMADEC_class&) = delete;
    ~TWMADEC_class();

    // Back to the state of a new decoder, for the next stream.
    void reset();

    // Decodes one packet payload into output (room for MAX_SUPERFRAME_BYTES). data must have
    // 4 readable bytes beyond length. Returns block_align on success with output_bytes set,
    // -1 on failure and 0 for an empty payload (output_bytes 0 in both cases).
    int decode_superframe(int16_t* output, int& output_bytes, const uint8_t* data, int length);

    // Output conversion: truncation toward zero, limited to 16 bits (NaN, which only a garbled
    // envelope produces, gives 0).
    static int16_t to_pcm(float v) {
        // Branch-free so the output loops vectorize.
        const float limited = std::min(std::max(v, -32768.0f), 32767.0f);
        return static_cast<int16_t>(static_cast<int>(v == v ? limited : 0.0f));
    }

    bool ok = false;
    int sample_rate = 0;
    int nb_channels = 0;
    int bit_rate = 0;
    int version = 0;
    int block_align = 0;
    int offset_bits = 0;
    int use_bit_reservoir = 0;
    int use_variable_block_len = 0;
    int use_exp_vlc = 0;
    int use_noise_coding = 0;
    int frame_samples = 0;
    int frame_bits = 0;
    int use_nb_block_sizes = 0;
    float bps_c = 0.0f;
    int coef_start = 0;
    int coef_end[MAX_BLOCK_SIZES] = {};
    uint16_t band_widths[MAX_BLOCK_SIZES][25] = {};
    int band_count[MAX_BLOCK_SIZES] = {};
    int noise_start[MAX_BLOCK_SIZES] = {};
    int noise_band_count[MAX_BLOCK_SIZES] = {};
    int noise_band_widths[MAX_BLOCK_SIZES][16] = {};
    const float* noise_values = nullptr; // 8192 values with noise coding (shared, see .cpp)
    float noise_scale = 0.0f;
    int rt_code_coef_vlc0 = -1;
    int rt_code_coef_vlc1 = -1;
    int coef_vlc_table = 0;
    int last_error = 0; // 0 or a WmaDecodeError

private:
    int decode_frame(int16_t* output);
    int decode_block();
    bool decode_exponents_vlc(int ch);
    void decode_exponents_lsp(int ch);
    void interpolate_exponents(int ch, int old_len, int new_len);
    float inv_fourth_root(float x) const;
    float pow10_sixteenth(int i) const;
    float pow10_twentieth(int i) const;
    void build_spectrum(int ch, int bsize, float norm, int block_gain, int coded_count);
    void build_window(int bsize);

    float exponents[MAX_CHANNELS][MAX_FRAME_SAMPLES] = {};
    float exponent_max[MAX_CHANNELS] = {};
    float overlap_buf[MAX_CHANNELS][2 * MAX_FRAME_SAMPLES] = {};
    int block_sizes_reset = 0;
    int block_bits = 0;
    int next_block_bits = 0;
    int prev_block_bits = 0;
    int block_samples = 0;
    int block_index = 0;
    int block_position = 0;
    int noise_pos = 0;
    // The constant tables below are built once per process and shared (see the .cpp).
    // LSP envelope only: 2 cos(pi i / frame_samples), and the inverse fourth root's parts
    // (256, 128 and 128 values).
    const float* lsp_cos = nullptr;
    const float* pow_exp = nullptr;
    const float* pow_mant_a = nullptr;
    const float* pow_mant_b = nullptr;
    // 10^(i / 16) and 10^(i / 20) for i in [-POW_RANGE, POW_RANGE), as the envelope and the
    // gains compute them.
    static constexpr int POW_RANGE = 512;
    const float* pow10_16th = nullptr;
    const float* pow10_20th = nullptr;
    uint8_t mid_side = 0;
    uint8_t channel_has_data[MAX_CHANNELS] = {};
    int noise_band_on[MAX_CHANNELS][16] = {};
    int noise_band_gain[MAX_CHANNELS][16] = {};
    int16_t quantized[MAX_CHANNELS][MAX_FRAME_SAMPLES] = {};
    float spectrum[MAX_CHANNELS][MAX_FRAME_SAMPLES] = {};
    uint8_t reservoir[RESERVOIR_SIZE + 4] = {};
    int reservoir_skip_bits = 0;
    int reservoir_bytes = 0;

    float block_window[2 * MAX_FRAME_SAMPLES] = {};
    float transform_out[2 * MAX_FRAME_SAMPLES] = {};

    std::unique_ptr<TMDCT_class> mdct[MAX_BLOCK_SIZES];
    // Built once per process (TVLC_class::shared).
    std::shared_ptr<const TVLC_class> coef_vlc[2];
    std::shared_ptr<const TVLC_class> exponent_vlc;
    std::shared_ptr<const TVLC_class> noise_gain_vlc;
    TGETBITS_class gb;
};

} // namespace korvel
