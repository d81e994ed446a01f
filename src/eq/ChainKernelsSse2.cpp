// The baseline x86-64 kernels: 4 lanes and 16 registers, too few for the lanes of both stages
// at once, so the stages take turns over the block; a series wavefront of more than six
// sections spills its memories, so longer runs take two turns.
#include "ChainKernelBody.h"

namespace korvel::chain {

const Kernels& Sse2Kernels() {
    return WideKernels<4, 6, 3, false>::kTable;
}

} // namespace korvel::chain
