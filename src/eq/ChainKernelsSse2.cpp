// The baseline x86-64 kernels: 4 lanes, 16 registers. A wavefront of five stereo sections
// would spill its state, so the series stage takes four per pass.
#include "ChainKernelBody.h"

namespace korvel::chain {

const Kernels& Sse2Kernels() {
    return WideKernels<4, kBandCount, 3, false>::kTable;
}

} // namespace korvel::chain
