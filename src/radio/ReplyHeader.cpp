/*
 * Picks the status code and single fields out of a reply header held as text. StatusCodeOf looks
 * at the first line alone and HeaderField at the lines after it; neither keeps state, so they can
 * be called in any order. Both answer nothing when the text lacks what is asked for.
 */
#include "radio/ReplyHeader.h"

#include "radio/AsciiText.h"

#include <algorithm>
#include <cctype>

namespace korvel {

namespace {

bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

std::optional<int> StatusCodeOf(std::string_view header) {
    const std::string_view first = header.substr(0, header.find('\n'));
    const size_t space = first.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view version = first.substr(0, space);
    if (version != "ICY" && version.rfind("HTTP/", 0) != 0) {
        return std::nullopt;
    }
    const std::string_view code = first.substr(space + 1, 3);
    if (code.size() != 3 ||
        !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // The digits must end at a blank, a line end or the end of the text: "HTTP/1.1 2000" gives
    // nothing, while "HTTP/1.1 302 Found" gives 3 * 100 + 0 * 10 + 2 = 302.
    if (first.size() > space + 4 && first[space + 4] != ' ' && first[space + 4] != '\r') {
        return std::nullopt;
    }
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

std::optional<std::string> HeaderField(std::string_view header, std::string_view name) {
    size_t line = header.find('\n'); // after the status line
    while (line != std::string_view::npos && line < header.size()) {
        const size_t start = line + 1;
        line = header.find('\n', start);
        const std::string_view text = header.substr(
            start, line == std::string_view::npos ? std::string_view::npos : line - start);
        const size_t colon = text.find(':');
        if (colon != std::string_view::npos && SameLetters(Trimmed(text.substr(0, colon)), name)) {
            // The first colon alone splits the line, so a value keeps its own colons. The result
            // is a copy and outlives the header's buffer.
            return std::string(Trimmed(text.substr(colon + 1)));
        }
    }
    return std::nullopt;
}

} // namespace korvel
