#pragma once
#include <string>

namespace korvel {

// A real as the log and the settings file write it: the general format with up to 15
// significant digits and "." as separator, whatever the process locale.
std::string FormatReal(double value);

// Fixed notation with a sign ("+1.5", "-0.3"), whatever the process locale.
std::string FormatSignedFixed(double value, int decimals);

} // namespace korvel
