#include "StreamSource.h"

namespace korvel {

static_assert(STREAM_INPUT_SIZE == INPUT_BUFFER_SIZE, "a stream take fills the input buffer");
static_assert(StreamReceiver::kTakeNotArrived == Mp3Fill::kInputNotYet,
              "a take not arrived is input not there yet");

// What a stream is assumed to hold at opening, before the first full fill corrects it.
constexpr double kStreamEstimateBytes = 786432.0;

StreamSource::StreamSource(StreamReceiver& receiver, LogFn log)
    : Mp3FillSource(std::move(log)), receiver_(receiver) {}

int StreamSource::ReadInput(uint8_t* buffer, int) {
    return receiver_.ReadStreamInput(buffer);
}

bool StreamSource::Open(SourceFormatSink& format) {
    if (!receiver_.HasStreamData()) {
        return false;
    }
    AdoptFirstFrame(format, receiver_.FirstStreamBytes(), STREAM_INPUT_SIZE, kStreamEstimateBytes);
    receiver_.ResetStreamReader();
    return true;
}

} // namespace korvel
