#pragma once
// How long an MP3 file plays: the frame count its first frame states (a Xing/Info or VBRI
// header, as encoders write for VBR and most CBR files) or, without one, its audio bytes over the
// size of the frames at its start.

#include <cstdint>

namespace korvel {

// PCM bytes the file's frames decode to at outputChannels 16-bit channels. bytes[0, count) are
// the first bytes of the audio (past any ID3v2 tag) and audioBytes all of it; -1 when the bytes
// hold no frame.
int64_t Mp3PcmLength(const uint8_t* bytes, int count, int64_t audioBytes, int outputChannels);

} // namespace korvel
