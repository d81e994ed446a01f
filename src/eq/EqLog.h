#pragma once

#include <functional>
#include <string>

namespace korvel {

// Receives one log entry (the window appends it to Memo1).
using EqLog = std::function<void(const std::string&)>;

// A real in the general format with up to 15 significant digits.
std::string FormatReal(double value);

} // namespace korvel
