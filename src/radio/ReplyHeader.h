#pragma once
// What a server's reply header says, read from its text (the lines before the blank line).

#include <optional>
#include <string>
#include <string_view>

namespace korvel {

// The status code of the first line ("HTTP/1.1 302 Found", "ICY 200 OK"), else nothing.
std::optional<int> StatusCodeOf(std::string_view header);
// The value of the first field of that name (letter case aside), blanks around it removed.
std::optional<std::string> HeaderField(std::string_view header, std::string_view name);

} // namespace korvel
