// The AVX2 kernels (built with -mavx2 -mno-fma: a fused multiply-add would round differently):
// 8 lanes, so nine stereo sections are one wavefront of three vectors.
#include "ChainKernelBody.h"

namespace korvel::chain {

const Kernels& Avx2Kernels() {
    return WideKernels<8, kBandCount, 3, true>::kTable;
}

} // namespace korvel::chain
