/*
 * Opens an MP3 file and limits reading to the audio between its tags. Open reads the first input
 * once to learn the format and length, then rewinds, so the first fill decodes from the start of
 * the audio.
 */
#include "Mp3Source.h"

#include "mp3/Id3Tags.h"
#include "mp3/Mp3Length.h"

namespace korvel {

Mp3Source::Mp3Source(std::string name, SourceServices services)
    : Mp3FillSource(services.log, services.warn), name_(std::move(name)),
      services_(std::move(services)) {}

int Mp3Source::ReadInput(uint8_t* buffer, int maxBytes) {
    // A trailing ID3v1 tag is not audio.
    return file_.ReadUntil(buffer, maxBytes, audioEnd_);
}

bool Mp3Source::Open(SourceFormatSink& format) {
    if (!file_.Open(name_, services_)) {
        return false;
    }
    log_("file ext is mp3");
    // The search and the decoder start after any leading ID3v2 tags.
    const Mp3AudioRange range = FindMp3AudioRange(file_.get());
    // Must be set before the read below, because ReadInput stops at this offset and it starts as
    // 0.
    audioEnd_ = range.end;
    const int got = ReadInput(services_.pInputBuffer, INPUT_BUFFER_SIZE);
    AdoptFirstFrame(format, services_.pInputBuffer, got, double(range.Length()));
    const int channels = Output().channels;
    // Comes after AdoptFirstFrame, which sets output_ and with it the channel count used here.
    format.AdoptTrackLength(Mp3PcmLength(services_.pInputBuffer, got, range.Length(), channels));
    std::fseek(file_.get(), long(range.begin), SEEK_SET);
    return true;
}

} // namespace korvel
