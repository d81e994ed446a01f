#pragma once

#include <cstdint>
#include <memory>

namespace korvel {

// Inverse MDCT of N = 2^nbits outputs from N/2 coefficients, computed through an N/4-point
// complex FFT, plus the sine window of the block length N/2. Single precision throughout.
// The constant tables (rotation, window, bit reversal, twiddles) are built once per process for
// each size and shared by every transform of that size. Not re-entrant: the transform uses a
// scratch buffer owned by the object.
class TMDCT_class {
public:
    TMDCT_class(int nbits, bool inverse);
    ~TMDCT_class();
    TMDCT_class(const TMDCT_class&) = delete;
    TMDCT_class& operator=(const TMDCT_class&) = delete;

    // output: N floats, input: N/2 floats (left unchanged).
    void imdct(float* output, const float* input);

    // window()[j], j < N/2: falls from almost 1 at j = 0 to almost 0 at j = N/2 - 1.
    const float* window() const;

    bool ok = false;
    int N = 0;
    int nbits = 0;
    int N2 = 0;
    int N4 = 0;
    int N8 = 0;

private:
    // The FFT's input in bit-reversed order with its first two stages done.
    void rotate_and_first_stages(const float* input);
    // The remaining stages; re_/im_ end in natural order.
    void fft_stages();

    struct Tables; // the constant tables of one size and direction (in the .cpp)
    static std::shared_ptr<const Tables> shared_tables(int nbits, bool inverse);

    std::shared_ptr<const Tables> tables_;
    // Work buffer, real and imaginary parts apart so the butterflies run on whole vectors.
    std::unique_ptr<float[]> re_;
    std::unique_ptr<float[]> im_;
    int fft_size_ = 0;
    int fft_order_ = 0;
    bool inverse_ = true;
};

} // namespace korvel
