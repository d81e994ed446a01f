#pragma once

#include "common/LogSink.h"
#include "common/RealText.h"

namespace korvel {

// Receives one log entry (the window appends it to Memo1): the common sink under the name the
// equalizer's interface uses.
using EqLog = LogSink;

} // namespace korvel
