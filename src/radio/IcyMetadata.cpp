/*
 * Splits received bytes into audio and metadata blocks and turns the blocks into titles. Strip()
 * is a state machine whose counters live on between calls, so a chunk may end inside the audio,
 * right before a length byte or inside a block. A finished block passes through EndBlock() and
 * StreamTitleOf() into titles_, where it waits for TakeTitles(). IcyMetaintOf() gets the interval
 * from the reply's header.
 */
#include "radio/IcyMetadata.h"

#include "radio/ReplyHeader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace korvel {

IcyDeinterleaver::IcyDeinterleaver(int metaint)
    : metaint_(std::clamp(metaint, 1, kMaxIcyMetaint)), audioLeft_(metaint_) {}

// With metaint_ 4, the 25 bytes of 4 audio, a length byte 1, 16 of metadata and 4 audio return 8:
// the second audio run moves from offset 21 to offset 4.
int IcyDeinterleaver::Strip(uint8_t* bytes, int n) {
    int in = 0;
    int out = 0;
    while (in < n) {
        if (blockLeft_ > 0) {
            const int take = std::min(blockLeft_, n - in);
            std::memcpy(block_.data() + blockSize_, bytes + in, size_t(take));
            blockSize_ += take;
            blockLeft_ -= take;
            in += take;
            if (blockLeft_ == 0) {
                EndBlock();
            }
        } else if (audioLeft_ > 0) {
            const int take = std::min(audioLeft_, n - in);
            // Source and target may overlap, so memmove is needed; out never passes in, so no
            // unread byte is overwritten.
            std::memmove(bytes + out, bytes + in, size_t(take));
            out += take;
            in += take;
            audioLeft_ -= take;
        } else {
            // The length byte; a zero-length block (no new metadata) is the usual case.
            blockLeft_ = 16 * bytes[in++];
            blockSize_ = 0;
            // Set before the block is read: blockLeft_ is tested first, so the next audio run
            // starts only once the block is complete.
            audioLeft_ = metaint_;
        }
    }
    return out;
}

void IcyDeinterleaver::EndBlock() {
    if (auto title = StreamTitleOf({block_.data(), size_t(blockSize_)})) {
        titles_.push_back(std::move(*title));
    }
}

std::vector<std::string> IcyDeinterleaver::TakeTitles() {
    return std::exchange(titles_, {});
}

namespace {

// The length of the UTF-8 sequence at text[i], or 0 when none starts there.
size_t Utf8SequenceAt(std::string_view text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    // Bounds of the second byte only; later bytes take 0x80 to 0xBF. The lead byte narrows them:
    // E0 80 80 fails because E0 needs at least A0 next.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c < 0x80) {
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = c == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid.
    if (i + length > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8SequenceAt(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string Latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // 0xE9 becomes C3 A9: its top two bits go into the first byte, its low six into the
            // second.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

std::optional<std::string> StreamTitleOf(std::string_view block) {
    constexpr std::string_view kKey = "StreamTitle='";
    const size_t key = block.find(kKey);
    if (key == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view value = block.substr(key + kKey.size());
    // Ending at the quote and semicolon together keeps an apostrophe inside a title, as in "Don't
    // Stop".
    if (const size_t end = value.find("';"); end != std::string_view::npos) {
        value = value.substr(0, end);
    } else {
        value = value.substr(0, value.find('\0'));
        if (!value.empty() && value.back() == '\'') {
            value.remove_suffix(1);
        }
    }
    std::string title = IsUtf8(value) ? std::string(value) : Latin1ToUtf8(value);
    for (char& c : title) {
        // Latin-1's C1 controls come out of the conversion as two bytes and stay: they draw
        // nothing and break no line.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = ' ';
        }
    }
    return title;
}

std::optional<int> IcyMetaintOf(std::string_view header) {
    const std::optional<std::string> text = HeaderField(header, "icy-metaint");
    if (!text) {
        return std::nullopt;
    }
    // Seven digits hold kMaxIcyMetaint (1048576) and keep std::stoi within int, so it cannot throw
    // here.
    if (text->empty() || text->size() > 7 ||
        !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    const int value = std::stoi(*text);
    return value <= kMaxIcyMetaint ? value : 0;
}

} // namespace korvel
