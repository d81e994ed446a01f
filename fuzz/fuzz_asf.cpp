// ASF container reader on arbitrary bytes: the header, the Data Object header and every packet,
// each handed exactly the bytes that remain, as a file would be; the audio stream's payloads go
// through the media object reassembly and are cut into superframes.

#include "AsfBytes.h"
#include "wma/Asf_read2.h"
#include "wma/MediaObjectAssembler.h"

#include <cstddef>
#include <cstdint>

namespace {

void walk_file(const uint8_t* data, int size) {
    korvel::TASF_READ asf;
    int error = 0, offset = 0, consumed = 0;
    if (!asf.check_GUID_header(data, size, error, offset)) {
        return;
    }
    if (!asf.check_DATA_header(data + offset, size - offset, error, consumed)) {
        return;
    }
    int pos = offset + consumed;
    korvel::MediaObjectAssembler objects;
    objects.start(asf.block_align);
    for (uint32_t i = 0; i < asf.total_data_packet && pos < size; ++i) {
        int count = 0;
        if (!asf.check_read_packet(data + pos, size - pos, error, count) || count <= 0) {
            return;
        }
        pos += count;
        for (int k = 0; k < asf.payload_count; ++k) {
            const korvel::AsfPayload& p = asf.payloads[k];
            if (p.data_offset + uint64_t(p.length) > asf.payload_buffer_size) {
                __builtin_trap();
            }
            if ((p.stream_number & 0x7F) == asf.audio_stream_number()) {
                objects.add(p, asf.payload_buffer.get() + p.data_offset);
                const uint8_t* superframe = nullptr;
                int length = 0;
                while (objects.next_superframe(superframe, length)) {
                    if (length <= 0 || length > korvel::MediaObjectAssembler::MAX_OBJECT_BYTES) {
                        __builtin_trap();
                    }
                }
            }
        }
    }
}

// Packets alone, after a valid header whose packet sizes come from the first input bytes.
void walk_packets(const uint8_t* data, int size) {
    if (size < 4) {
        return;
    }
    const uint32_t min_packet = uint32_t(data[0] | (data[1] << 8)) % 2048;
    const uint32_t max_packet = 1 + uint32_t(data[2] | (data[3] << 8)) % 4096;
    korvel::fixtures::Bytes header = korvel::fixtures::wma2_header(min_packet, max_packet);
    korvel::fixtures::put_bytes(header, korvel::fixtures::data_header(1));
    korvel::TASF_READ asf;
    int error = 0, offset = 0, count = 0;
    if (!asf.check_GUID_header(header.data(), int(header.size()), error, offset)) {
        __builtin_trap();
    }
    int pos = 4;
    while (pos < size && asf.check_read_packet(data + pos, size - pos, error, count) && count > 0) {
        pos += count;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) {
        return 0;
    }
    walk_file(data, int(size));
    walk_packets(data, int(size));
    return 0;
}
