#include "wma/Getbits_class.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace korvel {
namespace {

struct ReadCase {
    std::vector<uint8_t> bytes; // includes the 4 spare bytes the reader may load
    int size_bits;
    int start; // bits skipped before the read
    int n;
    uint32_t expected;
};

TEST(Getbits, ReadBitsTakesBitsMostSignificantFirst) {
    const ReadCase cases[] = {
        {{0x80, 0, 0, 0}, 8, 0, 1, 1},
        {{0x12, 0x34, 0, 0, 0}, 16, 4, 4, 2},
        {{0x12, 0x34, 0, 0, 0}, 16, 0, 16, 0x1234},
        {{0x12, 0x34, 0, 0, 0}, 16, 3, 9, 0x123},
        // 25 bits from an unaligned start use all four loaded bytes.
        {{0xFF, 0x80, 0x00, 0x01, 0xFF}, 40, 7, 25, 0x1800001},
        {{0xA5, 0x5A, 0xFF, 0x00, 0, 0, 0, 0}, 32, 8, 8, 0x5A},
    };
    for (const ReadCase& c : cases) {
        TGETBITS_class gb;
        ASSERT_TRUE(gb.attach(c.bytes.data(), c.size_bits));
        ASSERT_TRUE(gb.skip(c.start));
        EXPECT_EQ(gb.read_bits(c.n), c.expected) << "start " << c.start << " n " << c.n;
        EXPECT_EQ(gb.position(), c.start + c.n);
        EXPECT_TRUE(gb.ok);
    }
}

TEST(Getbits, ReadStartingAtTheEndRunsOnThenFailsWith255) {
    const uint8_t bytes[] = {0x12, 0x34, 0xAB, 0xCD, 0xEF, 0x01};
    TGETBITS_class gb;
    gb.attach(bytes, 16);
    EXPECT_EQ(gb.read_bits(8), 0x12u);
    EXPECT_EQ(gb.read_bits(8), 0x34u);
    EXPECT_EQ(gb.read_bits(8), 0xABu); // position 16 is not past the end
    EXPECT_TRUE(gb.ok);
    EXPECT_EQ(gb.read_bits(8), 255u); // position 24 > 16
    EXPECT_FALSE(gb.ok);
    EXPECT_EQ(gb.position(), 24);
    EXPECT_EQ(gb.read_bits(3), 255u);
    EXPECT_EQ(gb.position(), 24);
    // ok is never set again, not even by a new attach.
    gb.attach(bytes, 16);
    EXPECT_EQ(gb.read_bits(8), 0x12u);
    EXPECT_FALSE(gb.ok);
}

TEST(Getbits, SkipRewindAndAlignClampAtTheEnds) {
    const uint8_t bytes[] = {0, 0, 0, 0, 0, 0};
    TGETBITS_class gb;
    gb.attach(bytes, 16);

    EXPECT_FALSE(gb.skip(20));
    EXPECT_EQ(gb.position(), 16);
    EXPECT_TRUE(gb.rewind(16));
    EXPECT_EQ(gb.position(), 0);
    EXPECT_FALSE(gb.rewind(1));
    EXPECT_EQ(gb.position(), 0);

    EXPECT_TRUE(gb.skip(3));
    EXPECT_TRUE(gb.align_to_byte());
    EXPECT_EQ(gb.position(), 8);
    EXPECT_TRUE(gb.align_to_byte());
    EXPECT_EQ(gb.position(), 8);
    EXPECT_TRUE(gb.skip(8));
    EXPECT_EQ(gb.position(), 16);
    EXPECT_TRUE(gb.ok);

    gb.attach(bytes, 12);
    gb.skip(9);
    EXPECT_FALSE(gb.align_to_byte()); // 16 would pass the 12-bit end
    EXPECT_EQ(gb.position(), 12);
}

// went_past_end tells a caller that something read since the attach was not the buffer's: a
// read running beyond the end, or a skip that clamped there (the position then is the end).
TEST(Getbits, WentPastEndUntilTheNextAttach) {
    const uint8_t bytes[] = {0xFF, 0xFF, 0, 0, 0, 0};
    TGETBITS_class gb;
    gb.attach(bytes, 16);
    gb.read_bits(16);
    EXPECT_FALSE(gb.went_past_end()); // ending exactly at the end
    gb.read_bits(1);
    EXPECT_TRUE(gb.went_past_end());

    gb.attach(bytes, 16);
    EXPECT_FALSE(gb.went_past_end());
    gb.skip(10);
    gb.read_bits(9); // runs 3 bits into the look-ahead
    EXPECT_TRUE(gb.went_past_end());
    gb.rewind(9);
    EXPECT_FALSE(gb.skip(20));
    EXPECT_EQ(gb.position(), 16);
    EXPECT_TRUE(gb.went_past_end()); // the clamp does not hide it

    gb.attach(bytes, 12);
    gb.skip(9);
    EXPECT_FALSE(gb.align_to_byte());
    EXPECT_TRUE(gb.went_past_end());
}

} // namespace
} // namespace korvel
