// A server's reply of arbitrary bytes in arbitrary reads: the header phase, the frame search and
// the hand-over buffers, with playback draining between reads.
#include "radio/StreamReceiver.h"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvel;
    if (size < 3) {
        return 0;
    }
    // Read sizes cycle through the first byte's low nibble choices; the second byte says how
    // often playback takes a block and whether the reply goes on.
    const uint8_t plan = data[0];
    const int drainEvery = data[1] % 8;
    data += 2;
    size -= 2;
    const int sizes[4] = {1 + (plan & 3), 1 + (plan >> 2 & 15) * 97, 2048, 32768};

    StreamReceiver receiver;
    receiver.Connect(false, {});
    size_t pos = 0;
    size_t reads = 0;
    uint8_t input[STREAM_INPUT_SIZE];
    // With the second byte's top bit the bytes repeat until the hand-over buffers have filled
    // and switched a few times.
    const size_t total = (data[-1] & 0x80) ? std::max<size_t>(size, 3 * size_irBuf0) : size;
    while (pos < total && receiver.WantsData()) {
        const int want = sizes[(reads + (plan >> 6)) % 4];
        const StreamActions actions = receiver.Read([&](uint8_t* dest, int max) {
            if (max > RX_BUFFER_SIZE) {
                __builtin_trap();
            }
            const int n = int(std::min<size_t>({size_t(want), size_t(max), total - pos}));
            for (int i = 0; i < n; ++i) {
                dest[i] = data[(pos + size_t(i)) % size];
            }
            pos += size_t(n);
            return n;
        });
        ++reads;
        if (std::any_of(actions.begin(), actions.end(), [](const StreamAction& a) {
                return a.kind == StreamActionKind::Disconnect;
            })) {
            break;
        }
        if (drainEvery != 0 && reads % size_t(drainEvery) == 0 && receiver.HasStreamData()) {
            if (receiver.ReadStreamInput(input) > STREAM_INPUT_SIZE) {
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
