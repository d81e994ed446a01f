#pragma once

#include "Asf_read2.h"

#include <cstdint>
#include <memory>

namespace korvel {

// Rebuilds the audio stream's media objects from packet payloads, whole or in pieces spread
// over packets, and hands each completed object out as superframes of block_align bytes.
// A piece that does not continue the open object where it left off (a lost packet) drops that
// object; an object larger than MAX_OBJECT_BYTES is skipped.
class MediaObjectAssembler {
public:
    static constexpr int MAX_OBJECT_BYTES = 1 << 18;
    // Zeroed bytes after each object, for the bit reader's look-ahead.
    static constexpr int SPARE_BYTES = 16;

    MediaObjectAssembler();

    // Forgets any object; superframes are cut block_align bytes long (0: whole objects).
    void start(int block_align);

    // Adds one payload (its bytes at data). Returns true when it completed an object, whose
    // superframes next_superframe then hands out; until they are all taken, add must not be
    // called.
    bool add(const AsfPayload& payload, const uint8_t* data);

    // The completed object's next superframe; false when none is left.
    bool next_superframe(const uint8_t*& data, int& length);

    bool ok() const { return buffer_ != nullptr; }

private:
    std::unique_ptr<uint8_t[]> buffer_;
    int block_align_ = 0;
    bool open_ = false;
    uint32_t number_ = 0;
    uint32_t size_ = 0;
    uint32_t filled_ = 0;
    uint32_t handed_out_ = 0; // of a completed object; equals size_ when nothing is left
};

} // namespace korvel
