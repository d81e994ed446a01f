#pragma once

#include <cstdint>
#include <memory>

namespace korvel {

// The audio stream parameters the decoder is built from (the stream's WAVEFORMATEX).
struct TASF_AUDIO_PARAMS {
    uint32_t sample_rate = 0;
    int32_t nb_channels = 0;
    int32_t bit_rate = 0; // nAvgBytesPerSec * 8
    int32_t block_align = 0;
    int32_t bits_per_sample = 0;
    uint8_t extra_data[32] = {};
    int32_t extra_size = 0;
    int16_t format_tag = 0; // 0x160 WMA version 1, 0x161 version 2
};

// Fields of the last data packet parsed; the payload fields are those of its last payload.
// Variable-width fields are held as 32-bit values.
struct AsfPacketInfo {
    uint8_t error_correction_flags = 0;
    uint8_t error_correction_data[2] = {};
    uint8_t length_type_flags = 0;
    uint8_t property_flags = 0;
    uint8_t payload_flags = 0; // payload count and length type; 0 in a single-payload packet
    uint32_t packet_length = 0;
    uint32_t sequence = 0;
    uint32_t padding_length = 0;
    uint32_t send_time = 0; // ms
    uint32_t duration = 0;
    uint32_t stream_number = 0;
    uint32_t media_object_number = 0;
    uint32_t offset_into_media_object = 0;
    uint32_t replicated_data_length = 0;
    int32_t payload_length = 0;
    uint32_t media_object_size = 0; // only written when replicated data has >= 8 bytes
    uint32_t presentation_time = 0;
};

// One payload of the last packet parsed; its bytes lie in payload_buffer from data_offset.
struct AsfPayload {
    uint32_t stream_number = 0; // the byte as stored: bits 0-6 the number, bit 7 a key frame
    uint32_t media_object_number = 0;
    uint32_t offset_into_media_object = 0;
    uint32_t replicated_data_length = 0;
    uint32_t media_object_size = 0; // 0 unless the replicated data has at least 8 bytes
    uint32_t presentation_time = 0;
    uint32_t data_offset = 0;
    uint32_t length = 0;
};

// A packet holds at most this many payloads (the count is 6 bits).
constexpr int ASF_MAX_PAYLOADS = 63;

// Error codes. 1..12 and 1010..1014 are the reader's classic codes; the others refuse structures
// that would make a parse read or write outside the bytes handed in or outside payload_buffer.
enum AsfError : int {
    ASF_OK = 0,
    ASF_NO_HEADER_GUID = 1,         // no Header Object GUID at the start
    ASF_HEADER_TOO_LONG = 2,        // the Header Object is longer than the bytes handed in
    ASF_NO_FILE_PROPERTIES = 3,     // no File Properties Object in the header (or in 1024 objects)
    ASF_NO_STREAM_PROPERTIES = 4,   // no Stream Properties Object after the File Properties
    ASF_NOT_AUDIO = 5,              // the first stream is not an audio stream
    ASF_BAD_STREAM_NUMBER = 6,      // stream number 0 or flag bit 7 set
    ASF_EXTRA_TOO_LONG = 7,         // more than 32 bytes of codec-specific data
    ASF_NO_DATA_AFTER_HEADER = 8,   // no Data Object directly after the Header Object
    ASF_NO_PAYLOAD_BUFFER = 9,      // payload_buffer could not be allocated
    ASF_NO_DATA_GUID = 10,          // check_DATA_header: no Data Object GUID
    ASF_OPAQUE_DATA = 11,           // error correction with opaque data
    ASF_OBJECT_OUTSIDE_HEADER = 13, // a header sub-object, its stream data or the Data Object
                                    // GUID lies outside the Header Object / the bytes handed in
    ASF_BAD_MAX_PACKET_SIZE = 14,   // max_data_packet_size is 0 or above ASF_MAX_PACKET_SIZE
    ASF_DATA_HEADER_SHORT = 15,     // check_DATA_header: fewer than 50 bytes handed in
    ASF_PACKET_TOO_SHORT = 1010,    // fewer than min_data_packet_size + 11 bytes handed in
    ASF_PACKET_INCOMPLETE = 1013,   // the packet is longer than the bytes handed in
    ASF_PADDING_INCOMPLETE = 1014,  // implicit padding to min_data_packet_size not handed in
    ASF_PACKET_FIELDS_OUTSIDE = 1015, // the packet's header fields run past the bytes handed in
                                      // or past the packet's own length
    ASF_PACKET_TOO_LONG = 1016,       // packet length above max_data_packet_size (the payload
                                      // would not fit payload_buffer)
    ASF_COMPRESSED_PAYLOAD = 1017,    // replicated data length 1: compressed payloads
    ASF_PAYLOAD_PAST_PACKET = 1018,   // a payload claims more bytes than its packet holds
};

// Largest max_data_packet_size accepted; far above what audio files use.
constexpr uint32_t ASF_MAX_PACKET_SIZE = 65536;

// Reads the ASF container of a single-stream WMA file. Works on caller-filled byte buffers and
// never reads outside the bytes it is handed.
class TASF_READ : public TASF_AUDIO_PARAMS {
public:
    TASF_READ();
    TASF_READ(const TASF_READ&) = delete;
    TASF_READ& operator=(const TASF_READ&) = delete;

    bool check_GUID_header(const uint8_t* buffer, int length, int& error_code, int& data_offset);
    bool check_DATA_header(const uint8_t* buffer, int length, int& error_code, int& consumed);
    // Cuts every payload of the packet into payload_buffer and payloads. On success count =
    // bytes the packet occupies; on 1013/1014 it is the bytes missing.
    bool check_read_packet(const uint8_t* buffer, int length, int& error_code, int& count);

    // Header Object header.
    uint64_t header_object_size = 0;
    uint32_t number_of_header_objects = 0;
    uint8_t header_reserved[2] = {};
    int32_t header_size = 0; // also the file offset of the Data Object

    // File Properties Object (everything after its GUID).
    uint64_t file_properties_size = 0;
    uint8_t file_id[16] = {};
    uint64_t file_size = 0;
    uint64_t creation_date = 0;
    uint64_t data_packets_count = 0;
    uint64_t play_duration = 0; // 100 ns units
    uint64_t send_duration = 0;
    uint64_t preroll = 0;
    uint32_t file_flags = 0;
    uint32_t min_data_packet_size = 0;
    uint32_t max_data_packet_size = 0;
    uint32_t maximum_bitrate = 0;
    double play_duration_ms = 0.0;

    // Stream Properties Object (the fixed fields after its GUID).
    uint64_t stream_properties_size = 0;
    uint8_t stream_type[16] = {};
    uint8_t error_correction_type[16] = {};
    uint64_t time_offset = 0;
    uint32_t type_specific_data_length = 0;
    uint32_t error_correction_data_length = 0;
    uint16_t stream_flags = 0;

    // Data Object header.
    uint64_t data_object_size = 0;
    uint8_t data_file_id[16] = {};
    uint64_t total_data_packets = 0;
    uint32_t total_data_packet = 0; // low 32 bits of total_data_packets

    AsfPacketInfo packet;
    int payload_count = 0; // of the last packet parsed; 0 after a failure
    AsfPayload payloads[ASF_MAX_PAYLOADS];

    // The audio stream's number (bits 0-6 of its Stream Properties flags).
    uint32_t audio_stream_number() const { return stream_flags & 0x7Fu; }

    std::unique_ptr<uint8_t[]> payload_buffer; // max_data_packet_size bytes once a header passed
    uint32_t payload_buffer_size = 0;          // bytes allocated

    static const uint8_t HEADER_OBJECT_GUID[16];
    static const uint8_t FILE_PROPERTIES_GUID[16];
    static const uint8_t STREAM_PROPERTIES_GUID[16];
    static const uint8_t DATA_OBJECT_GUID[16];
    static const uint8_t AUDIO_MEDIA_GUID[16];
};

} // namespace korvel
