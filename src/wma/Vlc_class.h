#pragma once

#include "Getbits_class.h"

#include <cstdint>
#include <memory>

namespace korvel {

// Ids of the two code sets that are not coefficient sets (0..5).
constexpr int VLC_EXPONENT = -11;
constexpr int VLC_NOISE_GAIN = -12;

// length > 0: a complete code of that many bits (within this level) for symbol;
// length 0, symbol -1: no code starts here; length < 0: a sub-table of -length index bits
// starts at entry index symbol.
struct VlcEntry {
    int16_t symbol;
    int16_t length;
};

// Multi-level lookup table for one variable-length code set, built at construction.
class TVLC_class {
public:
    explicit TVLC_class(int table_id);
    TVLC_class(const TVLC_class&) = delete;
    TVLC_class& operator=(const TVLC_class&) = delete;

    // The table of a code set, built once per process and shared by every decoder: a built
    // table never changes and decode_symbol only reads it, so threads may share it. Null when it
    // could not be allocated; a table whose build failed is built again by the next call.
    static std::shared_ptr<const TVLC_class> shared(int table_id);

    // Symbol (>= 0) of the next code, leaving the reader just after it; -1 when the bits start no
    // code.
    int decode_symbol(TGETBITS_class& reader) const;

    bool built = false;
    int table_bits = 9;
    int table_id;
    int table_size = 0;      // entries used
    int table_allocated = 0; // entries allocated
    int code_count = 0;
    int build_result = 0; // start index of the top level (0), -99 not prefix-free, -1 failed
    std::unique_ptr<VlcEntry[]> table;
    // Coefficient sets only: run and level of each symbol (n of them).
    int n = 0;
    std::unique_ptr<uint16_t[]> run_table;
    std::unique_ptr<uint16_t[]> level_table;

private:
    int build_table(int bits, uint32_t prefix, int prefix_length);
    bool reserve(int count);
    bool build_run_level(const uint16_t* levels, int level_count);
    void release();

    // The code set the table is built from.
    const uint32_t* codes32 = nullptr;
    const uint16_t* codes16 = nullptr;
    const uint8_t* lengths = nullptr;

    uint32_t code(int i) const { return codes32 ? codes32[i] : codes16[i]; }
};

inline int TVLC_class::decode_symbol(TGETBITS_class& reader) const {
    if (!built) {
        return -1;
    }
    const int start = reader.position();
    VlcEntry e = table[reader.read_bits(table_bits)];
    int passed = 0; // widths of the levels passed through
    int width = table_bits;
    for (int level = 1; level < 3 && e.length < 0; ++level) {
        passed += width;
        width = -e.length;
        const uint32_t index = reader.read_bits(width);
        // A read past the end yields 255, which can lie beyond a narrow sub-table.
        e = (index >> width) ? VlcEntry{-1, 0} : table[e.symbol + int(index)];
    }
    reader.rewind(reader.position() - start);
    reader.skip(passed + e.length);
    return e.symbol;
}

} // namespace korvel
