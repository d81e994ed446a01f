/*
 * Copies payload pieces into one buffer until an object's stated size is reached, then cuts the
 * object into superframes. add clears open_ when the last piece arrives, and next_superframe gives
 * nothing while it is set. Dropping an object zeroes filled_, so no part of it is handed out.
 */
#include "MediaObjectAssembler.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace korvel {

MediaObjectAssembler::MediaObjectAssembler()
    : buffer_(new (std::nothrow) uint8_t[MAX_OBJECT_BYTES + SPARE_BYTES]) {}

void MediaObjectAssembler::start(int block_align) {
    block_align_ = std::max(block_align, 0);
    open_ = false;
    size_ = 0;
    filled_ = 0;
    handed_out_ = 0;
}

bool MediaObjectAssembler::add(const AsfPayload& payload, const uint8_t* data) {
    if (!buffer_) {
        return false;
    }
    // Offset 0 begins a new object and discards any unfinished one.
    if (payload.offset_into_media_object == 0) {
        // Without replicated data the payload is the whole object.
        const uint32_t size =
            payload.replicated_data_length >= 8 ? payload.media_object_size : payload.length;
        // An empty or oversized object stays closed, so its later pieces are refused too.
        open_ = size > 0 && size <= uint32_t(MAX_OBJECT_BYTES);
        number_ = payload.media_object_number;
        size_ = size;
        filled_ = 0;
        handed_out_ = 0;
    } else if (!open_ || payload.media_object_number != number_ ||
               payload.offset_into_media_object != filled_) {
        open_ = false;
        filled_ = 0;
        handed_out_ = 0;
        return false;
    }
    if (!open_) {
        return false;
    }
    // A payload running beyond its object's stated size gives only what the object holds.
    const uint32_t n = std::min(payload.length, size_ - filled_);
    std::memcpy(buffer_.get() + filled_, data, n);
    filled_ += n;
    if (filled_ < size_) {
        return false;
    }
    open_ = false;
    std::memset(buffer_.get() + size_, 0, SPARE_BYTES);
    return true;
}

bool MediaObjectAssembler::next_superframe(const uint8_t*& data, int& length) {
    if (open_ || handed_out_ >= filled_) {
        return false;
    }
    const uint32_t left = filled_ - handed_out_;
    // With block_align 1000, a 2500-byte object is cut into 1000, 1000 and 500 bytes.
    const uint32_t n = block_align_ > 0 ? std::min(left, uint32_t(block_align_)) : left;
    data = buffer_.get() + handed_out_;
    length = int(n);
    handed_out_ += n;
    return true;
}

} // namespace korvel
