#pragma once
// The audio of a stream that interleaves metadata ("icy-metaint: N" in its reply): N audio bytes,
// a length byte L, 16·L bytes of metadata text ("StreamTitle='...';StreamUrl='...';", padded with
// zeros), N audio bytes, and so on. The blocks are cut out as bytes arrive, in any chunking, so
// that nothing after the receive sees them; each block's title is kept for the owner.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// Servers send 8192 or 16000; a larger interval than this is not a stream we can trust.
inline constexpr int kMaxIcyMetaint = 1 << 20;
inline constexpr int kMaxIcyBlockBytes = 255 * 16;

class IcyDeinterleaver {
public:
    // metaint: 1 .. kMaxIcyMetaint.
    explicit IcyDeinterleaver(int metaint);

    // Cuts the metadata out of n received bytes in place: the audio bytes move to the start of
    // `bytes`; returns their count.
    int Strip(uint8_t* bytes, int n);
    // The titles of the blocks completed since the last call, in order (a block without a
    // StreamTitle gives none; an empty title is a title).
    std::vector<std::string> TakeTitles();

private:
    void EndBlock();

    int metaint_;
    int audioLeft_;     // audio bytes before the next length byte
    int blockLeft_ = 0; // metadata bytes of the current block still to come
    int blockSize_ = 0;
    std::array<char, kMaxIcyBlockBytes> block_{};
    std::vector<std::string> titles_;
};

// The value of StreamTitle in one block's text: up to the first "';" after "StreamTitle='", or
// to the end of the text without it (zero padding and a closing quote dropped). Text that is not
// UTF-8 is read as Latin-1; control characters become spaces, so a title is one line of text.
std::optional<std::string> StreamTitleOf(std::string_view block);

// The reply's "icy-metaint": nothing when absent; 0 when it is not a number from 1 to
// kMaxIcyMetaint (such a stream cannot be cut apart).
std::optional<int> IcyMetaintOf(std::string_view header);

} // namespace korvel
