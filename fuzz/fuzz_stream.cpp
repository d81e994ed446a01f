// A server's reply of arbitrary bytes in arbitrary reads: the header phase, the frame search and
// the hand-over buffers, with playback draining between reads, and optionally a reconnect
// halfway whose new reply goes on into the same buffers.
#include "radio/StreamReceiver.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Past a header no longer than the input, enough body to fill irBuf0 (PLAY), all of irBuf1 and
// the start of irBuf0 again, and to run ahead of a playback that takes nothing.
constexpr size_t kRepeatedBody = 2 * size_t(korvel::size_irBuf0) + korvel::BODY_READ_SIZE;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvel;
    if (size < 3) {
        return 0;
    }
    // Read sizes cycle through the first byte's low nibble choices; the second byte says how
    // often playback takes a block, whether the connection is resumed and whether the reply goes
    // on.
    const uint8_t plan = data[0];
    const int drainEvery = data[1] % 8;
    bool resume = (data[1] & 0x40) != 0;
    const bool repeat = (data[1] & 0x80) != 0;
    data += 2;
    size -= 2;
    const int sizes[4] = {1 + (plan & 3), 1 + (plan >> 2 & 15) * 97, 2048, 32768};

    // With the second byte's top bit the bytes repeat, laid out once so that every read is one
    // copy.
    const uint8_t* reply = data;
    const size_t total = repeat ? size + kRepeatedBody : size;
    static std::vector<uint8_t> repeated;
    if (repeat) {
        repeated.resize(std::max(repeated.size(), total));
        std::memcpy(repeated.data(), data, size);
        for (size_t len = size; len < total; len *= 2) {
            std::memcpy(repeated.data() + len, repeated.data(), std::min(len, total - len));
        }
        reply = repeated.data();
    }

    StreamReceiver receiver;
    receiver.Connect(false, {});
    size_t pos = 0;
    size_t reads = 0;
    uint8_t input[INPUT_BUFFER_SIZE];
    for (;;) {
        if (resume && receiver.HasStreamData() && pos >= total / 2) {
            resume = false;
            const int32_t received = receiver.StreamReceived();
            receiver.Resume();
            if (receiver.StreamReceived() != received || !receiver.WantsData()) {
                __builtin_trap();
            }
        }
        if (pos >= total || !receiver.WantsData()) {
            break;
        }
        const int want = sizes[(reads + (plan >> 6)) % 4];
        const StreamActions actions = receiver.Read([&](uint8_t* dest, int max) {
            if (max > RX_BUFFER_SIZE) {
                __builtin_trap();
            }
            const size_t n = std::min<size_t>({size_t(want), size_t(max), total - pos});
            std::memcpy(dest, reply + pos, n);
            pos += n;
            return int(n);
        });
        ++reads;
        if (std::any_of(actions.begin(), actions.end(), [](const StreamAction& a) {
                return a.kind == StreamActionKind::Disconnect;
            })) {
            break;
        }
        if (drainEvery != 0 && reads % size_t(drainEvery) == 0 && receiver.HasStreamData()) {
            if (receiver.ReadStreamInput(input) > INPUT_BUFFER_SIZE) {
                __builtin_trap();
            }
        }
    }
    receiver.Disconnected();
    if (receiver.ReadStreamInput(input) != 0) {
        __builtin_trap();
    }
    return 0;
}
