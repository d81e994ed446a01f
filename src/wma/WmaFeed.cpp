#include "WmaFeed.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace korvel {

namespace {

std::string shortest(float v) {
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, result.ptr);
}

// Reads count bytes unless the source ends first; returns the bytes read.
int read_fully(const ByteSource& read, uint8_t* dst, int count) {
    int got = 0;
    while (got < count) {
        const int n = read(dst + got, count - got);
        if (n <= 0) {
            break;
        }
        // A source claiming more than it was asked for cannot push got past count.
        got += std::min(n, count - got);
    }
    return got;
}

std::string one_decimal(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

} // namespace

int64_t wma_output_limit(const TASF_READ& reader, const TWMADEC_class& decoder,
                         std::string* basis) {
    // In sample frames, as doubles: they hold every product of the header's counts.
    const double rate = decoder.sample_rate;
    const double packets = reader.total_data_packet;
    // Superframes per packet: its bytes in block_align pieces, and one short last piece for each
    // object it completes (at most one per payload).
    const double pieces =
        reader.block_align > 0
            ? double(reader.max_data_packet_size) / reader.block_align + ASF_MAX_PAYLOADS
            : ASF_MAX_PAYLOADS; // block_align 0: whole objects
    const int frames_per_superframe = decoder.use_bit_reservoir ? 15 : 1;
    double frames = packets * pieces * frames_per_superframe * decoder.frame_samples;
    std::string why = "what its packets can hold";
    constexpr uint32_t kBroadcast = 0x1; // the File Properties' durations are invalid
    const double duration = double(reader.play_duration) * 1e-7;
    if (duration > 0.0 && (reader.file_flags & kBroadcast) == 0) {
        const double seconds = duration * 1.25 + 5.0;
        if (seconds * rate < frames) {
            frames = seconds * rate;
            why = "its play duration of " + one_decimal(duration) + " s and a margin";
        }
    } else if (reader.bit_rate > 0) {
        const double seconds =
            packets * reader.max_data_packet_size / (reader.bit_rate / 8.0) * 2.0 + 5.0;
        if (seconds * rate < frames) {
            frames = seconds * rate;
            why = "its packets at its byte rate, as it states no play duration";
        }
    }
    if (basis != nullptr) {
        *basis = why;
    }
    const double bytes = std::floor(frames) * decoder.nb_channels * 2;
    return bytes < 9.0e18 ? static_cast<int64_t>(bytes) : INT64_MAX;
}

std::unique_ptr<TWMADEC_class> create_wma_decoder(const TASF_READ& reader, const LogSink& log) {
    std::unique_ptr<TWMADEC_class> decoder(new (std::nothrow) TWMADEC_class(reader));
    if (!decoder) {
        return decoder;
    }
    decoder->reset();
    const TWMADEC_class& d = *decoder;
    log("+++ new WMADEC_class1 ");
    log("+++");
    log("version=" + std::to_string(d.version));
    log("codec_id=" + std::to_string(reader.format_tag));
    log("sample_rate=" + std::to_string(d.sample_rate));
    log("nb_channels=" + std::to_string(d.nb_channels));
    log("bit_rate=" + std::to_string(d.bit_rate));
    log("use_exp_vlc=" + std::to_string(d.use_exp_vlc));
    log("use_variable_block_len=" + std::to_string(d.use_variable_block_len));
    log("use_nb_block_sizes=" + std::to_string(d.use_nb_block_sizes));
    log("use_bit_reservoir=" + std::to_string(d.use_bit_reservoir));
    log("use_noise_coding=" + std::to_string(d.use_noise_coding));
    log("bps_c=" + shortest(d.bps_c));
    log("rt_code_coef_vlc0=" + std::to_string(d.rt_code_coef_vlc0));
    log("rt_code_coef_vlc1=" + std::to_string(d.rt_code_coef_vlc1));
    log("coef_vlc_table=" + std::to_string(d.coef_vlc_table));
    log("---");
    return decoder;
}

// The caller's input_buffer must hold INPUT_BUFFER_SIZE bytes, since fill writes up to that end.
// If allocating pWmaStage fails, FeedWmaPackets returns 0.
WmaFeed::WmaFeed(uint8_t* input_buffer)
    : pInputBuffer(input_buffer),
      pWmaStage(new (std::nothrow) uint8_t[TWMADEC_class::MAX_SUPERFRAME_BYTES]) {}

int WmaFeed::FeedWmaPackets(const ByteSource& read, TASF_READ& reader, TWMADEC_class& decoder,
                            uint8_t* destination, int requested, const LogSink& log,
                            const LogSink& warn) {
    if (bWmaFirstFeed) {
        bWmaFirstFeed = false;
        nWmaReadPos = 0;
        nWmaPacketsDone = 0;
        nWmaLeftover = 0;
        nWmaPayloadNext = 0;
        nWmaPayloadCount = 0;
        bWmaTrackEnded = false;
        objects.start(reader.block_align);
        fill(read, 0);
        int error_code = 0;
        int consumed = 0;
        if (reader.check_DATA_header(pInputBuffer, nWmaInputEnd, error_code, consumed)) {
            log("check_DATA_header  OK");
            nWmaPacketsTotal = static_cast<int>(reader.total_data_packet);
            log("total_data_packet=" + std::to_string(reader.total_data_packet));
            nWmaMaxPacket = static_cast<int>(reader.max_data_packet_size);
            nWmaReadPos = consumed;
        } else {
            nWmaPacketsTotal = 0;
        }
        nWmaOutputLimit = wma_output_limit(reader, decoder, &nWmaOutputBasis);
        nWmaOutputDone = 0;
        bWmaOutputLimited = false;
    }
    if (!pWmaStage || !objects.ok()) {
        return 0;
    }

    int written = 0;
    if (nWmaLeftover > 0) {
        const int n = std::min(nWmaLeftover, requested);
        std::memcpy(destination, pWmaStage.get() + nWmaLeftoverPos, static_cast<size_t>(n));
        written = n;
        nWmaLeftover -= n;
        nWmaLeftoverPos += n;
        if (nWmaLeftover > 0) {
            return written;
        }
    }

    // Superframes of a completed media object first, then the packet's further payloads, then
    // the next packet.
    while (!bWmaOutputLimited) {
        const uint8_t* superframe = nullptr;
        int length = 0;
        if (objects.next_superframe(superframe, length)) {
            int out = 0;
            decoder.decode_superframe(reinterpret_cast<int16_t*>(pWmaStage.get()), out, superframe,
                                      length);
            if (out > nWmaOutputLimit - nWmaOutputDone) {
                // What passes the limit is not audio the file can hold: the track ends here.
                out = static_cast<int>(nWmaOutputLimit - nWmaOutputDone);
                bWmaOutputLimited = true;
                bWmaTrackEnded = true;
                (warn ? warn : log)("wma: the decoded audio passes the " +
                                    one_decimal(double(nWmaOutputLimit) /
                                                (decoder.sample_rate * 2.0 * decoder.nb_channels)) +
                                    " s that the file's header allows (" + nWmaOutputBasis +
                                    "); the track ends here");
            }
            nWmaOutputDone += out;
            if (written + out >= requested) {
                nWmaLeftover = written + out - requested;
                std::memcpy(destination + written, pWmaStage.get(),
                            static_cast<size_t>(out - nWmaLeftover));
                nWmaLeftoverPos = out - nWmaLeftover;
                return requested;
            }
            std::memcpy(destination + written, pWmaStage.get(), static_cast<size_t>(out));
            written += out;
            continue;
        }
        if (nWmaPayloadNext < nWmaPayloadCount) {
            const AsfPayload& payload = reader.payloads[nWmaPayloadNext++];
            // Other streams' payloads are skipped.
            if ((payload.stream_number & 0x7Fu) == reader.audio_stream_number()) {
                objects.add(payload, reader.payload_buffer.get() + payload.data_offset);
            }
            continue;
        }
        if (bWmaTrackEnded || nWmaPacketsDone >= nWmaPacketsTotal) {
            break;
        }
        if (!next_packet(read, reader)) {
            bWmaTrackEnded = true;
            break;
        }
        ++nWmaPacketsDone;
        nWmaPayloadNext = 0;
        nWmaPayloadCount = reader.payload_count;
    }
    return written;
}

void WmaFeed::fill(const ByteSource& read, int from) {
    const int got = read_fully(read, pInputBuffer + from, INPUT_BUFFER_SIZE - from);
    nWmaInputEnd = from + got;
    bWmaInputEnded = nWmaInputEnd < INPUT_BUFFER_SIZE;
    // What lies beyond the bytes read is no part of the file: zeros, never an earlier read's.
    std::memset(pInputBuffer + nWmaInputEnd, 0,
                static_cast<size_t>(INPUT_BUFFER_SIZE - nWmaInputEnd));
}

void WmaFeed::refill(const ByteSource& read) {
    const int tail = nWmaInputEnd - nWmaReadPos;
    std::memmove(pInputBuffer, pInputBuffer + nWmaReadPos, static_cast<size_t>(tail));
    if (bWmaInputEnded) {
        // Everything from the old end on is already zero, so clearing nWmaReadPos bytes is enough:
        // end 1000 and position 700 leave a tail of 300, and bytes 300 to 999 are cleared.
        std::memset(pInputBuffer + tail, 0, static_cast<size_t>(nWmaReadPos));
        nWmaInputEnd = tail;
    } else {
        fill(read, tail);
    }
    nWmaReadPos = 0;
}

bool WmaFeed::next_packet(const ByteSource& read, TASF_READ& reader) {
    // Kept below half the buffer, so that every refill reads at least as many bytes as it
    // moves, whatever largest packet the header states.
    const int keep = std::min(nWmaMaxPacket + 100, INPUT_BUFFER_SIZE / 2);
    if (INPUT_BUFFER_SIZE - nWmaReadPos < keep) {
        refill(read);
    }
    // The reader wants a margin after a packet, so it is handed the zeros after the end too.
    int error_code = 0;
    // On success count is the packet's size, but after some failures it is the number of bytes
    // missing, so parsed is tested before count is used.
    int count = 0;
    bool parsed = reader.check_read_packet(pInputBuffer + nWmaReadPos,
                                           INPUT_BUFFER_SIZE - nWmaReadPos, error_code, count);
    // At position 0 the buffer is already as full as it can get, and once the source has ended no
    // bytes can be added, so a second attempt could gain nothing.
    if (!parsed && nWmaReadPos > 0 && !bWmaInputEnded) {
        // A packet longer than the bytes left: once more from a full buffer.
        refill(read);
        parsed = reader.check_read_packet(pInputBuffer, INPUT_BUFFER_SIZE, error_code, count);
    }
    // A packet running into the zeros after the end is cut short: the file ends before it.
    if (!parsed || count > nWmaInputEnd - nWmaReadPos) {
        return false;
    }
    // The payloads already lie in reader.payload_buffer, so a later refill may overwrite this
    // packet's input bytes.
    nWmaReadPos += count;
    return true;
}

} // namespace korvel
