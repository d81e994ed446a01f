/*
 * Feeds hand-made payload headers and slices of one byte pattern to a single assembler, and checks
 * after each payload whether an object was completed and which superframes come out. The order is
 * start with a block align, then add for a payload, then next_superframe until it returns false.
 * The expected text shows both the cut lengths and which source bytes arrived.
 */
#include "wma/MediaObjectAssembler.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace korvel {
namespace {

// Below 8 bytes of replicated data the header has no object size, so media_object_size stays 0
// whatever size the caller passes.
AsfPayload piece(uint32_t object, uint32_t offset, uint32_t size, uint32_t length,
                 uint32_t replicated = 8) {
    AsfPayload p;
    p.stream_number = 1;
    p.media_object_number = object;
    p.offset_into_media_object = offset;
    p.replicated_data_length = replicated;
    p.media_object_size = replicated >= 8 ? size : 0;
    p.length = length;
    return p;
}

// Everything handed out, superframe by superframe, as "length:first byte" items.
std::vector<std::string> take(MediaObjectAssembler& a) {
    std::vector<std::string> out;
    const uint8_t* data = nullptr;
    int length = 0;
    const uint8_t* end = nullptr;
    while (a.next_superframe(data, length)) {
        out.push_back(std::to_string(length) + ":" + std::to_string(data[0]));
        end = data + length;
    }
    // Stays null when nothing was handed out, so steps that complete no object skip this check.
    if (end != nullptr) {
        EXPECT_EQ(end[0], 0); // zeroed look-ahead after the object
    }
    return out;
}

TEST(MediaObjectAssembler, RebuildsObjectsAndCutsSuperframes) {
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Values run from 1 to 251 and are never 0, so the zero look-ahead can't be mistaken for
        // data. Offset 100 holds 101 and offset 200 holds 201, which is how "50:201" identifies
        // the third cut of a 250-byte object.
        bytes[i] = uint8_t(i % 251 + 1);
    }
    struct Step {
        AsfPayload payload;
        uint32_t from; // where its bytes start in `bytes`
        bool completes;
        std::vector<std::string> superframes;
    };
    struct Case {
        const char* name;
        int block_align;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"whole objects", 100, {{piece(1, 0, 100, 100), 0, true, {"100:1"}}}},
        {"an object over three packets",
         100,
         {{piece(2, 0, 100, 30), 0, false, {}},
          {piece(2, 30, 100, 50), 30, false, {}},
          {piece(2, 80, 100, 20), 80, true, {"100:1"}}}},
        {"an object of several superframes",
         100,
         {{piece(3, 0, 250, 250), 0, true, {"100:1", "100:101", "50:201"}}}},
        {"no replicated data: the payload is the object",
         100,
         {{piece(4, 0, 0, 60, 0), 0, true, {"60:1"}}}},
        {"a payload beyond its object's size gives the object",
         100,
         {{piece(5, 0, 40, 90), 0, true, {"40:1"}}}},
        {"a lost piece drops the object; the next one starts afresh",
         100,
         {{piece(6, 0, 100, 30), 0, false, {}},
          {piece(6, 50, 100, 50), 50, false, {}},
          {piece(6, 80, 100, 20), 80, false, {}},
          {piece(7, 0, 100, 100), 200, true, {"100:201"}}}},
        {"a piece of another object number drops the object",
         100,
         {{piece(8, 0, 100, 30), 0, false, {}}, {piece(9, 30, 100, 70), 30, false, {}}}},
        {"an object above the limit is skipped",
         100,
         {{piece(10, 0, MediaObjectAssembler::MAX_OBJECT_BYTES + 1, 100), 0, false, {}},
          {piece(10, 100, MediaObjectAssembler::MAX_OBJECT_BYTES + 1, 100), 100, false, {}}}},
        {"no block align: whole objects", 0, {{piece(11, 0, 250, 250), 0, true, {"250:1"}}}},
    };
    // One assembler serves all the cases, some of which end with an object unfinished, so start
    // must leave nothing behind for the next case.
    MediaObjectAssembler a;
    ASSERT_TRUE(a.ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.start(c.block_align);
        for (const Step& s : c.steps) {
            EXPECT_EQ(a.add(s.payload, bytes.data() + s.from), s.completes);
            // Draining after each step also proves that an incomplete object hands out nothing.
            EXPECT_EQ(take(a), s.superframes);
        }
    }
}

} // namespace
} // namespace korvel
