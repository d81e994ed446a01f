// With KORVEL_SIMD naming a path this processor lacks, the chain falls back to sse2 (with a
// line on stderr): the tests forced onto that path skip, saying so, rather than pass on
// another path.
#include "eq/ChainKernels.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

class KernelPathEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* asked = std::getenv("KORVEL_SIMD");
        if (asked && std::strcmp(asked, "avx2") == 0 &&
            !korvel::chain::KernelPathSupported(korvel::chain::KernelPath::Avx2)) {
            GTEST_SKIP() << "KORVEL_SIMD=avx2, but this processor has no AVX2";
        }
    }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new KernelPathEnvironment);

} // namespace
