#pragma once

#include "common/RealText.h"

#include <functional>
#include <string>

namespace korvel {

// Receives one log entry (the window appends it to Memo1).
using EqLog = std::function<void(const std::string&)>;

} // namespace korvel
