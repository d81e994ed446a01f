#pragma once
#include <string>

namespace korvel {

// Whether both names reach one existing file (through symlinks or hard links alike): the same
// device and inode.
bool SameFile(const std::string& a, const std::string& b);

} // namespace korvel
