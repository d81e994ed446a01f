/*
 * Parses ASF data that the caller hands over in buffers: first the header, then the start of the
 * data object, then one packet at a time. check_GUID_header has to succeed first, because it
 * stores the packet size limits and allocates the payload_buffer that check_read_packet copies
 * into. Its data_offset is where the buffer for check_DATA_header begins, and consumed is the
 * distance from there to the first packet. The three checks return false with the reason in
 * error_code, and some members may already be overwritten by then.
 */
#include "Asf_read2.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace korvel {

// The GUIDs are kept in the byte order of the file, so same_guid can compare them with the buffer
// directly.
const uint8_t TASF_READ::HEADER_OBJECT_GUID[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                   0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t TASF_READ::FILE_PROPERTIES_GUID[16] = {
    0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11, 0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t TASF_READ::STREAM_PROPERTIES_GUID[16] = {
    0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11, 0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t TASF_READ::DATA_OBJECT_GUID[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t TASF_READ::AUDIO_MEDIA_GUID[16] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                                 0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};

namespace {

// Ends the scan in find_object when an object states a size of 0 and the position no longer
// advances.
constexpr int kMaxHeaderObjects = 1024;
constexpr int kObjectHeader = 24; // GUID + 64-bit size
// The two body sizes count from behind the object's GUID, so they include the 64-bit size field.
// The last file property read is 4 bytes at offset 84, which gives 88.
constexpr int kFilePropertiesBody = 88;
constexpr int kStreamPropertiesBody = 64;
constexpr int kWaveFormatSize = 18;
constexpr int kDataHeaderSize = 50;
constexpr int kHeaderObjectHeader = 30;

// The readers assemble values byte by byte, so neither the alignment of p nor the byte order of
// the host matters.
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
    // The high half is widened before the shift; as a promoted int it could be shifted into the
    // sign bit.
    return uint32_t(le16(p)) | (uint32_t(le16(p + 2)) << 16);
}
uint64_t le64(const uint8_t* p) {
    return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32);
}

bool same_guid(const uint8_t* p, const uint8_t* guid) {
    return std::memcmp(p, guid, 16) == 0;
}

// Scans the header sub-objects from pos for guid; returns the object's start or -1. Stops at
// the end of the Header Object, where no further object header fits.
int64_t find_object(const uint8_t* buffer, int64_t pos, int64_t header_size, const uint8_t* guid) {
    for (int count = 0; count < kMaxHeaderObjects && pos <= header_size; ++count) {
        // Ensures that the 16 GUID bytes and the size behind them can be read. The caller must
        // have checked that header_size does not exceed the buffer.
        if (pos + kObjectHeader > header_size) {
            break;
        }
        if (same_guid(buffer + pos, guid)) {
            return pos;
        }
        // Uses only the low 32 bits of the object's size. With a 64-bit pos, 1024 such steps
        // cannot overflow, and a size that leads past the header ends the loop.
        pos += le32(buffer + pos + 16);
    }
    return -1;
}

// Reads one packet field of 0, 1, 2 or 4 bytes (two-bit length type 0..3), within length.
bool read_field(const uint8_t* buffer, int64_t length, int64_t& pos, int length_type,
                uint32_t& value) {
    static const int widths[4] = {0, 1, 2, 4};
    const int width = widths[length_type & 3];
    // On failure pos and value stay as they were. A field of width 0 is absent from the packet: it
    // yields 0 and takes no space, but still fails if pos is already past length.
    if (pos + width > length) {
        return false;
    }
    const uint8_t* p = buffer + pos;
    value = width == 0 ? 0 : width == 1 ? p[0] : width == 2 ? le16(p) : le32(p);
    pos += width;
    return true;
}

} // namespace

TASF_READ::TASF_READ() = default;

// Needs the whole Header Object in the buffer plus the 16 GUID bytes of the data object behind it.
// Members are filled as parsing proceeds, so after a failure they can be a mix of new and earlier
// values; payload_buffer is replaced only when every test has passed.
bool TASF_READ::check_GUID_header(const uint8_t* buffer, int length, int& error_code,
                                  int& data_offset) {
    if (length < 16 || !same_guid(buffer, HEADER_OBJECT_GUID)) {
        error_code = ASF_NO_HEADER_GUID;
        return false;
    }
    // The GUID matched, but the fields up to offset 29 are not all there: a buffer of 16 to 29
    // bytes ends here.
    if (length < kHeaderObjectHeader) {
        error_code = ASF_HEADER_TOO_LONG;
        return false;
    }
    header_object_size = le64(buffer + 16);
    number_of_header_objects = le32(buffer + 24);
    header_reserved[0] = buffer[28];
    header_reserved[1] = buffer[29];
    // Unsigned: a size with the top bit set is not a small one.
    if (header_object_size > uint64_t(length)) {
        error_code = ASF_HEADER_TOO_LONG;
        return false;
    }
    // The narrowing loses nothing, since the size is at most length, an int. A stated size below
    // 30 passes too, but then the search starts beyond the end and reports missing file
    // properties.
    header_size = int32_t(header_object_size);

    const int64_t fp = find_object(buffer, kHeaderObjectHeader, header_size, FILE_PROPERTIES_GUID);
    if (fp < 0) {
        error_code = ASF_NO_FILE_PROPERTIES;
        return false;
    }
    if (fp + 16 + kFilePropertiesBody > header_size) {
        error_code = ASF_OBJECT_OUTSIDE_HEADER;
        return false;
    }
    // p skips only the GUID, so offset 0 is the object's size and the offsets below are 16 less
    // than those from the object's start.
    const uint8_t* p = buffer + fp + 16;
    file_properties_size = le64(p);
    std::memcpy(file_id, p + 8, 16);
    file_size = le64(p + 24);
    creation_date = le64(p + 32);
    data_packets_count = le64(p + 40);
    play_duration = le64(p + 48);
    send_duration = le64(p + 56);
    preroll = le64(p + 64);
    file_flags = le32(p + 72);
    min_data_packet_size = le32(p + 76);
    max_data_packet_size = le32(p + 80);
    maximum_bitrate = le32(p + 84);
    // The duration counts units of 100 ns: 10,000,000 units times 0.0001 give 1000 ms.
    play_duration_ms = double(play_duration) * 0.0001;

    // The search goes on behind the file properties, so only a stream properties object that
    // follows them is found, and the first one decides.
    const int64_t sp = find_object(buffer, fp + uint32_t(file_properties_size), header_size,
                                   STREAM_PROPERTIES_GUID);
    if (sp < 0) {
        error_code = ASF_NO_STREAM_PROPERTIES;
        return false;
    }
    if (sp + 16 + kStreamPropertiesBody > header_size) {
        error_code = ASF_OBJECT_OUTSIDE_HEADER;
        return false;
    }
    p = buffer + sp + 16;
    stream_properties_size = le64(p);
    std::memcpy(stream_type, p + 8, 16);
    std::memcpy(error_correction_type, p + 24, 16);
    time_offset = le64(p + 40);
    type_specific_data_length = le32(p + 48);
    error_correction_data_length = le32(p + 52);
    stream_flags = le16(p + 56);
    if (!same_guid(stream_type, AUDIO_MEDIA_GUID)) {
        error_code = ASF_NOT_AUDIO;
        return false;
    }
    const int stream_number = stream_flags & 0xFF;
    // The low byte is taken whole, so a set bit 7 makes the number exceed 127 and is refused.
    if (stream_number < 1 || stream_number > 127) {
        error_code = ASF_BAD_STREAM_NUMBER;
        return false;
    }

    // Finds the format data backwards from the object's end, where the type-specific data and then
    // the error correction data lie. For an object of 114 bytes with 28 and 8 bytes of these, it
    // starts at 114 - 28 - 8 = 78. The lengths come from the file, so the result may be negative
    // or too large and is checked before use.
    const int64_t ts = sp + int64_t(uint32_t(stream_properties_size)) -
                       int64_t(type_specific_data_length) - int64_t(error_correction_data_length);
    if (ts < 0 || ts + kWaveFormatSize > header_size) {
        error_code = ASF_OBJECT_OUTSIDE_HEADER;
        return false;
    }
    p = buffer + ts;
    format_tag = int16_t(le16(p));
    nb_channels = le16(p + 2);
    sample_rate = le32(p + 4);
    // The field holds bytes per second: 16000 becomes 128000 bits. The product is formed unsigned,
    // where overflow wraps instead of being undefined.
    bit_rate = int32_t(le32(p + 8) * 8u);
    block_align = le16(p + 12);
    bits_per_sample = le16(p + 14);
    extra_size = le16(p + 16);
    // Must precede the copy into extra_data, as extra_size comes straight from the file and may be
    // as high as 65535.
    if (extra_size > 32) {
        error_code = ASF_EXTRA_TOO_LONG;
        return false;
    }
    if (ts + kWaveFormatSize + extra_size > header_size) {
        error_code = ASF_OBJECT_OUTSIDE_HEADER;
        return false;
    }
    std::memcpy(extra_data, p + kWaveFormatSize, size_t(extra_size));

    // The sum is formed in 64 bits because header_size can be close to the largest int.
    if (int64_t(header_size) + 16 > length) {
        error_code = ASF_OBJECT_OUTSIDE_HEADER;
        return false;
    }
    if (!same_guid(buffer + header_size, DATA_OBJECT_GUID)) {
        error_code = ASF_NO_DATA_AFTER_HEADER;
        return false;
    }
    if (max_data_packet_size == 0 || max_data_packet_size > ASF_MAX_PACKET_SIZE) {
        error_code = ASF_BAD_MAX_PACKET_SIZE;
        return false;
    }
    // nothrow turns a failed allocation into an error code. The new block is held locally until it
    // exists, so a failure leaves the previous payload_buffer in place.
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[max_data_packet_size]());
    if (!block) {
        error_code = ASF_NO_PAYLOAD_BUFFER;
        return false;
    }
    payload_buffer = std::move(block);
    payload_buffer_size = max_data_packet_size;
    data_offset = header_size;
    error_code = ASF_OK;
    return true;
}

bool TASF_READ::check_DATA_header(const uint8_t* buffer, int length, int& error_code,
                                  int& consumed) {
    // A wrong GUID is reported as soon as 16 bytes are there; a shorter buffer, or one with the
    // right GUID but under 50 bytes, counts as short.
    if (length >= 16 && !same_guid(buffer, DATA_OBJECT_GUID)) {
        error_code = ASF_NO_DATA_GUID;
        return false;
    }
    if (length < kDataHeaderSize) {
        error_code = ASF_DATA_HEADER_SHORT;
        return false;
    }
    data_object_size = le64(buffer + 16);
    std::memcpy(data_file_id, buffer + 24, 16);
    total_data_packets = le64(buffer + 40);
    total_data_packet = uint32_t(total_data_packets);
    // The fields read end at byte 48, but the header takes 50, so packets start at 50.
    consumed = kDataHeaderSize;
    error_code = ASF_OK;
    return true;
}

// Parses one packet from the start of buffer and gathers its payload bytes in payload_buffer. On
// success count is the number of bytes the packet occupies, by which the caller moves on. For
// ASF_PACKET_INCOMPLETE it is the number of bytes still missing, after which the same packet can
// be passed again from its start. Other failures found before that leave count unchanged.
bool TASF_READ::check_read_packet(const uint8_t* buffer, int length, int& error_code, int& count) {
    // Cleared first and set only at the end, so a failed call never leaves the payloads of an
    // earlier packet counted.
    payload_count = 0;
    // The 11 extra bytes also cover the unchecked reads below, which take at most 5 bytes, even
    // when the minimum is 0.
    if (int64_t(length) < int64_t(min_data_packet_size) + 11) {
        error_code = ASF_PACKET_TOO_SHORT;
        return false;
    }
    AsfPacketInfo& info = packet;
    int64_t pos = 0;
    info.error_correction_flags = buffer[0];
    if (buffer[0] & 0x80) {
        // The length in bits 0-3 is not consulted: always 2 bytes.
        info.error_correction_data[0] = buffer[1];
        info.error_correction_data[1] = buffer[2];
        pos = 3;
        if (buffer[0] & 0x10) {
            error_code = ASF_OPAQUE_DATA;
            return false;
        }
    } else {
        // Without the top bit there is no error correction data: pos stays 0 and the first byte is
        // read again as the length type flags.
        info.error_correction_data[0] = 0x7F;
        info.error_correction_data[1] = 0x7F;
    }
    info.length_type_flags = buffer[pos++];
    info.property_flags = buffer[pos++];
    const int lt = info.length_type_flags;
    const int prop = info.property_flags;

    bool in_bounds = true;
    // read_field masks the type to two bits, so shifting is enough to select a field. With lt =
    // 0x11 the packet length and sequence are absent, the padding length has 2 bytes and bit 0
    // announces several payloads. A packet without its own length has the maximum size.
    if ((lt >> 5) & 3) {
        in_bounds = read_field(buffer, length, pos, lt >> 5, info.packet_length);
    } else {
        info.packet_length = max_data_packet_size;
    }
    in_bounds = in_bounds && read_field(buffer, length, pos, lt >> 1, info.sequence) &&
                read_field(buffer, length, pos, lt >> 3, info.padding_length) &&
                read_field(buffer, length, pos, 3, info.send_time) &&
                read_field(buffer, length, pos, 2, info.duration);
    if (!in_bounds) {
        error_code = ASF_PACKET_FIELDS_OUTSIDE;
        return false;
    }
    const int64_t packet_length = info.packet_length;
    const bool multiple = lt & 1;
    int payloads_stated = 1;
    int length_type = 0;
    // Several payloads: each states its own length, which must lie inside the packet, so the
    // whole packet is needed before they are cut. A single payload ends where the padding
    // begins and is checked after its header.
    int64_t limit = length;
    info.payload_flags = 0;
    if (multiple) {
        uint32_t flags = 0;
        if (!read_field(buffer, length, pos, 1, flags)) {
            error_code = ASF_PACKET_FIELDS_OUTSIDE;
            return false;
        }
        info.payload_flags = uint8_t(flags);
        // The flags byte holds the number of payloads in the low 6 bits and the type of their
        // length fields in the top 2: 0x82 means two payloads with 2-byte lengths.
        payloads_stated = int(flags & 0x3F);
        length_type = int(flags >> 6);
        // Tested before completeness, so the caller is not asked to fetch more bytes for a packet
        // that would be refused anyway.
        if (info.packet_length > max_data_packet_size || info.packet_length > payload_buffer_size) {
            error_code = ASF_PACKET_TOO_LONG;
            return false;
        }
        if (packet_length > length) {
            error_code = ASF_PACKET_INCOMPLETE;
            count = int(packet_length - length);
            return false;
        }
        // From here on limit excludes the padding, so neither payload headers nor data can reach
        // into it.
        limit = packet_length - int64_t(info.padding_length);
        if (limit < pos) {
            error_code = ASF_PAYLOAD_PAST_PACKET;
            return false;
        }
    }

    uint32_t copied = 0;
    for (int i = 0; i < payloads_stated; ++i) {
        // Each payload starts with its own header. With prop = 0x5D the object number has 1 byte,
        // the offset 4 and the replicated length 1, which makes 7 bytes with the stream number.
        in_bounds = read_field(buffer, limit, pos, 1, info.stream_number) &&
                    read_field(buffer, limit, pos, prop >> 4, info.media_object_number) &&
                    read_field(buffer, limit, pos, prop >> 2, info.offset_into_media_object) &&
                    read_field(buffer, limit, pos, prop, info.replicated_data_length);
        if (in_bounds && info.replicated_data_length == 1) {
            error_code = ASF_COMPRESSED_PAYLOAD;
            return false;
        }
        AsfPayload& payload = payloads[i];
        payload.media_object_size = 0;
        payload.presentation_time = 0;
        // The first 8 replicated bytes are the object's size and its presentation time; the rest
        // is skipped. Shorter replicated data is skipped whole and both values stay 0.
        if (in_bounds && info.replicated_data_length >= 8) {
            in_bounds = read_field(buffer, limit, pos, 3, info.media_object_size) &&
                        read_field(buffer, limit, pos, 3, info.presentation_time);
            payload.media_object_size = info.media_object_size;
            payload.presentation_time = info.presentation_time;
            // This step is not checked here. With several payloads the next read_field fails if
            // pos has passed limit; with a single one the comparison of packet_length with pos
            // catches it.
            pos += info.replicated_data_length - 8;
        } else {
            pos += info.replicated_data_length;
        }
        int64_t bytes = 0;
        if (multiple) {
            uint32_t stated = 0;
            in_bounds = in_bounds && read_field(buffer, limit, pos, length_type, stated);
            bytes = stated;
        } else {
            // A single payload has no length field and takes what remains: a packet of 1000 bytes
            // with pos at 30 and 20 bytes of padding leaves 950. Too much padding makes the result
            // negative.
            bytes = packet_length - pos - int64_t(info.padding_length);
        }
        if (!in_bounds) {
            error_code = ASF_PACKET_FIELDS_OUTSIDE;
            return false;
        }
        if (multiple && pos + bytes > limit) {
            error_code = ASF_PAYLOAD_PAST_PACKET;
            return false;
        }
        // payload_length keeps a negative result, which the copy of a single payload tests for,
        // while payload.length turns it into 0.
        info.payload_length = int32_t(std::clamp<int64_t>(bytes, INT32_MIN, INT32_MAX));
        payload.stream_number = info.stream_number;
        payload.media_object_number = info.media_object_number;
        payload.offset_into_media_object = info.offset_into_media_object;
        payload.replicated_data_length = info.replicated_data_length;
        // Payloads are packed without gaps: lengths of 300 and 200 get offsets 0 and 300. A single
        // payload starts at 0.
        payload.data_offset = copied;
        payload.length = uint32_t(std::max<int64_t>(bytes, 0));
        if (multiple) {
            // pos + bytes <= limit <= packet_length <= payload_buffer_size, and the payloads
            // before it took no more than pos of the packet: all of it fits payload_buffer.
            std::memcpy(payload_buffer.get() + copied, buffer + pos, size_t(bytes));
            copied += uint32_t(bytes);
            pos += bytes;
        }
    }

    if (!multiple) {
        // A packet shorter than its own header would occupy nothing and be read again forever.
        if (packet_length < pos) {
            error_code = ASF_PACKET_FIELDS_OUTSIDE;
            return false;
        }
        // These tests wait until the payload header is parsed, since a single payload's packet
        // need not be complete for that. Size again comes before completeness.
        if (info.packet_length > max_data_packet_size) {
            error_code = ASF_PACKET_TOO_LONG;
            return false;
        }
        if (packet_length > length) {
            error_code = ASF_PACKET_INCOMPLETE;
            count = int(packet_length - length);
            return false;
        }
        const int64_t payload = info.payload_length;
        if (payload > 0) {
            // payload < packet_length <= length, so the source lies in the bytes handed in.
            if (payload > payload_buffer_size) {
                error_code = ASF_PACKET_TOO_LONG;
                return false;
            }
            std::memcpy(payload_buffer.get(), buffer + pos, size_t(payload));
        }
    }
    int64_t occupied = packet_length;
    // A packet that states less than the minimum still takes up the minimum: 500 stated with a
    // minimum of 800 advances the caller by 800.
    if (packet_length < min_data_packet_size) {
        occupied = min_data_packet_size;
        if (occupied > length) {
            error_code = ASF_PADDING_INCOMPLETE;
            count = int(occupied - length);
            return false;
        }
    }
    payload_count = payloads_stated;
    count = int(occupied);
    error_code = ASF_OK;
    return true;
}

} // namespace korvel
