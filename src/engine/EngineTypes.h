#pragma once
#include "common/ByteSource.h"
#include "common/LogSink.h"
#include "common/WaveFormatEx.h"

#include <cstdint>

namespace korvel {

constexpr int PLAYBACK_BUFFER_SIZE = 442368; // one fill: six output blocks
constexpr int OUTPUT_BLOCK_SIZE = 73728;     // one device buffer
constexpr int PLAY_BUFFER_SLACK = 4608;      // one decoded MP3 frame beyond the end
constexpr int PLAY_BUFFER_ALLOCATION = PLAYBACK_BUFFER_SIZE + PLAY_BUFFER_SLACK;
constexpr int CARRY_BUFFER_SIZE = 4608;
constexpr int OUTPUT_BUFFER_COUNT = 4;

enum EStatus : uint8_t { StatusRunning = 0, StatusError = 1, StatusDone = 2, StatusStop = 3 };

enum SourceKind : int32_t { SourceWav = 1, SourceMp3 = 2, SourceStream = 3, SourceWma = 4 };

} // namespace korvel
