/*
 * Runs tables of accepted and rejected texts through the strict number conversions. Each text goes
 * both to the form that throws a ConversionError and to the Def form that returns the caller's
 * default, so the two must agree on what counts as a number. In the accepting tests the default
 * (99 or 7.0) equals no expected value, so a default returned by mistake shows.
 */
#include "app/Conversion.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(StrictConversion, StrToIntAcceptsSignedDecimalWithBlanks) {
    // The lowest int is spelled -2147483647 - 1 because 2147483648 does not fit a 32-bit int, so
    // negating it would not give an int.
    const struct {
        const char* text;
        int value;
    } cases[] = {{"0", 0},
                 {"17", 17},
                 {"-5", -5},
                 {"+8", 8},
                 {"  42 ", 42},
                 {"007", 7},
                 {"-0", 0},
                 {"2147483647", 2147483647},
                 {"-2147483648", -2147483647 - 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(StrToInt(QString::fromUtf8(c.text)), c.value) << c.text;
        EXPECT_EQ(StrToIntDef(QString::fromUtf8(c.text), 99), c.value) << c.text;
    }
}

TEST(StrictConversion, StrToIntRejectsWhatIsNotADecimalInteger) {
    // The two ten-digit numbers lie one past either end of int; the full-width １ is a digit to
    // Unicode but not here.
    const char* const cases[] = {"",  "   ", "abc", "1.5",        "1e3",         "0x10", "$10", "-",
                                 "+", "+-1", "1 2", "2147483648", "-2147483649", "１",   "12a"};
    for (const char* text : cases) {
        const QString t = QString::fromUtf8(text);
        try {
            StrToInt(t);
            ADD_FAILURE() << "accepted " << text;
        } catch (const ConversionError& e) {
            // Text and message carry the input untrimmed, blanks included.
            EXPECT_EQ(e.Text(), t);
            EXPECT_EQ(e.Message(), QStringLiteral("'%1' is not a valid integer value").arg(t));
        }
        EXPECT_EQ(StrToIntDef(t, -1), -1) << text;
    }
}

TEST(StrictConversion, StrToFloatAcceptsDecimalNumbers) {
    const struct {
        const char* text;
        double value;
    } cases[] = {{"0.", 0.0},        {"0.707", 0.707}, {".5", 0.5},
                 {"-1000", -1000.0}, {"+2.5", 2.5},    {" 1e3 ", 1000.0},
                 {"1.5E-2", 0.015},  {"-0.0", 0.0},    {"44100", 44100.0}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(StrToFloat(QString::fromUtf8(c.text)), c.value) << c.text;
        EXPECT_DOUBLE_EQ(StrToFloatDef(QString::fromUtf8(c.text), 7.0), c.value) << c.text;
    }
}

TEST(StrictConversion, StrToFloatRejectsWhatIsNotADecimalNumber) {
    // 1e400 is beyond a double's range (about 1.8e308); inf, nan and 0x1p3 are spellings that C's
    // strtod takes.
    const char* const cases[] = {"",    ".",   "-",     "x",     "1,5",   "1e", "1e+",
                                 "inf", "nan", "0x1p3", "1.2.3", "1e400", "- 1"};
    for (const char* text : cases) {
        const QString t = QString::fromUtf8(text);
        try {
            StrToFloat(t);
            ADD_FAILURE() << "accepted " << text;
        } catch (const ConversionError& e) {
            EXPECT_EQ(e.Text(), t);
            EXPECT_EQ(e.Message(),
                      QStringLiteral("'%1' is not a valid floating point value").arg(t));
        }
        EXPECT_DOUBLE_EQ(StrToFloatDef(t, 1000.0), 1000.0) << text;
    }
}

} // namespace
} // namespace korvel
