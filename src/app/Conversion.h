#pragma once
// Strict text-to-number conversions for the event handlers. A text that is not a number throws
// ConversionError; RunHandler (Handler.h) turns that into the standard error box.

#include <QString>
#include <stdexcept>

namespace korvel {

class ConversionError : public std::runtime_error {
public:
    ConversionError(const QString& text, const QString& message);

    // The text that failed to convert, as given.
    const QString& Text() const { return text_; }
    // "'abc' is not a valid integer value"
    const QString& Message() const { return message_; }

private:
    QString text_;
    QString message_;
};

// The conversion error of a box, with the box's name (its label).
class BoxConversionError : public ConversionError {
public:
    BoxConversionError(const ConversionError& error, const QString& box);
    const QString& Box() const { return box_; }

private:
    QString box_;
};

// Decimal 32-bit integer with an optional sign; surrounding blanks are ignored.
int StrToInt(const QString& text);
// Decimal number with "." as separator and an optional exponent ("0.", ".5", "-1e3");
// surrounding blanks are ignored.
double StrToFloat(const QString& text);

// The same parses with a fall-back value instead of the error.
int StrToIntDef(const QString& text, int fallback);
double StrToFloatDef(const QString& text, double fallback);

} // namespace korvel
