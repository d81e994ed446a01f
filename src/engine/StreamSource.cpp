#include "StreamSource.h"

namespace korvel {

// What a stream is assumed to hold at opening, before the first full fill corrects it.
constexpr double kStreamEstimateBytes = 786432.0;

StreamSource::StreamSource(std::span<const uint8_t> firstBytes, ByteSource read, LogSink log)
    : Mp3FillSource(std::move(log)), firstBytes_(firstBytes), read_(std::move(read)) {}

int StreamSource::ReadInput(uint8_t* buffer, int maxBytes) {
    return read_(buffer, maxBytes);
}

bool StreamSource::Open(SourceFormatSink& format) {
    if (firstBytes_.empty()) {
        return false;
    }
    AdoptFirstFrame(format, firstBytes_.data(), int(firstBytes_.size()), kStreamEstimateBytes);
    return true;
}

} // namespace korvel
