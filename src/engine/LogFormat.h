#pragma once
#include "common/RealText.h"

#include <string>

namespace korvel {

// A four-byte chunk id as readable text; bytes that are not printable show as '.'.
std::string ChunkIdText(const char id[4]);

} // namespace korvel
