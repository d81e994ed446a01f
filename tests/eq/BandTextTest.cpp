/*
 * Checks FormatFixed against a table: the expected text is that of a value rounded to the
 * significant digits, then shown with a fixed count of decimals, zeros filling what the rounding
 * dropped.
 */
#include "eq/BandText.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(BandText, FixedNotationWithLimitedSignificantDigits) {
    const struct {
        double value;
        // With 10 significant digits and 9 decimals 123456789.123 becomes 123456789.1 and eight
        // zeros follow; a value that rounds to nothing shows no minus sign.
        int significant, decimals;
        const char* text;
    } cases[] = {
        {0.707, 7, 2, "0.71"},
        {0.707000017166138, 7, 2, "0.71"},
        {1000.0, 7, 0, "1000"},
        {999.6, 7, 0, "1000"},
        {-3.456, 7, 2, "-3.46"},
        {0.0, 7, 2, "0.00"},
        {0.0046039, 10, 9, "0.004603900"},
        {-1.79907166957855, 10, 9, "-1.799071670"},
        {-12.3456789012, 10, 9, "-12.345678900"}, // the eleventh digit shows as 0
        {123456789.123, 10, 9, "123456789.100000000"},
        {-0.0, 10, 9, "0.000000000"},
        {-1e-12, 10, 9, "0.000000000"},
        {1.0, 10, 9, "1.000000000"},
        {999.96, 7, 0, "1000"},
        {9999999.6, 7, 2, "10000000.00"}, // the rounding carries into a new digit
        {6e-10, 10, 9, "0.000000001"},
        {-0.000123456789012, 10, 9, "-0.000123457"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFixed(c.value, c.significant, c.decimals), c.text) << c.value;
    }
}

} // namespace
} // namespace korvel
