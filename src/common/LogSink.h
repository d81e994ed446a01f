#pragma once
// Where a part writes its log lines: the window's log box, korvel-convert's output or a test's
// list. Every library takes its sink from its caller and writes nowhere else.

#include <functional>
#include <string>

namespace korvel {

using LogSink = std::function<void(const std::string& line)>;

} // namespace korvel
