#pragma once
#include "common/RealText.h"

#include <cstdint>
#include <string>

namespace korvel {

// A four-byte chunk id as readable text; bytes that are not printable show as '.'.
std::string ChunkIdText(const char id[4]);

// The transport's position, "m : s", of `bytes` of PCM at `bytesPerSecond` (none when that is
// not positive).
std::string PositionText(int64_t bytes, int64_t bytesPerSecond);

} // namespace korvel
