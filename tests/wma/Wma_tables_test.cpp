/*
 * Compares a few entries of the WMA decoder's constant tables with literal values, using no
 * decoder or audio file.
 */
#include "wma/Wma_tables.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Rows of the published tables that tell a wrong or shifted copy.
TEST(WmaTables, TellingRowsMatchThePublishedTables) {
    EXPECT_EQ(exponent_codes[0], 0x3FFE8u);
    EXPECT_EQ(exponent_codes[1], 0x3FFE6u);
    EXPECT_EQ(exponent_codes[3], 0x3FFE5u);
    EXPECT_EQ(exponent_lengths[0], 18);
    // A code means something only with its length: 0 over 1 bit is the single bit 0, while
    // coefficient table 0 below has 0 over 2 bits, 00.
    EXPECT_EQ(exponent_codes[60], 0u);
    EXPECT_EQ(exponent_lengths[60], 1);

    EXPECT_EQ(noise_gain_codes[0], 0x003);
    EXPECT_EQ(noise_gain_lengths[0], 10);
    EXPECT_EQ(noise_gain_codes[1], 0x2E7);
    EXPECT_EQ(noise_gain_lengths[1], 12);

    const uint32_t coef0_first[] = {0x258, 0x3D, 0x0, 0x5};
    const int coef0_first_lengths[] = {11, 6, 2, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(coef_tables[0].codes[i], coef0_first[i]);
        EXPECT_EQ(coef_tables[0].lengths[i], coef0_first_lengths[i]);
    }
    const int levels0_first[] = {317, 92, 62, 60, 19, 17};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(coef_tables[0].levels[i], levels0_first[i]);
    }
    // Indexed by table, so exchanging two tables with different counts fails here.
    const int level_counts[] = {60, 40, 340, 180, 70, 40};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(coef_tables[k].level_count, level_counts[k]);
    }

    // EXPECT_FLOAT_EQ accepts a difference of up to 4 ULPs, so the decimal literals need not be
    // exact.
    EXPECT_FLOAT_EQ(lsp_codebook[0][0], 1.98732877f);
    EXPECT_FLOAT_EQ(lsp_codebook[0][7], 1.86191416f);
    EXPECT_FLOAT_EQ(lsp_codebook[5][10], -1.40037394f);
    EXPECT_FLOAT_EQ(lsp_codebook[9][7], -1.94820476f);
}

} // namespace
} // namespace korvel
