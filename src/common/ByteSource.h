#pragma once
// Where a parser takes its input from: a callback that copies up to `maxBytes` bytes into
// `buffer` and returns how many it gave, 0 at the end. A file, a stream's hand-over buffers and
// a span in memory all look alike through it.

#include <cstdint>
#include <functional>
#include <span>

namespace korvel {

using ByteSource = std::function<int(uint8_t* buffer, int maxBytes)>;

// The compressed-input buffer every source reads into: one read of an MP3 fill, one take of a
// stream's hand-over buffers, the window of the WMA packet feed.
inline constexpr int INPUT_BUFFER_SIZE = 16384;

// Gives the bytes of `bytes` front to back; they must outlive the source.
ByteSource SpanSource(std::span<const uint8_t> bytes);

} // namespace korvel
