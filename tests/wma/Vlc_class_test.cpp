/*
 * Builds the decoding table of each code set and checks its size, its decoded symbols and its run
 * and level lists against the raw code tables. The decoding tests pack codes into bytes with
 * BitWriter, attach a bit reader to them and compare both the symbol and the reader's position.
 * Further tests cover an unknown id, data that ends inside a code, and the tables shared across
 * the process.
 */
#include "wma/Vlc_class.h"
#include "wma/Wma_tables.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace korvel {
namespace {

// entries_used is the number of table entries a build must fill, sub-tables included; it is
// compared with table_size.
struct CodeSet {
    int id;
    int code_count;
    int entries_used;
};

const CodeSet kCodeSets[] = {
    {VLC_EXPONENT, 121, 1088}, {VLC_NOISE_GAIN, 37, 532}, {0, 666, 7414}, {1, 555, 3392},
    {2, 1336, 11650},          {3, 1072, 10992},          {4, 476, 5794}, {5, 435, 3420},
};

// Ids other than the two named ones index coef_tables directly, so id must be 0 to 5 and symbol
// below the set's code_count.
uint32_t code_of(int id, int symbol) {
    if (id == VLC_EXPONENT) {
        return exponent_codes[symbol];
    }
    if (id == VLC_NOISE_GAIN) {
        return noise_gain_codes[symbol];
    }
    return coef_tables[id].codes[symbol];
}

int length_of(int id, int symbol) {
    if (id == VLC_EXPONENT) {
        return exponent_lengths[symbol];
    }
    if (id == VLC_NOISE_GAIN) {
        return noise_gain_lengths[symbol];
    }
    return coef_tables[id].lengths[symbol];
}

// Packs codes most significant bit first, the order in which the bit reader takes them. Putting
// code 5 with length 3 into an empty writer gives the byte 0xA0 and bits 3.
class BitWriter {
public:
    void put(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; --i) {
            // A fresh zero byte is added only when the last one is full, so back() is valid and
            // the unused low bits of the final byte stay 0.
            if (bits % 8 == 0) {
                bytes.push_back(0);
            }
            bytes.back() |= uint8_t(((code >> i) & 1) << (7 - bits % 8));
            ++bits;
        }
    }
    std::vector<uint8_t> bytes;
    int bits = 0;
};

TEST(Vlc, EveryCodeSetBuildsToItsEntryCount) {
    for (const CodeSet& set : kCodeSets) {
        TVLC_class vlc(set.id);
        EXPECT_TRUE(vlc.built) << "id " << set.id;
        EXPECT_EQ(vlc.build_result, 0) << "id " << set.id;
        EXPECT_EQ(vlc.code_count, set.code_count) << "id " << set.id;
        EXPECT_EQ(vlc.table_size, set.entries_used) << "id " << set.id;
        // The allocation grows in steps of 512 entries and ends less than one step above the use:
        // 1088 used entries need 1536.
        EXPECT_EQ(vlc.table_allocated % 512, 0) << "id " << set.id;
        EXPECT_GE(vlc.table_allocated, vlc.table_size) << "id " << set.id;
        EXPECT_LT(vlc.table_allocated - vlc.table_size, 512) << "id " << set.id;
    }
}

TEST(Vlc, UnknownIdBuildsNothing) {
    TVLC_class vlc(6);
    EXPECT_FALSE(vlc.built);
    const uint8_t bytes[8] = {};
    TGETBITS_class gb;
    gb.attach(bytes, 32);
    EXPECT_EQ(vlc.decode_symbol(gb), -1);
    // An unbuilt table must take no bits from the reader.
    EXPECT_EQ(gb.position(), 0);
}

// Writes every code of a set back to back and decodes them again, which walks every level of
// the table, including the three-level codes of the longest sets.
TEST(Vlc, DecodesEverySymbolOfEverySetInSequence) {
    for (const CodeSet& set : kCodeSets) {
        TVLC_class vlc(set.id);
        ASSERT_TRUE(vlc.built);
        BitWriter w;
        for (int s = 0; s < set.code_count; ++s) {
            w.put(code_of(set.id, s), length_of(set.id, s));
        }
        // Taken before the padding, so the reader's end is the last code bit and the 4 added bytes
        // are only look-ahead for its loads.
        const int size = w.bits;
        w.bytes.resize(w.bytes.size() + 4, 0);
        TGETBITS_class gb;
        gb.attach(w.bytes.data(), size);
        int expected_position = 0;
        for (int s = 0; s < set.code_count; ++s) {
            // A wrong symbol or length would shift all later codes, so the test stops at the first
            // mismatch.
            ASSERT_EQ(vlc.decode_symbol(gb), s) << "id " << set.id;
            expected_position += length_of(set.id, s);
            ASSERT_EQ(gb.position(), expected_position) << "id " << set.id << " symbol " << s;
        }
        EXPECT_TRUE(gb.ok);
    }
}

TEST(Vlc, SingleZeroBitIsExponentSymbol60) {
    TVLC_class vlc(VLC_EXPONENT);
    // 0x7F starts with a single 0 bit followed by ones, so the position must end at 1 even though
    // the first lookup sees more bits.
    const uint8_t bytes[] = {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    TGETBITS_class gb;
    gb.attach(bytes, 32);
    EXPECT_EQ(vlc.decode_symbol(gb), 60);
    EXPECT_EQ(gb.position(), 1);
}

// A long code cut off by the end of the data: the second-level read returns 255, which must
// not index past a sub-table narrower than 8 bits.
TEST(Vlc, CodeCutAtTheEndStaysInsideItsSubTable) {
    int narrow = 0;
    for (const CodeSet& set : kCodeSets) {
        TVLC_class vlc(set.id);
        for (int s = 0; s < set.code_count; ++s) {
            const int length = length_of(set.id, s);
            // Codes that fit in the first lookup never reach a sub-table.
            if (length <= vlc.table_bits) {
                continue;
            }
            // Keeps the leading table_bits bits of the code, which are the index of its
            // first-level entry.
            const uint32_t prefix = code_of(set.id, s) >> (length - vlc.table_bits);
            // A first-level entry that leads to a sub-table stores the sub-table's index width as
            // a negative length.
            const int sub_bits = -vlc.table[prefix].length;
            ASSERT_GT(sub_bits, 0);
            BitWriter w;
            w.put(prefix, vlc.table_bits);
            w.bytes.resize(8, 0);
            TGETBITS_class gb;
            // With a size of 0 bits, position 0 is not past the end, so the prefix is read
            // normally. That moves the position beyond the end, and the second-level read then
            // fails with 255 and clears ok.
            gb.attach(w.bytes.data(), 0); // the first read starts at the end and succeeds
            const int symbol = vlc.decode_symbol(gb);
            EXPECT_FALSE(gb.ok);
            EXPECT_LE(gb.position(), 0);
            // A sub-table of 7 bits has 128 entries, so index 255 would fall outside it and the
            // result must be -1. From 8 bits up, 255 is a valid index, and whatever entry lies
            // there may give a symbol or -1.
            if (sub_bits < 8) {
                ++narrow;
                EXPECT_EQ(symbol, -1) << "id " << set.id << " symbol " << s;
            } else {
                EXPECT_GE(symbol, -1);
                EXPECT_LT(symbol, set.code_count);
            }
        }
    }
    // Guards against the test passing without having met a narrow sub-table.
    EXPECT_GT(narrow, 0);
}

TEST(Vlc, CoefficientSetsMapSymbolsToRunAndLevel) {
    TVLC_class set0(0);
    ASSERT_TRUE(set0.built);
    ASSERT_EQ(set0.n, 666);
    struct RunLevel {
        int symbol, run, level;
    };
    // Runs count up from 0 within a level, and then the level rises by one. Level 1 covers symbols
    // 2 to 318, which is 317 runs from 0 to 316, so symbol 319 starts level 2 at run 0.
    const RunLevel cases[] = {
        {0, 0, 0},
        {1, 0, 0},
        {2, 0, 1},
        {3, 1, 1},
        {318, 316, 1},
        {319, 0, 2},
        {320, 1, 2},
        // The last symbol ends the list: level 60 has one run.
        {665, 0, 60},
    };
    for (const RunLevel& c : cases) {
        EXPECT_EQ(set0.run_table[c.symbol], c.run) << "symbol " << c.symbol;
        EXPECT_EQ(set0.level_table[c.symbol], c.level) << "symbol " << c.symbol;
    }
    for (int id = 0; id < 6; ++id) {
        TVLC_class vlc(id);
        ASSERT_TRUE(vlc.built);
        EXPECT_EQ(vlc.n, vlc.code_count);
        const WmaCoefTable& t = coef_tables[id];
        // Holds because levels lists the number of runs for each level, starting at level 1. The
        // last symbol therefore has the highest level and that level's last run, one less than its
        // count.
        EXPECT_EQ(vlc.level_table[vlc.n - 1], t.level_count) << "id " << id;
        EXPECT_EQ(vlc.run_table[vlc.n - 1], t.levels[t.level_count - 1] - 1) << "id " << id;
    }
    TVLC_class exponent(VLC_EXPONENT);
    // The exponent set has no run and level lists, so n is 0 and loops bounded by n never touch
    // the null pointer.
    EXPECT_EQ(exponent.run_table, nullptr);
    EXPECT_EQ(exponent.n, 0);
}

// The decoders' tables are built once per process: every call for a code set hands out the
// same table, entry for entry the one a fresh build gives; an id without a code set gives an
// unbuilt table, as the constructor does.
TEST(Vlc, SharedTablesAreBuiltOnceAndAsAFreshBuild) {
    for (int id : {VLC_EXPONENT, VLC_NOISE_GAIN, 0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(id);
        const std::shared_ptr<const TVLC_class> shared = TVLC_class::shared(id);
        ASSERT_TRUE(shared);
        ASSERT_TRUE(shared->built);
        // Compares the pointers, so an equal but separately built table would fail.
        EXPECT_EQ(TVLC_class::shared(id), shared);
        const TVLC_class fresh(id);
        ASSERT_EQ(shared->table_size, fresh.table_size);
        for (int i = 0; i < fresh.table_size; ++i) {
            ASSERT_EQ(shared->table[i].symbol, fresh.table[i].symbol) << i;
            ASSERT_EQ(shared->table[i].length, fresh.table[i].length) << i;
        }
        ASSERT_EQ(shared->n, fresh.n);
        for (int i = 0; i < fresh.n; ++i) {
            ASSERT_EQ(shared->run_table[i], fresh.run_table[i]) << i;
            ASSERT_EQ(shared->level_table[i], fresh.level_table[i]) << i;
        }
    }
    const std::shared_ptr<const TVLC_class> none = TVLC_class::shared(6);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->built);
    // The table for an unknown id is not kept for reuse. The first one is still held here, so the
    // second cannot have the same address by chance.
    EXPECT_NE(TVLC_class::shared(6), none);
}

} // namespace
} // namespace korvel
