#pragma once

#include "Asf_read2.h"
#include "MediaObjectAssembler.h"
#include "Wmadec_class.h"
#include "common/ByteSource.h"
#include "common/LogSink.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace korvel {

// Makes the track's decoder from the reader's audio parameters, resets it and logs its set-up
// ("+++ new WMADEC_class1 ", the parameter lines, "---"). The lines are logged even when the
// decoder's construction failed (ok false); the decoder is returned either way.
std::unique_ptr<TWMADEC_class> create_wma_decoder(const TASF_READ& reader, const LogSink& log);

// The most PCM bytes one track of this file may decode (whole sample frames), with in basis how
// it was found, for the log. The least of what the header allows:
//  - its play duration (File Properties; not when the broadcast flag marks it invalid) plus a
//    quarter plus 5 s. The duration includes the preroll and is rounded by its writer, and the
//    decoded audio runs past the content by the decoder's first frame and the whole frames of
//    the last superframe (at most 15 frames: about 1 s at 8 kHz, 0.7 s at 44.1 kHz);
//  - without a play duration, the bytes of the packets the header counts, played at the
//    stream's byte rate (nAvgBytesPerSec), twice over plus 5 s (the rate is an average);
//  - what those packets can hold at all: max_data_packet_size / block_align + 63 superframes
//    per packet (its bytes in block_align pieces and one short last piece for each object it
//    completes, at most one per payload), each giving at most one frame (15 with the bit
//    reservoir: 14 coded and the one the reservoir completes).
// So a damaged block_align, which cuts the stream into superframes of a few bytes that each
// decode as frames, makes no more audio than the header's duration allows.
int64_t wma_output_limit(const TASF_READ& reader, const TWMADEC_class& decoder,
                         std::string* basis = nullptr);

// The playback feed of one WMA track: reads the data packets from a byte source through a
// 16384-byte input buffer, rebuilds the audio stream's media objects from their payloads,
// decodes them superframe by superframe and hands out the PCM in requested amounts, carrying
// what does not fit to the next call.
class WmaFeed {
public:
    // input_buffer: the engine's compressed-input buffer of INPUT_BUFFER_SIZE bytes (not owned).
    explicit WmaFeed(uint8_t* input_buffer);

    // The next FeedWmaPackets call starts at the Data Object (where the byte source must stand).
    void start_track() { bWmaFirstFeed = true; }

    // Writes up to requested bytes of PCM to destination and returns how many it wrote; fewer
    // than requested means the packets are exhausted (or one could not be parsed). Packets are
    // parsed only from bytes the source gave: when it ends, whatever does not hold a whole
    // packet ends the track, however many packets the header claims. The work of a call grows
    // with the bytes it reads and decodes, never with a count the file states. The track's
    // audio ends at wma_output_limit bytes, with one line to `warn` (without it, the log).
    int FeedWmaPackets(const ByteSource& read, TASF_READ& reader, TWMADEC_class& decoder,
                       uint8_t* destination, int requested, const LogSink& log,
                       const LogSink& warn = {});

    bool bWmaFirstFeed = false;
    int nWmaReadPos = 0;
    int nWmaPacketsDone = 0;
    int nWmaPacketsTotal = 0;
    int nWmaMaxPacket = 0;
    int nWmaLeftover = 0;
    int nWmaLeftoverPos = 0;
    int nWmaPayloadNext = 0;     // next payload of the last packet parsed
    int nWmaPayloadCount = 0;    // payloads in it
    int nWmaInputEnd = 0;        // bytes of the input buffer that hold bytes read from the source
    bool bWmaInputEnded = false; // the source has given its last byte
    bool bWmaTrackEnded = false; // no packet is left: the input ran out or one did not parse
    int64_t nWmaOutputLimit = 0; // wma_output_limit of the track
    int64_t nWmaOutputDone = 0;  // PCM bytes decoded so far, handed out or left over
    bool bWmaOutputLimited = false; // the track ended at nWmaOutputLimit

private:
    std::string nWmaOutputBasis; // how nWmaOutputLimit was found, for the log

    // Reads from the source into the input buffer from offset from to its end.
    void fill(const ByteSource& read, int from);
    // Moves the unread bytes to the start of the input buffer and fills the rest from the
    // source, unless it has ended.
    void refill(const ByteSource& read);
    // Parses the packet at nWmaReadPos; false when none is there (the track ends).
    bool next_packet(const ByteSource& read, TASF_READ& reader);

    uint8_t* pInputBuffer;
    std::unique_ptr<uint8_t[]> pWmaStage;
    MediaObjectAssembler objects;
};

} // namespace korvel
