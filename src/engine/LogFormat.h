#pragma once
#include <string>

namespace korvel {

// Reals in the log: general format, up to 15 significant digits.
std::string FormatReal(double value);

// A four-byte chunk id as readable text; bytes that are not printable show as '.'.
std::string ChunkIdText(const char id[4]);

} // namespace korvel
