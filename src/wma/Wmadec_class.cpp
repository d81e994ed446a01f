/*
 * Decodes WMA version 1 and 2 superframes into 16-bit PCM. The constructor derives the frame
 * length, block sizes, band layouts and tables from the stream's parameters and sets ok on its
 * last line, so decode_superframe refuses data when set-up stopped early. decode_superframe cuts a
 * superframe into frames, and decode_frame calls decode_block until the blocks fill the frame.
 * Each block goes from bits to exponents and quantized coefficients, then through the spectrum,
 * inverse MDCT and window into overlap_buf. Overlap, exponents, block sizes, noise position and
 * reservoir carry over between calls, so superframes must come in stream order, with reset()
 * before an unrelated one.
 */
#include "Wmadec_class.h"

#include "Wma_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace korvel {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Upper band edges in Hz, ascending. The constructor maps an edge to a coefficient position as
// block_len * 2 * edge / sample_rate and stops at the first that reaches the block's end, so low
// rates use fewer bands: at 8000 Hz the 4400 edge already lies past the 4000 Hz limit.
constexpr int kCriticalFreqs[25] = {100,  200,  300,  400,  510,   630,   770,  920,  1080,
                                    1270, 1480, 1720, 2000, 2320,  2700,  3150, 3700, 4400,
                                    5300, 6400, 7700, 9500, 12000, 15500, 24500};

// Version 2 fixed exponent bands: per rate, rows for blocks of 128, 256 and 512; each row is
// the band count followed by the widths.
constexpr uint8_t kBands22050[3][24] = {
    {10, 4, 8, 4, 8, 8, 12, 20, 24, 24, 16},
    {14, 4, 8, 8, 4, 12, 12, 16, 24, 16, 20, 24, 32, 40, 36},
    {23, 4, 4, 4, 8, 4, 4, 8, 8, 8, 8, 8, 12, 12, 16, 16, 24, 24, 32, 44, 48, 60, 84, 72},
};
constexpr uint8_t kBands32000[3][24] = {
    {11, 4, 4, 8, 4, 4, 12, 16, 24, 20, 28, 4},
    {15, 4, 8, 4, 4, 8, 8, 16, 20, 12, 20, 20, 28, 40, 56, 8},
    {16, 8, 4, 8, 8, 12, 16, 20, 24, 40, 32, 32, 44, 56, 80, 112, 16},
};
constexpr uint8_t kBands44100[3][24] = {
    {12, 4, 4, 4, 4, 4, 8, 8, 8, 12, 16, 20, 36},
    {15, 4, 8, 4, 8, 8, 4, 8, 8, 12, 12, 12, 24, 28, 40, 76},
    {17, 4, 8, 8, 4, 12, 12, 8, 8, 24, 16, 20, 24, 32, 40, 60, 80, 152},
};

// Position of the highest set bit: 5 gives 2, 372 gives 8. Both 0 and 1 give 0.
int log2_floor(unsigned v) {
    int n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// dst += x * w, the windowed block added into the overlap buffer.
void overlap_add(float* __restrict dst, const float* __restrict x, const float* __restrict w,
                 int n) {
    // __restrict promises the compiler that dst shares no memory with x or w; a caller passing
    // overlapping buffers would get undefined results.
    for (int i = 0; i < n; ++i) {
        dst[i] += x[i] * w[i];
    }
}

// The same into two channels (mid/side with a silent side).
void overlap_add(float* __restrict dst0, float* __restrict dst1, const float* __restrict x,
                 const float* __restrict w, int n) {
    // With a side signal of zero, mid + side and mid - side are the same, so one product serves
    // both channels and the second inverse transform is saved.
    for (int i = 0; i < n; ++i) {
        const float v = x[i] * w[i];
        dst0[i] += v;
        dst1[i] += v;
    }
}

// The frame's samples as 16-bit PCM: interleaved from two channels, or from one.
void pcm_out(int16_t* __restrict output, const float* __restrict left,
             const float* __restrict right, int n) {
    for (int i = 0; i < n; ++i) {
        output[2 * i] = TWMADEC_class::to_pcm(left[i]);
        output[2 * i + 1] = TWMADEC_class::to_pcm(right[i]);
    }
}

void pcm_out(int16_t* __restrict output, const float* __restrict samples, int n) {
    for (int i = 0; i < n; ++i) {
        output[i] = TWMADEC_class::to_pcm(samples[i]);
    }
}

float pow10f_of(double x) {
    return static_cast<float>(std::pow(10.0, x));
}

// Tables that depend on nothing or on one figure of the stream: built once per process (on first
// use, thread-safe) and shared by every decoder.
constexpr int kPowRange = 512; // TWMADEC_class::POW_RANGE
// Must stay a power of two: build_spectrum wraps its position with the mask kNoiseValues - 1.
constexpr int kNoiseValues = 8192;

struct Pow10Tables {
    float sixteenth[2 * kPowRange]; // 10^(i / 16), i in [-kPowRange, kPowRange)
    float twentieth[2 * kPowRange]; // 10^(i / 20)
};

const Pow10Tables& pow10_tables() {
    static const Pow10Tables tables = [] {
        Pow10Tables t;
        // The exponents stay within 32 decades either way (512 / 16), so each entry is a finite,
        // non-zero float. Indexes outside the range are computed directly by pow10_sixteenth and
        // pow10_twentieth.
        for (int i = -kPowRange; i < kPowRange; ++i) {
            t.sixteenth[i + kPowRange] = pow10f_of(i / 16.0);
            t.twentieth[i + kPowRange] = pow10f_of(i * 0.05);
        }
        return t;
    }();
    return tables;
}

// The noise values of noise coding, scaled for the exponent code (0.02) or LSP (0.04).
const float* noise_table(bool exponent_code) {
    struct Tables {
        float values[2][kNoiseValues];
    };
    // Allocated once and never freed, so the pointers that decoders keep stay valid until the
    // process ends.
    static const Tables* const tables = [] {
        auto* t = new Tables;
        for (int k = 0; k < 2; ++k) {
            const float scale = k == 0 ? 0.02f : 0.04f;
            // The signed 32-bit value divided by 2^31 lies in [-1, 1), and sqrt(3) brings the RMS
            // of such a uniform value to 1. The entries therefore have an RMS of about scale,
            // which build_spectrum divides out again through noise_scale.
            const float norm = std::sqrt(3.0f) * -(1.0f / 2147483648.0f) * scale;
            uint32_t seed = 1;
            for (float& value : t->values[k]) {
                // A linear congruential generator that relies on unsigned wrap-around. Both tables
                // start from seed 1, so they hold the same sequence and differ only in scale.
                seed = seed * 314159u + 1u;
                value = static_cast<float>(static_cast<int32_t>(seed)) * norm;
            }
        }
        return t;
    }();
    return tables->values[exponent_code ? 0 : 1];
}

// The LSP envelope's tables: 2 cos(pi i / frame_samples) per frame length (512, 1024, 2048) and
// the inverse fourth root's exponent and mantissa parts.
struct LspTables {
    float cosines[3][2048];
    float pow_exp[256];
    float pow_mant_a[128];
    float pow_mant_b[128];
};

const LspTables& lsp_tables() {
    static const LspTables* const tables = [] {
        auto* t = new LspTables;
        for (int k = 0; k < 3; ++k) {
            const int frame_samples = 512 << k;
            const float step = static_cast<float>(kPi / frame_samples);
            for (int i = 0; i < frame_samples; ++i) {
                t->cosines[k][i] =
                    static_cast<float>(2.0 * std::cos(static_cast<double>(i * step)));
            }
        }
        // Indexed by a float's biased exponent, 0 to 255. The bias used is 126 and not 127 because
        // the mantissa tables treat the mantissa as lying in [0.5, 1).
        for (int i = 0; i < 256; ++i) {
            t->pow_exp[i] = static_cast<float>(std::pow(2.0, (i - 126) * -0.25));
        }
        // Goes downward so that b already holds the function at the segment's upper end, beginning
        // with 1 to the power -1/4 = 1. Each pair is a straight line in t over [1, 2): a[i] + b[i]
        // * t gives this node's value at t = 1 and the next node's at t = 2.
        float b = 1.0f;
        for (int i = 127; i >= 0; --i) {
            const float base = static_cast<float>((128 + i) * (1.0 / 256.0));
            const float a = static_cast<float>(std::pow(static_cast<double>(base), -0.25));
            t->pow_mant_a[i] = 2 * a - b;
            t->pow_mant_b[i] = b - a;
            b = a;
        }
        return t;
    }();
    return *tables;
}

} // namespace

// The steps depend on one another: the frame length comes first, because block sizes, band
// layouts, noise limits and transforms are all worked out from it. Any early return skips the line
// that sets ok, and the decoder must then not be given data.
TWMADEC_class::TWMADEC_class(const TASF_AUDIO_PARAMS& params) {
    sample_rate = static_cast<int>(params.sample_rate);
    nb_channels = params.nb_channels;
    bit_rate = params.bit_rate;
    block_align = params.block_align;
    if (params.format_tag == 0x160) {
        version = 1;
    } else if (params.format_tag == 0x161) {
        version = 2;
    } else {
        return;
    }
    // Parameters no stream can have; the arithmetic below would divide by zero or overflow.
    if (nb_channels < 1 || nb_channels > MAX_CHANNELS || params.sample_rate == 0 ||
        params.sample_rate > 1000000) {
        return;
    }

    // The flags are a little-endian 16-bit word, at byte 2 of the extra data for version 1 and
    // byte 4 for version 2. Extra data too short for it leaves 0: LSP exponents, no reservoir, one
    // block size. A word of 0x000F sets the three switches, and its bits 3 and 4 hold 1.
    unsigned flags = 0;
    if (version == 1 && params.extra_size >= 4) {
        flags = params.extra_data[2] | (params.extra_data[3] << 8);
    } else if (version == 2 && params.extra_size >= 6) {
        flags = params.extra_data[4] | (params.extra_data[5] << 8);
    }
    use_exp_vlc = flags & 0x0001;
    use_bit_reservoir = flags & 0x0002;
    use_variable_block_len = flags & 0x0004;

    // Frames hold 512, 1024 or 2048 samples per channel. The version matters between 22050 and
    // 32000 Hz: a 32000 Hz stream has 1024 in version 1 and 2048 in version 2.
    if (sample_rate <= 16000) {
        frame_bits = 9;
    } else if (sample_rate <= 22050 || (sample_rate <= 32000 && version == 1)) {
        frame_bits = 10;
    } else {
        frame_bits = 11;
    }
    frame_samples = 1 << frame_bits;

    if (use_variable_block_len) {
        // m is how many times a frame may be halved. With flag bits of 1 and 64000 bit/s per
        // channel, m = 1 + 1 + 2 = 4, giving five sizes from 2048 down to 128 samples. The cap at
        // frame_bits - 7 keeps the shortest block at 128 for shorter frames too.
        int m = ((flags >> 3) & 3) + 1;
        if (bit_rate / nb_channels >= 32000) {
            m += 2;
        }
        m = std::min(m, frame_bits - 7);
        use_nb_block_sizes = m + 1;
    } else {
        use_nb_block_sizes = 1;
    }

    use_noise_coding = 1;
    float high_freq = sample_rate * 0.5f;

    // Used only to choose the noise-coding limits below. Version 2 rounds down to a listed rate,
    // so 32000 counts as 22050, while version 1 compares its exact rate and 32000 falls to the
    // last branches.
    int rate = sample_rate;
    if (version == 2) {
        for (int r : {44100, 22050, 16000, 11025, 8000}) {
            if (sample_rate >= r) {
                rate = r;
                break;
            }
        }
    }

    const float bps = static_cast<float>(bit_rate) / static_cast<float>(nb_channels * sample_rate);
    const float bytes_per_frame = frame_samples * bps * 0.125f + 0.5f;
    // A bit rate this far out of range would make the offset field wider than a read allows.
    if (!(bytes_per_frame < 1048576.0f)) {
        return;
    }
    // Worked example: 128000 bit/s stereo at 44100 Hz is 1.451 bits per sample, so a 2048-sample
    // frame takes about 372 bytes. log2_floor gives 8 and offset_bits becomes 10;
    // decode_superframe then reads a 13-bit offset.
    const int v = bytes_per_frame > 0.0f ? static_cast<int>(bytes_per_frame) : 0;
    offset_bits = (v > 0 ? log2_floor(static_cast<unsigned>(v)) : 0) + 2;

    bps_c = nb_channels == 2 ? bps * 1.6f : bps;

    // Enough bits per sample turn noise coding off; otherwise high_freq drops to where noise may
    // stand in for coefficients. Stereo at 44100 Hz and 32000 bit/s has bps_c 0.58, below 0.61, so
    // high_freq becomes 22050 * 0.4 = 8820 Hz. The 16000 and 11025 branches keep noise coding at
    // any bit rate.
    if (rate == 44100) {
        if (bps_c >= 0.61) {
            use_noise_coding = 0;
        } else {
            high_freq = high_freq * 0.4f;
        }
    } else if (rate == 22050) {
        if (bps_c >= 1.16) {
            use_noise_coding = 0;
        } else if (bps_c >= 0.72) {
            high_freq = high_freq * 0.7f;
        } else {
            high_freq = high_freq * 0.6f;
        }
    } else if (rate == 16000) {
        high_freq = bps > 0.5 ? high_freq * 0.5f : high_freq * 0.3f;
    } else if (rate == 11025) {
        high_freq = high_freq * 0.7f;
    } else if (rate == 8000) {
        if (bps <= 0.625) {
            high_freq = high_freq * 0.5f;
        } else if (bps > 0.75) {
            use_noise_coding = 0;
        } else {
            high_freq = high_freq * 0.65f;
        }
    } else if (bps >= 0.8) {
        high_freq = high_freq * 0.75f;
    } else if (bps >= 0.6) {
        high_freq = high_freq * 0.6f;
    } else {
        high_freq = high_freq * 0.5f;
    }

    // Version 1 sends no codes for the three lowest coefficients. decode_block leaves them out of
    // its count and build_spectrum fills them with zeros or noise.
    coef_start = version == 1 ? 3 : 0;

    const int64_t sr = sample_rate;
    for (int k = 0; k < use_nb_block_sizes; ++k) {
        const int block_len = frame_samples >> k;
        if (version == 1) {
            int lpos = 0;
            int i = 0;
            for (; i < 25; ++i) {
                // Rounds the edge to the nearest coefficient. Two edges can land on the same one:
                // in a 128-sample block at 44100 Hz, 100 and 200 Hz both give 1. The second band
                // then keeps its place with a width of 0, where version 2's computed layout drops
                // it.
                int pos =
                    static_cast<int>((block_len * 2 * int64_t{kCriticalFreqs[i]} + sr / 2) / sr);
                pos = std::min(pos, block_len);
                band_widths[k][i] = static_cast<uint16_t>(pos - lpos);
                if (pos >= block_len) {
                    // Counts the band that reached the block's end, since the break skips the
                    // loop's own increment.
                    ++i;
                    break;
                }
                lpos = pos;
            }
            band_count[k] = i;
        } else {
            // The table row: 0 for blocks of 128, 1 for 256, 2 for 512. Longer blocks, and rates
            // below 22050 Hz, have no row and get a computed layout.
            const int a = frame_bits - 7 - k;
            const uint8_t* row = nullptr;
            if (a < 3 && sample_rate >= 44100) {
                row = kBands44100[a];
            } else if (a < 3 && sample_rate >= 32000) {
                row = kBands32000[a];
            } else if (a < 3 && sample_rate >= 22050) {
                row = kBands22050[a];
            }
            if (row != nullptr) {
                // The widths in a row add up to the row's block length, so decode_exponents_vlc
                // ends exactly at the block's end.
                band_count[k] = row[0];
                for (int i = 0; i < row[0]; ++i) {
                    band_widths[k][i] = row[1 + i];
                }
            } else {
                int j = 0;
                int lpos = 0;
                for (int i = 0; i < 25; ++i) {
                    // Rounds to the nearest multiple of 4. For 2048 samples at 44100 Hz the 100 Hz
                    // edge is at 9.3 and gives 8, and the 200 Hz edge is at 18.6 and gives 20, so
                    // the first widths are 8 and 12.
                    int pos =
                        static_cast<int>((block_len * 2 * int64_t{kCriticalFreqs[i]} + 2 * sr) /
                                         (4 * sr)) *
                        4;
                    pos = std::min(pos, block_len);
                    if (pos > lpos) {
                        band_widths[k][j++] = static_cast<uint16_t>(pos - lpos);
                    }
                    if (pos >= block_len) {
                        break;
                    }
                    lpos = pos;
                }
                band_count[k] = j;
            }
        }

        // The top 9 percent of the spectrum is never coded. A 2048-sample frame gives 2048 - 184 =
        // 1864, and the next shorter block half of that, 932.
        coef_end[k] = (frame_samples - (frame_samples * 9) / 100) >> k;
        noise_start[k] = static_cast<int>(block_len * 2 * high_freq / sample_rate + 0.5);

        // Clips the exponent bands to the stretch from noise_start to coef_end; what is left of
        // each is a noise band. With noise coding off high_freq is still half the sample rate, so
        // noise_start equals the block length and no band remains.
        int pos = 0;
        int count = 0;
        for (int i = 0; i < band_count[k]; ++i) {
            int start = pos;
            pos += band_widths[k][i];
            int end = pos;
            start = std::max(start, noise_start[k]);
            end = std::min(end, coef_end[k]);
            if (end > start) {
                // The per-band arrays, band_power in build_spectrum among them, hold 16 entries,
                // so a layout needing more is refused here.
                if (count == 16) {
                    return;
                }
                noise_band_widths[k][count++] = end - start;
            }
        }
        noise_band_count[k] = count;
    }

    for (int k = 0; k < use_nb_block_sizes; ++k) {
        // The first argument is the base-2 logarithm of the output length, twice the block: 12 for
        // a 2048-sample block. The nothrow form turns a failed allocation of the object into ok
        // staying false.
        mdct[k].reset(new (std::nothrow) TMDCT_class(frame_bits - k + 1, true));
        if (!mdct[k] || !mdct[k]->ok) {
            return;
        }
    }

    block_sizes_reset = 1;
    // Valid sizes before any are read: a stream whose first block sizes fail to parse (without
    // the bit reservoir nothing resets them) goes on from these, never from sizes of 0, whose
    // block size index would lie beyond every table.
    block_bits = next_block_bits = prev_block_bits = frame_bits;

    static_assert(POW_RANGE == kPowRange);
    pow10_16th = pow10_tables().sixteenth;
    pow10_20th = pow10_tables().twentieth;

    if (use_noise_coding) {
        // Has to match the scale of the table noise_table picks, because build_spectrum divides by
        // it.
        noise_scale = use_exp_vlc ? 0.02f : 0.04f;
        noise_values = noise_table(use_exp_vlc != 0);
        noise_gain_vlc = TVLC_class::shared(VLC_NOISE_GAIN);
        if (!noise_gain_vlc) {
            return;
        }
    }

    if (use_exp_vlc) {
        exponent_vlc = TVLC_class::shared(VLC_EXPONENT);
        if (!exponent_vlc) {
            return;
        }
    } else {
        const LspTables& lsp = lsp_tables();
        lsp_cos = lsp.cosines[frame_bits - 9];
        pow_exp = lsp.pow_exp;
        pow_mant_a = lsp.pow_mant_a;
        pow_mant_b = lsp.pow_mant_b;
    }

    // Picks one of three pairs of coefficient codes by bits per sample; below 32000 Hz it is the
    // last pair. Stereo at 44100 Hz and 48000 bit/s has bps_c 0.87, so pair 1, codes 2 and 3. The
    // second code of a pair serves the side channel.
    coef_vlc_table = 2;
    if (sample_rate >= 32000) {
        if (bps_c < 0.72) {
            coef_vlc_table = 0;
        } else if (bps_c < 1.16) {
            coef_vlc_table = 1;
        }
    }
    for (int t = 0; t < 2; ++t) {
        coef_vlc[t] = TVLC_class::shared(coef_vlc_table * 2 + t);
        if (!coef_vlc[t]) {
            return;
        }
    }
    rt_code_coef_vlc0 = coef_vlc[0]->built ? 1 : -1;
    rt_code_coef_vlc1 = coef_vlc[1]->built ? 1 : -1;

    ok = true;
}

TWMADEC_class::~TWMADEC_class() = default;

void TWMADEC_class::reset() {
    // Everything a stream leaves behind, back to what construction gave: a reset decoder decodes
    // exactly as a new one.
    std::memset(exponents, 0, sizeof exponents);
    std::memset(exponent_max, 0, sizeof exponent_max);
    std::memset(overlap_buf, 0, sizeof overlap_buf);
    block_sizes_reset = 1;
    block_bits = next_block_bits = prev_block_bits = frame_bits;
    block_samples = block_index = block_position = 0;
    noise_pos = 0;
    mid_side = 0;
    std::memset(channel_has_data, 0, sizeof channel_has_data);
    std::memset(noise_band_on, 0, sizeof noise_band_on);
    std::memset(noise_band_gain, 0, sizeof noise_band_gain);
    std::memset(quantized, 0, sizeof quantized);
    std::memset(spectrum, 0, sizeof spectrum);
    std::memset(reservoir, 0, sizeof reservoir);
    reservoir_skip_bits = 0;
    reservoir_bytes = 0;
    std::memset(block_window, 0, sizeof block_window);
    std::memset(transform_out, 0, sizeof transform_out);
    last_error = 0;
}

// Returns block_align on success, 0 for an empty superframe and -1 on failure, where output_bytes
// stays 0 even if some frames were already written. The output needs room for 15 frames with the
// reservoir: up to 14 that start here and one completed. An empty superframe also drops the
// reservoir, so the next one starts without a frame to complete.
int TWMADEC_class::decode_superframe(int16_t* output, int& output_bytes, const uint8_t* data,
                                     int length) {
    output_bytes = 0;
    if (length == 0) {
        reservoir_bytes = 0;
        return 0;
    }
    if (!ok || length < 0) {
        return -1;
    }
    const int frame_values = nb_channels * frame_samples;

    gb.attach(data, length * 8);
    if (!use_bit_reservoir) {
        if (decode_frame(output) < 0) {
            reservoir_bytes = 0;
            return -1;
        }
        // A frame needing more bits than its superframe holds was decoded from what lies
        // beyond it, not from the stream: it gives nothing (so that a superframe of a few bytes,
        // from a damaged block_align, cannot give a whole frame of invented audio). With the
        // reservoir, a superframe whose frames read past it is refused below (remaining < 0).
        if (gb.went_past_end()) {
            last_error = WMA_PAST_END;
            return -1;
        }
        output_bytes = frame_values * 2;
        return block_align;
    }

    // The first four bits are not used. The count field includes the frame carried over from the
    // previous superframe, hence the - 1: a field of 3 means one completed frame and two more. A
    // field of 0 or 1 runs no frame in the loop below, so a superframe can succeed with no audio
    // of its own.
    gb.read_bits(4);
    const int frames = static_cast<int>(gb.read_bits(4)) - 1;
    const int bit_offset = static_cast<int>(gb.read_bits(offset_bits + 3));
    const int n = std::min(length, RESERVOIR_SIZE);
    int16_t* out = output;

    if (reservoir_bytes > 0) {
        // bit_offset is how many bits at the front belong to the carried-over frame; they are
        // appended in whole bytes, 13 bits taking 2. Spare bits in the last byte do no harm,
        // because the next frame is located again from bit_offset.
        const int append = (bit_offset + 7) / 8;
        if (reservoir_bytes + append > RESERVOIR_SIZE) {
            reservoir_bytes = 0;
            return -1;
        }
        for (int i = 0; i < append; ++i) {
            reservoir[reservoir_bytes++] = static_cast<uint8_t>(gb.read_bits(8));
        }
        gb.attach(reservoir, n * 8);
        // The first byte kept may begin with the end of a frame that was already decoded.
        gb.skip(reservoir_skip_bits);
        if (decode_frame(out) < 0) {
            reservoir_bytes = 0;
            return -1;
        }
        out += frame_values;
    }

    // The header takes 4 + 4 + offset_bits + 3 bits, and the first frame starting here follows the
    // carried-over bits. With offset_bits 10 and bit_offset 13, start is 34: attach at byte 4 and
    // skip 2 bits.
    const int start = bit_offset + offset_bits + 11;
    // A bit offset pointing beyond the payload would leave the reader with a negative size.
    if (start / 8 > n) {
        reservoir_bytes = 0;
        return -1;
    }
    gb.attach(data + start / 8, (n - start / 8) * 8);
    gb.skip(start % 8);
    // The first frame that starts in a superframe sends all its block sizes. This must come after
    // the carried-over frame, which goes on from the size announced by the block before it.
    block_sizes_reset = 1;

    for (int i = 0; i < frames; ++i) {
        if (decode_frame(out) < 0) {
            reservoir_bytes = 0;
            return -1;
        }
        out += frame_values;
    }

    // The reader counts from the byte it was attached at, so that byte's bit position is added
    // back. With start 34 and a position of 1003, end is 1035: the reservoir begins at byte 129
    // with 3 bits to skip.
    const int end = gb.position() + (start & ~7);
    const int remaining = n - end / 8;
    if (remaining < 0) {
        reservoir_bytes = 0;
        return -1;
    }
    reservoir_skip_bits = end % 8;
    std::memcpy(reservoir, data + end / 8, static_cast<size_t>(remaining));
    reservoir_bytes = remaining;
    output_bytes = static_cast<int>(out - output) * 2;
    return block_align;
}

// Adds blocks into overlap_buf until they fill the frame, then gives out its first half. That half
// is final, because a block of the next frame cannot reach back before it. On failure nothing is
// written or shifted, though blocks already added stay in the overlap.
int TWMADEC_class::decode_frame(int16_t* output) {
    block_index = 0;
    block_position = 0;
    // The bound is only a stop: with blocks of at least 128 samples a 2048-sample frame takes no
    // more than 16.
    for (int i = 0; i < 1024; ++i) {
        const int result = decode_block();
        if (result < 0) {
            last_error = result;
            return -1;
        }
        if (result == 1) {
            break;
        }
    }

    if (nb_channels == 2) {
        pcm_out(output, overlap_buf[0], overlap_buf[1], frame_samples);
    } else {
        pcm_out(output, overlap_buf[0], frame_samples);
    }
    for (int ch = 0; ch < nb_channels; ++ch) {
        float* buf = overlap_buf[ch];
        // The second half holds the tails that the next frame adds to, so it moves to the front;
        // the space behind it must be zero because blocks are added, not stored.
        std::memmove(buf, buf + frame_samples, sizeof(float) * frame_samples);
        std::memset(buf + frame_samples, 0, sizeof(float) * frame_samples);
    }
    return 0;
}

// Returns 1 when the block completes the frame, 0 when more follow, and a WMA_ error code
// otherwise. The fields are read in stream order (sizes, channel flags, gain, noise bands,
// exponents, coefficients), so a read moved or skipped would misplace everything after it.
int TWMADEC_class::decode_block() {
    // 1 or 2 in a working decoder; spelt out so the compiler sees the channel arrays' bounds.
    const int channels = nb_channels == 2 ? 2 : 1;
    if (use_variable_block_len) {
        // Bits needed for a size index: 3 for five sizes, 1 for two. Three bits can also say 5 to
        // 7, which the checks refuse before the value selects a table or transform.
        const int nb = log2_floor(static_cast<unsigned>(use_nb_block_sizes - 1)) + 1;
        // After a reset the previous, current and next sizes are all read. Otherwise the known
        // sizes move along by one and only the next is read; build_window needs both neighbours.
        if (block_sizes_reset) {
            block_sizes_reset = 0;
            unsigned v = gb.read_bits(nb);
            if (v >= static_cast<unsigned>(use_nb_block_sizes)) {
                return WMA_BAD_PREV_BLOCK_SIZE;
            }
            prev_block_bits = frame_bits - static_cast<int>(v);
            v = gb.read_bits(nb);
            if (v >= static_cast<unsigned>(use_nb_block_sizes)) {
                return WMA_BAD_BLOCK_SIZE;
            }
            block_bits = frame_bits - static_cast<int>(v);
        } else {
            prev_block_bits = block_bits;
            block_bits = next_block_bits;
        }
        const unsigned v = gb.read_bits(nb);
        if (v >= static_cast<unsigned>(use_nb_block_sizes)) {
            return WMA_BAD_NEXT_BLOCK_SIZE;
        }
        next_block_bits = frame_bits - static_cast<int>(v);
    } else {
        prev_block_bits = frame_bits;
        block_bits = frame_bits;
        next_block_bits = frame_bits;
    }

    block_samples = 1 << block_bits;
    // Keeps the blocks within the frame, and with that the windowed output within the two frame
    // lengths of overlap_buf.
    if (block_position + block_samples > frame_samples) {
        return WMA_BLOCK_PAST_FRAME;
    }

    mid_side = nb_channels == 2 ? static_cast<uint8_t>(gb.read_bits(1)) : 0;
    bool any_data = false;
    for (int ch = 0; ch < channels; ++ch) {
        channel_has_data[ch] = static_cast<uint8_t>(gb.read_bits(1));
        any_data = any_data || channel_has_data[ch] != 0;
    }

    // A block without data in any channel reads no more and adds nothing, but still advances the
    // position below.
    if (any_data) {
        const int bsize = frame_bits - block_bits;

        int block_gain = 1;
        unsigned piece;
        // The gain comes in 7-bit pieces, and a piece of 127 means another follows: 127 then 5
        // gives 1 + 127 + 5 = 133.
        do {
            piece = gb.read_bits(7);
            block_gain += static_cast<int>(piece);
        } while (piece == 127);

        int escape_level_bits;
        if (block_gain < 15) {
            escape_level_bits = 13;
        } else if (block_gain < 32) {
            escape_level_bits = 12;
        } else if (block_gain < 40) {
            escape_level_bits = 11;
        } else if (block_gain < 45) {
            escape_level_bits = 10;
        } else {
            escape_level_bits = 9;
        }

        int coded_count[MAX_CHANNELS];
        for (int ch = 0; ch < channels; ++ch) {
            coded_count[ch] = coef_end[bsize] - coef_start;
        }

        if (use_noise_coding) {
            for (int ch = 0; ch < channels; ++ch) {
                if (!channel_has_data[ch]) {
                    continue;
                }
                for (int i = 0; i < noise_band_count[bsize]; ++i) {
                    noise_band_on[ch][i] = static_cast<int>(gb.read_bits(1));
                    if (noise_band_on[ch][i]) {
                        // A band filled with noise has no coefficients in the stream, so its width
                        // leaves the count.
                        coded_count[ch] -= noise_band_widths[bsize][i];
                    }
                }
            }
            // A second loop over the channels, because the on/off flags of both channels come
            // before the first gain.
            for (int ch = 0; ch < channels; ++ch) {
                if (!channel_has_data[ch]) {
                    continue;
                }
                bool first = true;
                int value = 0;
                for (int i = 0; i < noise_band_count[bsize]; ++i) {
                    if (!noise_band_on[ch][i]) {
                        continue;
                    }
                    if (first) {
                        // The first gain is absolute, from -19 to 108; each later one is a
                        // difference from the gain before it, with code 18 meaning no change.
                        value = static_cast<int>(gb.read_bits(7)) - 19;
                        first = false;
                    } else {
                        const int code = noise_gain_vlc->decode_symbol(gb);
                        if (code < 0) {
                            return WMA_BAD_NOISE_GAIN;
                        }
                        value += code - 18;
                    }
                    noise_band_gain[ch][i] = value;
                }
            }
        }

        // A full-length block always carries its envelope and has no flag for it; the short
        // circuit matters, since reading a bit there would shift the rest.
        const bool envelope_sent = block_bits == frame_bits || gb.read_bits(1) != 0;
        for (int ch = 0; ch < channels; ++ch) {
            if (!channel_has_data[ch]) {
                continue;
            }
            if (!envelope_sent) {
                // Stretches or thins the exponents left by the previous block to this one's
                // length; exponent_max stays as it was.
                interpolate_exponents(ch, 1 << prev_block_bits, block_samples);
            } else if (use_exp_vlc) {
                if (!decode_exponents_vlc(ch)) {
                    return WMA_BAD_EXPONENTS;
                }
            } else {
                decode_exponents_lsp(ch);
            }
        }

        // Without the bit reservoir a frame that has read past its superframe fails (see
        // decode_superframe); it stops here and before its transform, so that the bytes of a
        // damaged stream cost little and leave the overlap as it was.
        if (!use_bit_reservoir && gb.went_past_end()) {
            return WMA_PAST_END;
        }
        for (int ch = 0; ch < channels; ++ch) {
            if (channel_has_data[ch]) {
                const TVLC_class& vlc = *coef_vlc[ch == 1 && mid_side ? 1 : 0];
                if (!vlc.built) {
                    return WMA_BAD_COEFFICIENT;
                }
                const uint16_t* runs = vlc.run_table.get();
                const uint16_t* levels = vlc.level_table.get();
                int16_t* q = quantized[ch];
                // Only non-zero coefficients are written below, so the runs between them rely on
                // this clearing.
                std::memset(q, 0, sizeof(int16_t) * block_samples);
                const int count = coded_count[ch];
                int pos = 0;
                // Symbol 1 ends the channel, symbol 0 is followed by a plain level and run, and
                // others look both up. The run is the zeros to skip: at pos 10, run 3, level 2 and
                // a sign bit of 0 store -2 at 13 and go on from 14. Positions leave out noise
                // bands, as build_spectrum expects.
                while (pos < count) {
                    const int symbol = vlc.decode_symbol(gb);
                    if (symbol < 0) {
                        return WMA_BAD_COEFFICIENT;
                    }
                    if (symbol == 1) {
                        break;
                    }
                    int level;
                    int run;
                    if (symbol == 0) {
                        level = static_cast<int>(gb.read_bits(escape_level_bits));
                        run = static_cast<int>(gb.read_bits(frame_bits));
                    } else if (symbol >= vlc.n) {
                        return WMA_COEFFICIENT_PAST_TABLE;
                    } else {
                        run = runs[symbol];
                        level = levels[symbol];
                    }
                    if (gb.read_bits(1) == 0) {
                        level = -level;
                    }
                    pos += run;
                    if (pos >= count) {
                        return WMA_COEFFICIENT_PAST_BLOCK;
                    }
                    q[pos] = static_cast<int16_t>(level);
                    ++pos;
                }
            }
            // Version 1 stereo pads to a byte after each channel, including one without data.
            if (version == 1 && nb_channels == 2) {
                gb.align_to_byte();
            }
        }

        if (!use_bit_reservoir && gb.went_past_end()) {
            return WMA_PAST_END;
        }

        // For 2048 samples this is 1/1024 in version 2; the square root makes it 1/32 in version
        // 1.
        float norm = 1.0f / static_cast<float>(block_samples / 2);
        if (version == 1) {
            norm *= std::sqrt(static_cast<float>(block_samples / 2));
        }

        for (int ch = 0; ch < channels; ++ch) {
            if (channel_has_data[ch]) {
                build_spectrum(ch, bsize, norm, block_gain, coded_count[ch]);
            }
        }

        // Turns mid and side back into left and right. If only the side was sent, the mid is taken
        // as zero and marked present, so that both channels get transformed. If only the mid was
        // sent, the two-channel overlap_add below handles it.
        if (mid_side && channel_has_data[1]) {
            if (!channel_has_data[0]) {
                std::memset(spectrum[0], 0, sizeof(float) * block_samples);
                channel_has_data[0] = 1;
            }
            for (int i = 0; i < block_samples; ++i) {
                const float a = spectrum[0][i];
                const float b = spectrum[1][i];
                spectrum[0][i] = a + b;
                spectrum[1][i] = a - b;
            }
        }

        build_window(bsize);

        // Centres the window on the block's place, half a frame in. In a 2048-sample frame a
        // 512-sample block at position 1024 starts at 1024 + 1024 - 256 = 1792 and covers 1024
        // samples; a full block starts at 0 and covers both halves.
        const int start = frame_samples / 2 + block_position - block_samples / 2;
        const int n = 2 * block_samples;
        for (int ch = 0; ch < channels; ++ch) {
            if (!channel_has_data[ch]) {
                continue;
            }
            mdct[bsize]->imdct(transform_out, spectrum[ch]);
            float* dst = overlap_buf[ch] + start;
            if (ch == 0 && mid_side && nb_channels == 2 && !channel_has_data[1]) {
                overlap_add(dst, overlap_buf[1] + start, transform_out, block_window, n);
            } else {
                overlap_add(dst, transform_out, block_window, n);
            }
        }
    }

    ++block_index;
    block_position += block_samples;
    return block_position >= frame_samples ? 1 : 0;
}

// Writes block_samples coefficients in order: the uncoded lowest ones, the coded range, and the
// part above coef_end. Dividing by exponent_max makes the envelope relative to its peak, so
// block_gain, in steps of a twentieth of a decade, sets the level.
void TWMADEC_class::build_spectrum(int ch, int bsize, float norm, int block_gain, int coded_count) {
    const float mult = pow10_twentieth(block_gain) / exponent_max[ch] * norm;
    const float* e = exponents[ch];
    const int16_t* q = quantized[ch];
    float* s = spectrum[ch];

    if (!use_noise_coding) {
        for (int i = 0; i < coef_start; ++i) {
            *s++ = 0.0f;
        }
        for (int i = 0; i < coded_count; ++i) {
            *s++ = q[i] * e[i] * mult;
        }
        for (int i = coef_end[bsize]; i < block_samples; ++i) {
            *s++ = 0.0f;
        }
        return;
    }

    // One value is drawn for each coefficient written, and the position runs on across channels
    // and blocks. Changing the order or number of draws alters all the output that follows.
    auto next_noise = [this]() {
        const float v = noise_values[noise_pos];
        noise_pos = (noise_pos + 1) & (kNoiseValues - 1);
        return v;
    };

    int i = 0;
    for (; i < coef_start; ++i) {
        *s++ = next_noise() * e[i] * mult;
    }

    const int bands = noise_band_count[bsize];
    const int* widths = noise_band_widths[bsize];
    const int* band_on = noise_band_on[ch];
    float band_power[16];
    int last_on = -1;
    {
        const float* ep = e + noise_start[bsize];
        // Mean square of the envelope in each noise band. The last band switched on becomes the
        // reference the others are scaled against.
        for (int j = 0; j < bands; ++j) {
            const int w = widths[j];
            if (band_on[j]) {
                float sum = 0.0f;
                for (int k = 0; k < w; ++k) {
                    sum += ep[k] * ep[k];
                }
                band_power[j] = sum / w;
                last_on = j;
            }
            ep += w;
        }
    }

    // Below the noise bands the coded coefficients also get noise added, so a zero coefficient
    // does not leave a hole.
    for (int k = coef_start; k < noise_start[bsize]; ++k, ++i) {
        *s++ = (*q++ + next_noise()) * e[i] * mult;
    }
    for (int j = 0; j < bands; ++j) {
        const int w = widths[j];
        if (band_on[j]) {
            const float ref = band_power[last_on];
            // An all-zero envelope (garbled stream) would divide by zero: such a band is silent.
            const float ratio = ref > 0.0f ? band_power[j] / ref : 0.0f;
            // The band's own gain replaces block_gain here. Dividing by noise_scale cancels the
            // table's scaling, and the square root turns the ratio of powers into one of
            // amplitudes; for the reference band it is 1. q does not advance, since decode_block
            // stored nothing for this band.
            const float m = std::sqrt(ratio) * pow10_twentieth(noise_band_gain[ch][j]) /
                            (exponent_max[ch] * noise_scale) * norm;
            for (int k = 0; k < w; ++k, ++i) {
                *s++ = e[i] * next_noise() * m;
            }
        } else {
            for (int k = 0; k < w; ++k, ++i) {
                *s++ = (*q++ + next_noise()) * e[i] * mult;
            }
        }
    }

    // Above coef_end the last exponent used is held, and noise alone fills the rest.
    const float last_e = e[i - 1];
    for (int k = coef_end[bsize]; k < block_samples; ++k) {
        *s++ = next_noise() * mult * last_e;
    }
}

// Shapes each half of the window to the neighbour on that side, so that overlapping slopes have
// the same length. The transform's window() is a falling slope; it is copied upward for the second
// half and mirrored for the first. Needs the three block sizes that decode_block has just set.
void TWMADEC_class::build_window(int bsize) {
    const int bs = block_samples;
    const float* own = mdct[bsize]->window();

    // Second half, upward from bs.
    {
        const int next_len = 1 << next_block_bits;
        float* w = block_window + bs;
        if (bs <= next_len) {
            std::memcpy(w, own, sizeof(float) * bs);
        } else {
            // The slope spans only the shorter neighbour, centred in this half. A 2048-sample
            // block before one of 512 gets 768 ones, 512 slope values and 768 zeros.
            const int m = (bs - next_len) / 2;
            const float* nw = mdct[frame_bits - next_block_bits]->window();
            std::fill(w, w + m, 1.0f);
            std::memcpy(w + m, nw, sizeof(float) * next_len);
            std::fill(w + m + next_len, w + bs, 0.0f);
        }
    }
    // First half, downward from bs - 1.
    {
        const int prev_len = 1 << prev_block_bits;
        float* w = block_window + bs - 1;
        if (bs <= prev_len) {
            for (int j = 0; j < bs; ++j) {
                w[-j] = own[j];
            }
        } else {
            const int m = (bs - prev_len) / 2;
            const float* pw = mdct[frame_bits - prev_block_bits]->window();
            int j = 0;
            for (; j < m; ++j) {
                w[-j] = 1.0f;
            }
            for (int k = 0; k < prev_len; ++k, ++j) {
                w[-j] = pw[k];
            }
            for (; j < bs; ++j) {
                w[-j] = 0.0f;
            }
        }
    }
}

// Each band gets one exponent, sent as a difference from the band before, and fill spreads it over
// the band's width. exponent_max is updated only on success, while exponents may already be partly
// overwritten when this fails.
bool TWMADEC_class::decode_exponents_vlc(int ch) {
    const int bsize = frame_bits - block_bits;
    const uint16_t* widths = band_widths[bsize];
    float* e = exponents[ch];
    int index = 0;
    int band = 0;
    float max = 0.0f;

    // A zero width counts as a count-down from 0: it fills up to the 2048 limit and fails, as
    // the format's reference behaviour does; so does a band reaching past the limit.
    auto fill = [&](float v) {
        const int n = widths[band];
        if (n == 0 || n > MAX_FRAME_SAMPLES - index) {
            std::fill(e + index, e + MAX_FRAME_SAMPLES, v);
            index = MAX_FRAME_SAMPLES;
            return false;
        }
        std::fill(e + index, e + index + n, v);
        index += n;
        return true;
    };

    // Version 1 sends the first band as an absolute value; the deltas continue from it.
    int last = 36;
    if (version == 1) {
        last = static_cast<int>(gb.read_bits(5)) + 10;
        const float v = pow10_sixteenth(last);
        max = v;
        if (!fill(v)) {
            return false;
        }
        band = 1;
    }

    while (index < block_samples) {
        const int symbol = exponent_vlc->decode_symbol(gb);
        if (symbol < 0) {
            return false;
        }
        // Symbol 60 means no change. In version 2 the first band counts from 36, so symbol 62
        // gives 38, that is 10^(38/16), about 237.
        last += symbol - 60;
        const float v = pow10_sixteenth(last);
        max = std::max(max, v);
        // The layout has at most 25 bands; this stops before reading past the widths when they do
        // not reach the block's end.
        if (band > 24) {
            return false;
        }
        if (!fill(v)) {
            return false;
        }
        ++band;
    }
    exponent_max[ch] = max;
    return true;
}

// Builds the envelope from ten line spectral values, 37 bits in all, and evaluates it at each
// coefficient. Unlike the coded exponents it has no failure result.
void TWMADEC_class::decode_exponents_lsp(int ch) {
    float lsp[10];
    for (int i = 0; i < 10; ++i) {
        const int bits = (i == 0 || i >= 8) ? 3 : 4;
        lsp[i] = lsp_codebook[i][gb.read_bits(bits) & 15];
    }
    float* e = exponents[ch];
    float max = 0.0f;
    for (int i = 0; i < block_samples; ++i) {
        const float w = lsp_cos[i];
        float p = 0.5f;
        float q = 0.5f;
        // Even-numbered values go into q and odd-numbered ones into p, five factors each.
        for (int j = 1; j < 10; j += 2) {
            q *= w - lsp[j - 1];
            p *= w - lsp[j];
        }
        // This squares p and multiplies by 2 - w. Since w is 2 cos, between -2 and 2, neither term
        // goes negative, and their sum suits inv_fourth_root, which ignores the sign.
        p *= p * (2.0f - w);
        q *= q * (2.0f + w);
        const float v = inv_fourth_root(p + q);
        e[i] = v;
        max = std::max(max, v);
    }
    exponent_max[ch] = max;
}

float TWMADEC_class::pow10_sixteenth(int i) const {
    return i >= -POW_RANGE && i < POW_RANGE ? pow10_16th[i + POW_RANGE] : pow10f_of(i / 16.0);
}

// The fallback is needed because the gain has no upper bound in the stream: four pieces of 127 and
// one of 10 make 519, past the table's last index of 511.
float TWMADEC_class::pow10_twentieth(int i) const {
    return i >= -POW_RANGE && i < POW_RANGE ? pow10_20th[i + POW_RANGE] : pow10f_of(i * 0.05);
}

// Approximates x to the power -1/4 without a call to pow: the exponent picks a factor, the top 7
// mantissa bits pick a line segment, and the remaining bits become t in [1, 2) along it. For 16, e
// is 131, m is 0 and t is 1, giving 2^-1.25 * 2^0.25 = 0.5. An input of 0 gives a large finite
// value, not infinity.
float TWMADEC_class::inv_fourth_root(float x) const {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint32_t e = (bits >> 23) & 255;
    const uint32_t m = (bits >> 16) & 127;
    const uint32_t t_bits = (127u << 23) | ((bits << 7) & 0x7FFFFFu);
    float t;
    std::memcpy(&t, &t_bits, sizeof t);
    return pow_exp[e] * (pow_mant_a[m] + pow_mant_b[m] * t);
}

// Works in place; the lengths are powers of two, so the factor is exact. Equal lengths change
// nothing.
void TWMADEC_class::interpolate_exponents(int ch, int old_len, int new_len) {
    float* e = exponents[ch];
    if (new_len > old_len) {
        const int factor = new_len / old_len;
        // Fills from the end backwards so that no exponent is overwritten before it is read: from
        // 256 to 1024, e[255] goes to 1020 through 1023 first.
        float* dst = e + new_len - 1;
        for (int i = old_len - 1; i >= 0; --i) {
            const float v = e[i];
            for (int k = 0; k < factor; ++k) {
                *dst-- = v;
            }
        }
    } else if (new_len < old_len) {
        // Thinning can run forwards, because the source index is never behind the one written:
        // from 2048 to 512, e[1] takes e[4].
        const int factor = old_len / new_len;
        for (int i = 0; i < new_len; ++i) {
            e[i] = e[i * factor];
        }
    }
}

} // namespace korvel
