/*
 * Checks the ASF reader on headers and packets built byte by byte, so that each size, flag and
 * offset can be made right or wrong on its own. Header tests join a Header Object to a Data Object
 * header and look at the parameters or the error code. Packet tests must open the reader with such
 * a header first, because it sets the packet size limits and allocates the buffer that payloads
 * are copied into. Refusal tests hand over buffers of a chosen length, and several cases sit one
 * step beyond a limit.
 */
#include "AsfBytes.h"
#include "wma/Asf_read2.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace fixtures;

const Bytes kWma2Extra = {0x00, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00};

// The low seven bits of flags hold the stream number, 1 by default. cb_size lets a test state a
// codec data size that differs from the bytes in extra; at -1 the stated size follows extra, as
// the valid header test shows with its 10 bytes.
Bytes audio_stream(uint16_t flags = 1, const Bytes& extra = kWma2Extra, int cb_size = -1) {
    return stream_properties(kAudioMediaGuid, flags,
                             wave_format(0x161, 2, 44100, 16000, 5945, 16, extra, cb_size));
}

// Header followed by the Data Object header, in a buffer of exactly that size.
Bytes file_start(const Bytes& header) {
    Bytes b = header;
    put_bytes(b, data_header(7));
    return b;
}

struct HeaderResult {
    bool ok;
    int error;
    int data_offset;
};

// The results start at -1 so that a test can see whether a refused header left the data offset
// alone. A length of zero or more replaces the buffer's size, which lets a case offer only the
// start of its bytes.
HeaderResult check_header(TASF_READ& asf, const Bytes& bytes, int length = -1) {
    HeaderResult r{false, -1, -1};
    r.ok = asf.check_GUID_header(bytes.data(), length < 0 ? int(bytes.size()) : length, r.error,
                                 r.data_offset);
    return r;
}

TEST(AsfHeader, ValidHeaderGivesTheAudioParameters) {
    const Bytes header = wma2_header(3200, 3300);
    const Bytes bytes = file_start(header);
    TASF_READ asf;
    const HeaderResult r = check_header(asf, bytes);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.data_offset, int(header.size()));
    EXPECT_EQ(asf.header_size, int(header.size()));
    EXPECT_EQ(asf.sample_rate, 44100u);
    EXPECT_EQ(asf.nb_channels, 2);
    // The stream format states 16000 bytes per second, and 16000 * 8 gives 128000 bits.
    EXPECT_EQ(asf.bit_rate, 128000);
    EXPECT_EQ(asf.block_align, 5945);
    EXPECT_EQ(asf.bits_per_sample, 16);
    EXPECT_EQ(asf.format_tag, 0x161);
    ASSERT_EQ(asf.extra_size, 10);
    EXPECT_EQ(std::memcmp(asf.extra_data, kWma2Extra.data(), 10), 0);
    EXPECT_EQ(asf.min_data_packet_size, 3200u);
    EXPECT_EQ(asf.max_data_packet_size, 3300u);
    EXPECT_DOUBLE_EQ(asf.play_duration_ms, 2000.0);
    EXPECT_EQ(asf.number_of_header_objects, 3u);
    ASSERT_NE(asf.payload_buffer, nullptr);
    // The buffer takes the maximum packet size, 3300, not the minimum of 3200, so the payloads of
    // the largest permitted packet fit.
    EXPECT_EQ(asf.payload_buffer_size, 3300u);
    // The TASF_AUDIO_PARAMS part is what the decoder is built from.
    const TASF_AUDIO_PARAMS& params = asf;
    EXPECT_EQ(params.sample_rate, 44100u);
}

TEST(AsfHeader, StructuralErrorsGiveTheirCodes) {
    const Bytes fp = file_properties(3200, 3200, 10000000);
    const Bytes video = stream_properties(
        kVideoMediaGuid, 1, wave_format(0x161, 2, 44100, 16000, 5945, 16, kWma2Extra));
    Bytes bad_guid = file_start(wma2_header(3200, 3200));
    // One flipped bit inside the GUID is enough, so the comparison has to cover more than the
    // first bytes.
    bad_guid[3] ^= 1;
    Bytes no_data = wma2_header(3200, 3200);
    put_bytes(no_data, data_header(1));
    // The Data Object header is 50 bytes long, so this is the first byte of its GUID. The Header
    // Object before it stays valid, and the search for the Data Object is what fails.
    no_data[no_data.size() - 50] ^= 1;
    // The 17000-byte filler alone pushes the header past 16384. The buffer does hold all of it, so
    // the refusal has to come from the length passed in.
    Bytes oversized =
        file_start(header_object({asf_object(kOtherGuid, Bytes(17000, 0)), fp, audio_stream()}));
    struct Case {
        std::string name;
        Bytes bytes;
        int length; // -1: the whole buffer
        int error;
    };
    // The order of objects matters: the stream is looked for after the File Properties, so one
    // that comes earlier counts as absent. Only the first stream is considered, which is why video
    // followed by audio is still refused. The sizes 33 and 65537 are each one above the largest
    // accepted value.
    const std::vector<Case> cases = {
        {"no header GUID", bad_guid, -1, ASF_NO_HEADER_GUID},
        {"shorter than the header object", file_start(wma2_header(3200, 3200)), 100,
         ASF_HEADER_TOO_LONG},
        {"header beyond the caller's 16384 bytes", oversized, 16384, ASF_HEADER_TOO_LONG},
        {"no file properties", file_start(header_object({audio_stream()})), -1,
         ASF_NO_FILE_PROPERTIES},
        {"file properties after the stream", file_start(header_object({audio_stream(), fp})), -1,
         ASF_NO_STREAM_PROPERTIES},
        {"first stream is video", file_start(header_object({fp, video, audio_stream()})), -1,
         ASF_NOT_AUDIO},
        {"stream number 0", file_start(header_object({fp, audio_stream(0)})), -1,
         ASF_BAD_STREAM_NUMBER},
        {"stream flag bit 7", file_start(header_object({fp, audio_stream(0x81)})), -1,
         ASF_BAD_STREAM_NUMBER},
        {"cbSize 33", file_start(header_object({fp, audio_stream(1, Bytes(33, 0))})), -1,
         ASF_EXTRA_TOO_LONG},
        {"no data object after the header", no_data, -1, ASF_NO_DATA_AFTER_HEADER},
        {"max packet size 0", file_start(header_object({file_properties(0, 0, 1), audio_stream()})),
         -1, ASF_BAD_MAX_PACKET_SIZE},
        {"max packet size above 65536",
         file_start(header_object({file_properties(0, 65537, 1), audio_stream()})), -1,
         ASF_BAD_MAX_PACKET_SIZE},
    };
    for (const Case& c : cases) {
        TASF_READ asf;
        const HeaderResult r = check_header(asf, c.bytes, c.length);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(r.data_offset, -1) << c.name;
        // No buffer may be allocated for a header that is refused, even when the packet size
        // itself was valid.
        EXPECT_EQ(asf.payload_buffer, nullptr) << c.name;
    }
}

TEST(AsfHeader, CodecDataOf32BytesIsAccepted) {
    Bytes extra(32, 0);
    // The marker sits in the last of the 32 bytes, so a copy that stopped one byte early would
    // show.
    extra[31] = 0x5A;
    TASF_READ asf;
    const HeaderResult r = check_header(
        asf, file_start(header_object({file_properties(3200, 3200, 1), audio_stream(1, extra)})));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(asf.extra_size, 32);
    EXPECT_EQ(asf.extra_data[31], 0x5A);
}

// Sizes and offsets taken from the file must not lead outside the bytes handed in.
TEST(AsfHeader, StructuresOutsideTheHeaderAreRefused) {
    const Bytes fp = file_properties(3200, 3200, 1);

    // The header ends inside the File Properties Object.
    Bytes cut_fp = header_object({fp});
    // Dropping 40 bytes and then writing the new length into the size field at offset 16 keeps the
    // Header Object consistent with itself. Only the File Properties Object inside still claims
    // its full size and so runs past the header's end.
    cut_fp.resize(cut_fp.size() - 40);
    set64(cut_fp, 16, cut_fp.size());

    // Type-specific data said to be longer than the whole object.
    Bytes long_ts = header_object({fp, audio_stream()});
    // The Header Object's own fields take 30 bytes before its first sub-object, so the stream
    // object starts right after them and the File Properties. Its 32-bit type-specific length lies
    // 64 bytes further in: a GUID of 16, a size of 8, two more GUIDs and an 8-byte time offset.
    const size_t sp_at = 30 + fp.size();
    set32(long_ts, sp_at + 16 + 48, 5000);

    // cbSize claims more codec data than the header holds (the stream is the last object).
    const Bytes long_extra = header_object(
        {fp, stream_properties(kAudioMediaGuid, 1,
                               wave_format(0x161, 2, 44100, 16000, 5945, 16, Bytes(4, 0), 30), 0)});

    // A header that fills the buffer, so the Data Object GUID is not in it.
    const Bytes no_room = header_object({fp, audio_stream()});

    // A sub-object size that walks past the header ends the scan.
    Bytes walk = header_object({asf_object(kOtherGuid, Bytes(8, 0)), fp, audio_stream()});
    // As a signed 32-bit number this size would be -256 and would move the scan backwards. The
    // expected result is that the scan stops, and the File Properties behind this object are not
    // found.
    set64(walk, 30 + 16, 0xFFFFFF00);

    // A Header Object size with the top bit set is not taken as a small (negative) number.
    Bytes negative = file_start(wma2_header(3200, 3200));
    // The low 32 bits of this value are 0x100, a believable header size of 256. Only a check on
    // the full 64 bits notices that it is too large.
    set64(negative, 16, 0x8000000000000100ull);

    struct Case {
        std::string name;
        Bytes bytes;
        int error;
    };
    // All but one of the buffers get a Data Object header behind them. The exception is no_room,
    // whose buffer must end exactly with the header.
    const std::vector<Case> cases = {
        {"file properties cut by the header end", file_start(cut_fp), ASF_OBJECT_OUTSIDE_HEADER},
        {"type-specific data before the buffer", file_start(long_ts), ASF_OBJECT_OUTSIDE_HEADER},
        {"codec data past the header", file_start(long_extra), ASF_OBJECT_OUTSIDE_HEADER},
        {"data object GUID past the buffer", no_room, ASF_OBJECT_OUTSIDE_HEADER},
        {"object size past the header", file_start(walk), ASF_NO_FILE_PROPERTIES},
        {"header size with the top bit set", negative, ASF_HEADER_TOO_LONG},
    };
    for (const Case& c : cases) {
        TASF_READ asf;
        const HeaderResult r = check_header(asf, c.bytes);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
    }
}

TEST(AsfHeader, FailedHeaderKeepsThePreviousPayloadBuffer) {
    TASF_READ asf;
    // The first header leaves a buffer of 100 bytes, which the later steps compare against.
    ASSERT_TRUE(check_header(asf, file_start(wma2_header(100, 100))).ok);
    const uint8_t* first = asf.payload_buffer.get();
    // Fails after taking the new packet sizes from its File Properties.
    const HeaderResult r = check_header(
        asf, file_start(header_object({file_properties(4000, 4000, 1), audio_stream(0)})));
    EXPECT_EQ(r.error, ASF_BAD_STREAM_NUMBER);
    EXPECT_EQ(asf.payload_buffer.get(), first);
    EXPECT_EQ(asf.payload_buffer_size, 100u);
    // The maximum is now 4000 while the buffer still has 100 bytes. The two can disagree after a
    // failed header, so a copy must be limited by payload_buffer_size and not by the maximum.
    EXPECT_EQ(asf.max_data_packet_size, 4000u);

    // A packet sized for the new maximum does not fit the old buffer.
    Bytes packet = single_payload_packet(Bytes(500, 7), 4000, 1, 0, 0);
    // The reader wants 11 bytes more than the minimum packet size, here 4011. With 4016 the packet
    // gets past that check and reaches the one on the buffer.
    packet.resize(packet.size() + 16, 0);
    int error = 0, count = 0;
    EXPECT_FALSE(asf.check_read_packet(packet.data(), int(packet.size()), error, count));
    EXPECT_EQ(error, ASF_PACKET_TOO_LONG);

    // Another file replaces the buffer.
    ASSERT_TRUE(check_header(asf, file_start(wma2_header(2000, 2000))).ok);
    EXPECT_EQ(asf.payload_buffer_size, 2000u);
}

TEST(AsfDataHeader, TakesThePacketCountAndConsumes50Bytes) {
    TASF_READ asf;
    // The count field is 64 bits wide and the reader keeps its low 32 bits, so 0x100000005 becomes
    // 5.
    const Bytes d = data_header(0x100000005ull);
    int error = -1, consumed = -1;
    ASSERT_TRUE(asf.check_DATA_header(d.data(), int(d.size()), error, consumed));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(consumed, 50);
    EXPECT_EQ(asf.total_data_packet, 5u);

    Bytes bad = d;
    bad[0] ^= 0xFF;
    EXPECT_FALSE(asf.check_DATA_header(bad.data(), int(bad.size()), error, consumed));
    EXPECT_EQ(error, ASF_NO_DATA_GUID);
    // The GUID is intact here and just one of the 50 bytes is withheld, so the length alone causes
    // the refusal.
    EXPECT_FALSE(asf.check_DATA_header(d.data(), 49, error, consumed));
    EXPECT_EQ(error, ASF_DATA_HEADER_SHORT);
}

// A data packet with chosen field widths (two-bit types: 0 absent, 1 byte, 2 16-bit, 3 32-bit).
struct PacketLayout {
    bool error_correction = true;
    uint8_t error_correction_flags = 0x82;
    int length_type = 0;
    uint32_t packet_length = 0;
    int sequence_type = 0;
    int padding_type = 2;
    uint32_t padding = 0;
    bool multiple_payloads = false;
    int object_number_type = 1;
    int offset_type = 3;
    int replicated_type = 1;
    uint32_t replicated_length = 8;
    uint32_t media_object_size = 0;
    uint32_t presentation_time = 0;
    Bytes payload;
};

// Type 0 writes nothing, since an absent field takes no room in the packet. Narrower types keep
// the low part of the value.
void put_field(Bytes& b, int type, uint32_t v) {
    if (type == 1) {
        b.push_back(uint8_t(v));
    } else if (type == 2) {
        put16(b, v);
    } else if (type == 3) {
        put32(b, v);
    }
}

// Writes the fields in the order in which the reader must take them, and does not check the total.
// The caller chooses the padding so that the sum comes out right: 28 bytes of header, 50 of
// payload and 122 of padding make 200. An explicit packet_length is written as given, which is how
// tests state a false one.
Bytes make_packet(const PacketLayout& p) {
    Bytes b;
    if (p.error_correction) {
        b = {p.error_correction_flags, 0x11, 0x22};
    }
    // The first byte packs the types of the packet-level fields, the second those of the payload
    // fields. Both have to agree with the put_field calls below, or the reader would look for the
    // fields at other offsets.
    b.push_back(uint8_t(p.length_type << 5 | p.padding_type << 3 | p.sequence_type << 1 |
                        (p.multiple_payloads ? 1 : 0)));
    b.push_back(uint8_t(0x40 | p.object_number_type << 4 | p.offset_type << 2 | p.replicated_type));
    put_field(b, p.length_type, p.packet_length);
    put_field(b, p.sequence_type, 0x12345678);
    put_field(b, p.padding_type, p.padding);
    put32(b, 777); // send time
    put16(b, 46);  // duration
    b.push_back(0x81);
    put_field(b, p.object_number_type, 9);
    put_field(b, p.offset_type, 0);
    put_field(b, p.replicated_type, p.replicated_length);
    if (p.replicated_length >= 8) {
        put32(b, p.media_object_size);
        put32(b, p.presentation_time);
    }
    // Replicated data of 8 bytes or more starts with the object size and time, so only the rest is
    // filler: 10 gives 2 bytes. Below 8 there is no size or time and the whole length is filler.
    const uint32_t skipped =
        p.replicated_length >= 8 ? p.replicated_length - 8 : p.replicated_length;
    b.insert(b.end(), skipped, 0xEE);
    put_bytes(b, p.payload);
    b.insert(b.end(), p.padding, 0);
    return b;
}

// The step of 7 gives 256 different values before the pattern repeats, so a copy that starts at a
// wrong offset does not match. At i = 37 the value 260 wraps to 4.
Bytes counting_payload(int n) {
    Bytes b(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        b[size_t(i)] = uint8_t(i * 7 + 1);
    }
    return b;
}

struct PacketResult {
    bool ok;
    int error;
    int count;
};

// The trailing bytes stand for whatever follows the packet in the input and count towards the
// length handed in. The tests need at least 11 of them when the packet is just the minimum size.
// Their value 0x99 differs from the zero padding.
PacketResult read_packet(TASF_READ& asf, const Bytes& packet, size_t trailing = 0) {
    Bytes buffer = packet;
    buffer.resize(packet.size() + trailing, 0x99);
    PacketResult r{false, -1, -1};
    r.ok = asf.check_read_packet(buffer.data(), int(buffer.size()), r.error, r.count);
    return r;
}

// Returns void because ASSERT_TRUE can only be used in such a function. Packet tests call it
// first: without an accepted header the reader has no size limits and no payload buffer.
void open_reader(TASF_READ& asf, uint32_t min_packet, uint32_t max_packet) {
    int error = 0, offset = 0;
    const Bytes bytes = file_start(wma2_header(min_packet, max_packet));
    ASSERT_TRUE(asf.check_GUID_header(bytes.data(), int(bytes.size()), error, offset));
}

TEST(AsfPacket, SinglePayloadPacketIsCutIntoItsPayload) {
    TASF_READ asf;
    open_reader(asf, 200, 200);
    const Bytes payload = counting_payload(100);
    const Bytes packet = single_payload_packet(payload, 200, 3, 1234, 1000);
    ASSERT_EQ(packet.size(), 200u);
    const PacketResult r = read_packet(asf, packet, 11);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.count, 200);
    const AsfPacketInfo& info = asf.packet;
    EXPECT_EQ(info.error_correction_flags, 0x82);
    EXPECT_EQ(info.error_correction_data[0], 0);
    EXPECT_EQ(info.packet_length, 200u);
    // No length is stated, so the packet counts as the maximum of 200 bytes. The header takes 28
    // and the payload 100, which leaves 72 for padding.
    EXPECT_EQ(info.padding_length, 72u);
    EXPECT_EQ(info.send_time, 1000u);
    // The stream byte is kept whole, with its top bit, and not reduced to stream number 1.
    EXPECT_EQ(info.stream_number, 0x81u);
    EXPECT_EQ(info.media_object_number, 3u);
    EXPECT_EQ(info.replicated_data_length, 8u);
    EXPECT_EQ(info.media_object_size, 100u);
    EXPECT_EQ(info.presentation_time, 1234u);
    ASSERT_EQ(info.payload_length, 100);
    EXPECT_EQ(std::memcmp(asf.payload_buffer.get(), payload.data(), 100), 0);
}

TEST(AsfPacket, FieldLayoutsFromTheFlags) {
    struct Case {
        std::string name;
        PacketLayout layout;
        uint32_t min_packet, max_packet;
        int count;
        int payload_offset; // where the payload starts in the packet
    };
    std::vector<Case> cases;
    {
        PacketLayout p; // no error correction: byte 0 is already the length type flags
        p.error_correction = false;
        p.payload = counting_payload(40);
        p.media_object_size = 40;
        p.padding = 200 - 25 - 40;
        cases.push_back({"no error correction", p, 200, 200, 200, 25});
    }
    {
        PacketLayout p; // explicit packet length below the minimum: the rest is implicit padding
        // Only 150 bytes are built, yet 200 must be consumed so that the next packet is found. The
        // payload still follows from the stated length: 150 - 30 - 70 = 50.
        p.length_type = 2;
        p.packet_length = 150;
        p.payload = counting_payload(50);
        p.padding = 150 - 30 - 50;
        cases.push_back({"explicit length below the minimum", p, 200, 200, 200, 30});
    }
    {
        PacketLayout p; // 10 bytes of replicated data: 2 skipped after size and time
        p.replicated_length = 10;
        p.payload = counting_payload(60);
        p.padding = 200 - 30 - 60;
        cases.push_back({"replicated data of 10 bytes", p, 200, 200, 200, 30});
    }
    {
        // The header is 32 bytes: 3 + 2, then 4 for the length, 4 for the sequence, 1 for the
        // padding, 6 for the times, 1 for the stream, none for the object number, 1 for the
        // offset, 2 for the replicated length and 8 of replicated data. With a minimum of 0
        // nothing is added to the stated 120.
        PacketLayout p; // every width once: sequence 32-bit, padding byte, object number absent,
        p.sequence_type = 3; // offset byte, replicated length 16-bit
        p.padding_type = 1;
        p.object_number_type = 0;
        p.offset_type = 1;
        p.replicated_type = 2;
        p.length_type = 3;
        p.packet_length = 120;
        p.payload = counting_payload(70);
        p.padding = 120 - 32 - 70;
        cases.push_back({"all widths", p, 0, 300, 120, 32});
    }
    for (const Case& c : cases) {
        TASF_READ asf;
        open_reader(asf, c.min_packet, c.max_packet);
        const Bytes packet = make_packet(c.layout);
        // The 64 extra bytes are needed by the 150-byte packet: 214 bytes satisfy the demand for
        // 200 + 11, where 11 extra bytes would not.
        const PacketResult r = read_packet(asf, packet, 64);
        ASSERT_TRUE(r.ok) << c.name << " error " << r.error;
        EXPECT_EQ(r.count, c.count) << c.name;
        ASSERT_EQ(asf.packet.payload_length, int(c.layout.payload.size())) << c.name;
        // The first comparison ties the payload to its stated offset in the packet, the second to
        // the bytes the layout was given. Together they also verify the offsets written in the
        // table.
        EXPECT_EQ(std::memcmp(asf.payload_buffer.get(), packet.data() + c.payload_offset,
                              c.layout.payload.size()),
                  0)
            << c.name;
        EXPECT_EQ(
            std::memcmp(asf.payload_buffer.get(), c.layout.payload.data(), c.layout.payload.size()),
            0)
            << c.name;
        if (!c.layout.error_correction) {
            EXPECT_EQ(asf.packet.error_correction_data[0], 0x7F) << c.name;
            EXPECT_EQ(asf.packet.error_correction_data[1], 0x7F) << c.name;
        } else {
            EXPECT_EQ(asf.packet.error_correction_data[0], 0x11) << c.name;
            EXPECT_EQ(asf.packet.error_correction_data[1], 0x22) << c.name;
        }
    }
}

TEST(AsfPacket, ShortReplicatedDataKeepsTheLastObjectSizeAndTime) {
    TASF_READ asf;
    open_reader(asf, 200, 200);
    ASSERT_TRUE(
        read_packet(asf, single_payload_packet(counting_payload(90), 200, 1, 555, 0), 11).ok);
    PacketLayout p;
    // Without replicated data the header shrinks from 28 to 20 bytes, and the packet brings no
    // size or time of its own. The values 90 and 555 must therefore survive from the packet
    // before.
    p.replicated_length = 0;
    p.payload = counting_payload(20);
    p.padding = 200 - 20 - 20;
    const PacketResult r = read_packet(asf, make_packet(p), 11);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(asf.packet.payload_length, 20);
    EXPECT_EQ(asf.packet.media_object_size, 90u);
    EXPECT_EQ(asf.packet.presentation_time, 555u);
}

TEST(AsfPacket, RefusedPacketsGiveTheirCodes) {
    struct Case {
        std::string name;
        PacketLayout layout;
        uint32_t min_packet, max_packet;
        int length; // bytes handed in; -1: the packet plus 11
        int error;
        int count; // checked when >= 0
    };
    std::vector<Case> cases;
    PacketLayout normal;
    normal.payload = counting_payload(50);
    normal.padding = 200 - 28 - 50;
    // The limit is 200 + 11 = 211, so 210 is the largest length that still fails.
    cases.push_back({"fewer than min + 11 bytes", normal, 200, 200, 210, ASF_PACKET_TOO_SHORT, -1});
    {
        PacketLayout p = normal;
        // 0x92 is the usual 0x82 with bit 4 set, the flag for opaque data.
        p.error_correction_flags = 0x92;
        cases.push_back({"opaque data", p, 200, 200, -1, ASF_OPAQUE_DATA, -1});
    }
    {
        PacketLayout p = normal; // compressed payload
        p.replicated_length = 1;
        p.padding = 200 - 21 - 50;
        cases.push_back({"compressed payload", p, 0, 200, -1, ASF_COMPRESSED_PAYLOAD, -1});
    }
    {
        // The count reports how many bytes are lacking: 300 - 250 = 50. A caller can use it to
        // tell how much more input the packet needs.
        PacketLayout p = normal; // length from the maximum (300), only 250 bytes handed in
        p.padding = 300 - 28 - 50;
        cases.push_back(
            {"packet longer than the bytes", p, 0, 300, 250, ASF_PACKET_INCOMPLETE, 50});
    }
    {
        // 11 bytes just meet the demand for a minimum of 0. They end after two of the four bytes
        // of the padding length.
        PacketLayout p = normal; // 32-bit fields everywhere, but only 11 bytes handed in
        p.sequence_type = 3;
        p.padding_type = 3;
        cases.push_back({"fields past the bytes", p, 0, 300, 11, ASF_PACKET_FIELDS_OUTSIDE, -1});
    }
    {
        // The replicated data starts at byte 20, so a length of 22 leaves 2 of its 8 bytes.
        PacketLayout p = normal; // replicated data runs past the bytes handed in
        p.replicated_length = 8;
        cases.push_back(
            {"replicated data past the bytes", p, 0, 300, 22, ASF_PACKET_FIELDS_OUTSIDE, -1});
    }
    {
        PacketLayout p = normal; // explicit length above the file's maximum packet size
        p.length_type = 2;
        p.packet_length = 400;
        p.padding = 400 - 30 - 50;
        cases.push_back({"packet above the maximum", p, 0, 300, -1, ASF_PACKET_TOO_LONG, -1});
    }
    {
        // Accepting it would report a consumed count of 0, and a loop over packets would stay in
        // place.
        PacketLayout p = normal; // an explicit length of 0 would occupy no bytes at all
        p.length_type = 2;
        p.packet_length = 0;
        cases.push_back(
            {"packet shorter than its header", p, 0, 300, -1, ASF_PACKET_FIELDS_OUTSIDE, -1});
    }
    for (const Case& c : cases) {
        TASF_READ asf;
        open_reader(asf, c.min_packet, c.max_packet);
        Bytes packet = make_packet(c.layout);
        const size_t length = c.length < 0 ? packet.size() + 11 : size_t(c.length);
        packet.resize(length, 0x99); // exactly the bytes handed in, so a sanitizer sees over-reads
        int error = -1, count = -1;
        EXPECT_FALSE(asf.check_read_packet(packet.data(), int(length), error, count)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        if (c.count >= 0) {
            EXPECT_EQ(count, c.count) << c.name;
        }
    }
}

// Pieces as ffmpeg's muxer and Windows' encoder write them: whole objects, the start of one that
// goes on in the next packet, another stream's payload, one without replicated data.
std::vector<PayloadPiece> mixed_pieces() {
    return {
        {0x81, 5, 0, 30, 100, counting_payload(30)},
        {0x02, 0, 0, 10, 0, Bytes(10, 0x5A)},
        {0x81, 6, 0, 100, 146, counting_payload(40)},
        {0x01, 6, 40, 100, 146, counting_payload(7), 9},
        {0x81, 7, 0, 0, 0, counting_payload(5), 0},
    };
}

TEST(AsfPacket, MultiplePayloadsAreCutOneByOne) {
    TASF_READ asf;
    open_reader(asf, 300, 300);
    const std::vector<PayloadPiece> pieces = mixed_pieces();
    const Bytes packet = multi_payload_packet(pieces, 300, 900);
    const PacketResult r = read_packet(asf, packet, 11);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.count, 300);
    EXPECT_EQ(asf.packet.send_time, 900u);
    EXPECT_EQ(asf.packet.payload_flags, 0x80 | 5);
    ASSERT_EQ(asf.payload_count, 5);
    // Payloads lie back to back in the buffer, without their headers. The lengths 30, 10, 40, 7
    // and 5 put them at 0, 30, 40, 80 and 87.
    uint32_t at = 0;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const AsfPayload& got = asf.payloads[i];
        const PayloadPiece& want = pieces[size_t(i)];
        EXPECT_EQ(got.stream_number, want.stream);
        EXPECT_EQ(got.media_object_number, want.object);
        EXPECT_EQ(got.offset_into_media_object, want.offset);
        EXPECT_EQ(got.replicated_data_length, want.replicated);
        // Each entry reports 0 when its payload brings no size or time. That differs from the
        // packet's own fields, which keep the last values seen.
        EXPECT_EQ(got.media_object_size, want.replicated >= 8 ? want.object_size : 0u);
        EXPECT_EQ(got.presentation_time, want.replicated >= 8 ? want.time_ms : 0u);
        ASSERT_EQ(got.length, want.data.size());
        EXPECT_EQ(got.data_offset, at);
        EXPECT_EQ(std::memcmp(asf.payload_buffer.get() + at, want.data.data(), want.data.size()),
                  0);
        at += got.length;
    }
    // The packet's own fields are those of its last payload; the last object size stays.
    EXPECT_EQ(asf.packet.media_object_number, 7u);
    EXPECT_EQ(asf.packet.payload_length, 5);
    EXPECT_EQ(asf.packet.media_object_size, 100u);
}

TEST(AsfPacket, RefusedMultiplePayloadPackets) {
    const Bytes good = multi_payload_packet(mixed_pieces(), 300, 0);
    // Payloads start at 14: stream, object, 32-bit offset, replicated length, then (with 8
    // bytes of replicated data) size and time, the 16-bit length and the data.
    constexpr size_t first_length = 14 + 7 + 8;
    struct Case {
        std::string name;
        Bytes packet;
        int length; // bytes handed in
        int error;
    };
    std::vector<Case> cases;
    {
        Bytes b = good; // the first payload claims the whole packet
        // The new length is 0x0120, or 288. Added to the 31 bytes before the data it passes the
        // packet's end at 300.
        b[first_length] = 0x20;
        b[first_length + 1] = 0x01;
        cases.push_back({"payload longer than the packet", b, 311, ASF_PAYLOAD_PAST_PACKET});
    }
    {
        // A lone payload one byte longer than written runs into the padding.
        Bytes b = multi_payload_packet({mixed_pieces()[0]}, 300, 0);
        // The data starts at 31 and holds 30 bytes, so the padding begins at 61; a length of 31
        // would reach 62.
        b[first_length] = 31;
        cases.push_back({"payload into the padding", b, 311, ASF_PAYLOAD_PAST_PACKET});
    }
    {
        Bytes b = good; // more payloads stated than written: headers read into the padding
        // The low bits of this byte count the payloads. The five that exist end at 184, where the
        // padding starts, so the sixth header has no room.
        b[13] = 0x80 | 9;
        cases.push_back({"payload headers into the padding", b, 311, ASF_PACKET_FIELDS_OUTSIDE});
    }
    {
        Bytes b = good; // padding longer than the packet
        // Bytes 5 and 6 hold the padding length, now 0x012C = 300. That is the size of the whole
        // packet and leaves no space for payloads.
        b[5] = 0x2C;
        b[6] = 0x01;
        cases.push_back({"padding longer than the packet", b, 311, ASF_PAYLOAD_PAST_PACKET});
    }
    {
        std::vector<PayloadPiece> pieces = mixed_pieces();
        // This piece belongs to another stream, and its compressed form still makes the reader
        // refuse the whole packet.
        pieces[1].replicated = 1;
        cases.push_back({"compressed payload", multi_payload_packet(pieces, 300, 0), 311,
                         ASF_COMPRESSED_PAYLOAD});
    }
    cases.push_back({"packet longer than the bytes", good, 299, ASF_PACKET_INCOMPLETE});
    for (Case& c : cases) {
        TASF_READ asf;
        // The minimum is 288 so that the 299-byte case passes the demand for 288 + 11 and fails
        // only because the packet itself is one byte short.
        open_reader(asf, 288, 300);
        c.packet.resize(size_t(c.length), 0x99); // exactly the bytes handed in
        int error = -1, count = -1;
        EXPECT_FALSE(asf.check_read_packet(c.packet.data(), c.length, error, count)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // Some cases fail after earlier payloads were already parsed. The count must still be 0,
        // so that nobody uses part of a refused packet.
        EXPECT_EQ(asf.payload_count, 0) << c.name;
    }
}

TEST(AsfPacket, PacketBeforeAnyHeaderCopiesNothing) {
    TASF_READ asf;
    PacketLayout p;
    // The packet states its own 80 bytes, because no header has supplied a maximum. With no
    // payload buffer yet, any such length is too long, and the copy must not start.
    p.length_type = 2;
    p.packet_length = 80;
    p.payload = counting_payload(30);
    p.padding = 80 - 30 - 30;
    const PacketResult r = read_packet(asf, make_packet(p), 11);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, ASF_PACKET_TOO_LONG);
}

} // namespace
} // namespace korvel
