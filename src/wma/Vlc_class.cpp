#include "Vlc_class.h"

#include "Wma_tables.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace korvel {

namespace {
// One growth step must cover a whole request; the largest is the 9-bit top level, 1 << 9 = 512
// entries.
constexpr int kGrowStep = 512;
constexpr int kNotPrefixFree = -99;
constexpr int kFailed = -1;
} // namespace

TVLC_class::TVLC_class(int id) : table_id(id) {
    const uint16_t* levels = nullptr;
    int level_count = 0;
    if (id == VLC_EXPONENT) {
        codes32 = exponent_codes;
        lengths = exponent_lengths;
        code_count = 121;
    } else if (id == VLC_NOISE_GAIN) {
        codes16 = noise_gain_codes;
        lengths = noise_gain_lengths;
        code_count = 37;
    } else if (id >= 0 && id < 6) {
        const WmaCoefTable& set = coef_tables[id];
        codes32 = set.codes;
        lengths = set.lengths;
        code_count = set.count;
        levels = set.levels;
        level_count = set.level_count;
    } else {
        build_result = kFailed;
        return;
    }
    build_result = build_table(table_bits, 0, 0);
    built = build_result >= 0;
    if (built && levels) {
        built = build_run_level(levels, level_count);
    }
    if (!built) {
        release();
    }
}

std::shared_ptr<const TVLC_class> TVLC_class::shared(int id) {
    // Slots for the coefficient sets 0..5, the exponent code and the noise gain code.
    const int slot = id >= 0 && id < 6      ? id
                     : id == VLC_EXPONENT   ? 6
                     : id == VLC_NOISE_GAIN ? 7
                                            : -1;
    if (slot < 0) {
        return std::shared_ptr<const TVLC_class>(new (std::nothrow) TVLC_class(id));
    }
    static std::mutex mutex;
    static std::shared_ptr<const TVLC_class> tables[8];
    const std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<const TVLC_class>& table = tables[slot];
    if (!table || !table->built) {
        table.reset(new (std::nothrow) TVLC_class(id));
    }
    return table;
}

void TVLC_class::release() {
    table.reset();
    run_table.reset();
    level_table.reset();
    table_size = 0;
    table_allocated = 0;
    n = 0;
}

bool TVLC_class::reserve(int count) {
    if (table_size + count > table_allocated) {
        const int grown = table_allocated + kGrowStep;
        std::unique_ptr<VlcEntry[]> block(new (std::nothrow) VlcEntry[grown]);
        if (!block) {
            return false;
        }
        if (table_size > 0) {
            std::memcpy(block.get(), table.get(), sizeof(VlcEntry) * table_size);
        }
        table = std::move(block);
        table_allocated = grown;
    }
    for (int i = 0; i < count; ++i) {
        table[table_size + i] = {-1, 0};
    }
    table_size += count;
    return true;
}

int TVLC_class::build_table(int bits, uint32_t prefix, int prefix_length) {
    const int count = 1 << bits;
    const int start = table_size;
    if (!reserve(count)) {
        return kFailed;
    }
    const uint32_t mask = uint32_t(count - 1);
    for (int i = 0; i < code_count; ++i) {
        const int n_bits = lengths[i];
        const int rest = n_bits - prefix_length;
        if (n_bits <= 0 || rest <= 0) {
            continue;
        }
        const uint32_t c = code(i);
        // Only codes that start with this table's prefix belong here. The 64-bit shift stays
        // defined when rest is 32.
        if ((uint64_t(c) >> rest) != prefix) {
            continue;
        }
        if (rest <= bits) {
            // A short code owns every index that begins with it: with bits 9, the 3-bit code 101
            // fills the 64 entries 320 to 383.
            const int first = int((c << (bits - rest)) & mask);
            const int fill = 1 << (bits - rest);
            for (int k = 0; k < fill; ++k) {
                VlcEntry& e = table[start + first + k];
                if (e.length != 0) {
                    return kNotPrefixFree;
                }
                e.symbol = int16_t(i);
                e.length = int16_t(rest);
            }
        } else {
            VlcEntry& e = table[start + int((c >> (rest - bits)) & mask)];
            // Keeps the longest remainder among the codes sharing this entry: 11-bit and 13-bit
            // codes at the 9-bit top level leave 2 and 4, so length becomes -4.
            e.length = int16_t(-std::max(-int(e.length), rest - bits));
        }
    }
    for (int k = 0; k < count; ++k) {
        int sub_bits = -table[start + k].length;
        if (sub_bits <= 0) {
            continue;
        }
        if (sub_bits > bits) {
            sub_bits = bits;
            table[start + k].length = int16_t(-bits);
        }
        const int sub = build_table(sub_bits, (prefix << bits) | uint32_t(k), prefix_length + bits);
        if (sub < 0) {
            return kFailed;
        }
        // The recursive call may have replaced the array, so the entry is looked up again by
        // index.
        table[start + k].symbol = int16_t(sub);
    }
    return start;
}

bool TVLC_class::build_run_level(const uint16_t* levels, int level_count) {
    n = code_count;
    run_table.reset(new (std::nothrow) uint16_t[n]);
    level_table.reset(new (std::nothrow) uint16_t[n]);
    if (!run_table || !level_table) {
        return false;
    }
    run_table[0] = run_table[1] = 0;
    level_table[0] = level_table[1] = 0;
    int symbol = 2;
    for (int level = 1; level <= level_count; ++level) {
        // Counts of 3 and 2 in levels give symbols 2 to 4 level 1 with runs 0 to 2, then symbols 5
        // and 6 level 2 with runs 0 and 1.
        for (int run = 0; run < levels[level - 1] && symbol < n; ++run, ++symbol) {
            run_table[symbol] = uint16_t(run);
            level_table[symbol] = uint16_t(level);
        }
    }
    return symbol == n;
}

} // namespace korvel
