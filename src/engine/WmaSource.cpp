/*
 * Opens an ASF file, derives the play format and the expected PCM length from its header, and
 * decodes packets on demand. Open must come first: it fills the shared asfReader that the decoder
 * is created from and leaves the file at the first byte after the header. FirstFill makes a new
 * decoder, Refill goes on with it, and both decode through Feed.
 */
#include "WmaSource.h"

#include "LogFormat.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace korvel {

WmaSource::WmaSource(std::string name, SourceServices services)
    : name_(std::move(name)), services_(std::move(services)), wmaFeed_(services_.pInputBuffer) {}

bool WmaSource::Open(SourceFormatSink& format) {
    if (!file_.Open(name_, services_)) {
        return false;
    }
    const LogSink& log = services_.log;
    TASF_READ& asf = *services_.asfReader;
    uint8_t* input = services_.pInputBuffer;
    std::FILE* file = file_.get();
    log("file ext is wma");
    // The check below is given the full buffer length even for a shorter file, so the unread part
    // has to be zeros, not leftovers.
    std::memset(input, 0, INPUT_BUFFER_SIZE);
    const size_t got = std::fread(input, 1, INPUT_BUFFER_SIZE, file);
    // A header larger than the input buffer (cover art) is read whole, so such files open too.
    std::vector<uint8_t> header;
    const uint8_t* bytes = input;
    int length = INPUT_BUFFER_SIZE;
    if (got >= 24) {
        uint64_t size = 0;
        // The header object's size is a 64-bit little-endian value at offset 16, behind its GUID;
        // hence the 24 bytes required above.
        for (int i = 7; i >= 0; --i) {
            size = size << 8 | input[16 + i];
        }
        constexpr uint64_t MAX_HEADER = 16u << 20;
        // The cap keeps a corrupt size from causing a huge allocation; beyond it the check gets
        // just the input buffer.
        if (size + 50 > INPUT_BUFFER_SIZE && size <= MAX_HEADER) {
            header.resize(size_t(size) + 50);
            std::fseek(file, 0, SEEK_SET);
            // Shrinks to the bytes really read, so length never covers more than the file gave.
            header.resize(std::fread(header.data(), 1, header.size(), file));
            bytes = header.data();
            length = int(header.size());
        }
    }
    int error = 0;
    int dataOffset = 0;
    if (!asf.check_GUID_header(bytes, length, error, dataOffset)) {
        log("check_GUID_header  NG");
        log("error_code0=" + std::to_string(error));
        return false;
    }
    log("check_GUID_header  OK");
    char tag[8];
    std::snprintf(tag, sizeof tag, "%04X", unsigned(uint16_t(asf.format_tag)));
    log(std::string("wma_type=") + tag);
    format.AdoptSampleRate(int(asf.sample_rate));
    format.AdoptFormat(asf.nb_channels, asf.bit_rate / 8, asf.block_align);
    // Has to follow AdoptFormat, which passes on the container's own block align.
    format.ForceBlockAlign(4);
    log(" Force to set nblock is 4");
    log(" nbit_per_sample=" + std::to_string(asf.bits_per_sample));
    log(" play_duration[ms]=" + FormatReal(asf.play_duration_ms));
    // Decoded size in bytes: 10000 ms at 44100 Hz, stereo, 16 bits is 10 * 44100 * 2 * 2 =
    // 1764000. The clamp below keeps the conversion to an integer in range.
    const double size = asf.play_duration_ms * 0.001 * int32_t(asf.sample_rate) *
                        int16_t(asf.nb_channels) * double(asf.bits_per_sample / 8);
    const auto dataSize = int64_t(std::clamp(size, 0.0, double(INT64_MAX / 2)));
    log(" file_size_data=" + std::to_string(dataSize));
    log("min_data_packet_size=" + std::to_string(asf.min_data_packet_size));
    log("max_data_packet_size=" + std::to_string(asf.max_data_packet_size));
    std::fseek(file, asf.header_size, SEEK_SET);
    format.AdoptPlaybackFileLen(dataSize);
    return true;
}

int WmaSource::FirstFill(FillContext& fill, FillPurpose) {
    WMADEC_class1 = create_wma_decoder(*services_.asfReader, services_.log);
    // Set even when no usable decoder came back, so EndTrack still cleans up; the fills then
    // return 0.
    bWmaDecoder = true;
    wmaFeed_.start_track();
    if (!WMADEC_class1 || !WMADEC_class1->ok) {
        return 0;
    }
    return Feed(fill);
}

int WmaSource::Refill(FillContext& fill) {
    if (WMADEC_class1 && WMADEC_class1->ok) {
        return Feed(fill);
    }
    return 0;
}

int WmaSource::Feed(FillContext& fill) {
    std::FILE* file = file_.get();
    const ByteSource read = [file](uint8_t* buffer, int maxBytes) {
        // A negative request becomes 0; cast to size_t it would turn into an enormous count.
        return int(std::fread(buffer, 1, size_t(std::max(maxBytes, 0)), file));
    };
    return wmaFeed_.FeedWmaPackets(read, *services_.asfReader, *WMADEC_class1, fill.pPlayBuffer,
                                   PLAYBACK_BUFFER_SIZE, services_.log, services_.warn);
}

void WmaSource::ReleaseDecoder() {
    // Clearing the flag makes a second release harmless, and an EndTrack after it logs nothing.
    if (bWmaDecoder) {
        WMADEC_class1.reset();
        bWmaDecoder = false;
    }
}

void WmaSource::EndTrack() {
    if (bWmaDecoder) {
        ReleaseDecoder();
        services_.log("delete WMADEC_class1");
    }
}

} // namespace korvel
