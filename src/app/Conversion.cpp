/*
 * Parses integers and decimal numbers strictly. The trimmed text is first checked against a
 * hand-written grammar, then std::from_chars computes the value and detects one that does not fit.
 * Both parsers report failure as an empty optional. StrToInt and StrToFloat turn that into a
 * ConversionError carrying the untrimmed text, while the Def variants put the fallback in its
 * place.
 */
#include "Conversion.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace korvel {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The digits after an optional sign, or nothing when the text is not [+-]digits.
std::optional<std::string> IntegerDigits(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        return std::nullopt;
    }
    std::string s = t.toStdString();
    size_t start = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    if (start == s.size()) {
        return std::nullopt;
    }
    // The string is UTF-8 here, so a full-width digit such as １ arrives as bytes outside '0'..'9'
    // and is rejected.
    for (size_t i = start; i < s.size(); ++i) {
        if (!IsDigit(s[i])) {
            return std::nullopt;
        }
    }
    // std::from_chars accepts a leading minus but no plus: "+12" becomes "12", "-12" stays as it
    // is.
    if (s[0] == '+') {
        s.erase(0, 1);
    }
    return s;
}

std::optional<int> ParseInt(const QString& text) {
    const auto digits = IntegerDigits(text);
    if (!digits) {
        return std::nullopt;
    }
    int value = 0;
    const char* end = digits->data() + digits->size();
    const auto [ptr, ec] = std::from_chars(digits->data(), end, value);
    // Out of range is a failure, not a clamp: "2147483648" passes the digit check, but from_chars
    // reports result_out_of_range.
    if (ec != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

// [+-] (digits [. digits] | . digits) [(e|E) [+-] digits]
bool IsDecimalNumber(const std::string& s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    size_t mantissaDigits = 0;
    while (i < s.size() && IsDigit(s[i])) {
        ++i;
        ++mantissaDigits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) {
            ++i;
            ++mantissaDigits;
        }
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "+" do not.
    if (mantissaDigits == 0) {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        size_t exponentDigits = 0;
        while (i < s.size() && IsDigit(s[i])) {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0) {
            return false;
        }
    }
    return i == s.size();
}

std::optional<double> ParseFloat(const QString& text) {
    std::string s = text.trimmed().toStdString();
    // This check also keeps out "inf" and "nan", which from_chars would accept, and it guarantees
    // that s[0] exists below.
    if (!IsDecimalNumber(s)) {
        return std::nullopt;
    }
    // from_chars takes no "+" and is independent of the C locale's decimal separator.
    if (s[0] == '+') {
        s.erase(0, 1);
    }
    double value = 0;
    const char* end = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(s.data(), end, value);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

ConversionError::ConversionError(const QString& text, const QString& message)
    : std::runtime_error(message.toStdString()), text_(text), message_(message) {}

// Copies the text and message of the original error unchanged and only adds the box.
BoxConversionError::BoxConversionError(const ConversionError& error, const QString& box)
    : ConversionError(error), box_(box) {}

int StrToInt(const QString& text) {
    if (const auto value = ParseInt(text)) {
        return *value;
    }
    throw ConversionError(text, QStringLiteral("'%1' is not a valid integer value").arg(text));
}

double StrToFloat(const QString& text) {
    if (const auto value = ParseFloat(text)) {
        return *value;
    }
    throw ConversionError(text,
                          QStringLiteral("'%1' is not a valid floating point value").arg(text));
}

// The fallback also replaces a number that is too large for an int, not just malformed text.
int StrToIntDef(const QString& text, int fallback) {
    return ParseInt(text).value_or(fallback);
}

double StrToFloatDef(const QString& text, double fallback) {
    return ParseFloat(text).value_or(fallback);
}

} // namespace korvel
