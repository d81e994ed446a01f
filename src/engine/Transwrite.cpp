// The conversion export: the playback fills, equalized, written to a WAV file instead of the
// device.
#include "PlaybackEngine.h"

namespace korvel {

namespace {

// Ticks the simultaneous-write box again on every way out, if it was ticked.
class SimultaneousWritePause {
public:
    explicit SimultaneousWritePause(EngineHost& host)
        : host_(host), was_(host.SimultaneousWriteOn()) {
        host_.SetSimultaneousWrite(false);
    }
    ~SimultaneousWritePause() {
        if (was_) {
            host_.SetSimultaneousWrite(true);
        }
    }

private:
    EngineHost& host_;
    bool was_;
};

} // namespace

void PlaybackEngine::StopNow() {
    if (!bPlaying && !bPaused) {
        return;
    }
    Stop();
    StopPlayBackTest();
}

int PlaybackEngine::transwrite() {
    SimultaneousWritePause pause(host_);
    nPlaybackPos = 0;
    nRefillCount = 0;

    int n = 0;
    if (eSourceKind == SourceMp3 || eSourceKind == SourceStream) {
        n = mp3Fill.FirstFill([this](uint8_t* b, int size) { return ReadMp3Input(b, size); },
                              FillBuffers(), Mp3FillCaller::Conversion, nPlaybackPos,
                              nPlaybackFileLen);
        if (n == Mp3Fill::kConversionInitFailed) {
            return -1;
        }
        if (n == Mp3Fill::kConversionDecodeError) {
            mp3Fill.Release();
            return -2;
        }
    } else {
        n = FirstFill();
    }
    if (n < 1) {
        Log("error: n0 <= 0");
        ReleaseDecoder();
        return -9;
    }
    TakeFill(n);
    bStopRequested = false;
    host_.ResetEqualizerStates();
    wavWriter.WriteWaveFile(sTransOutName, nullptr, WavCreate, 0, nChannels, nSamplesPerSec);

    for (;;) {
        const uint32_t frames = nSamplesPerSec != 0 && nChannels != 0
                                    ? (uint32_t(nPlaybackPos) + nPlayOffset - uint32_t(nLastFill)) /
                                          uint32_t(nSamplesPerSec) / uint32_t(nChannels) / 2
                                    : 0;
        host_.SetPositionText(std::to_string(frames / 60) + " : " + std::to_string(frames % 60));
        for (nBlocksSent = 0; nBlocksSent < nRefillBlocks; ++nBlocksSent) {
            const int offset = nBlocksSent * OUTPUT_BLOCK_SIZE;
            EqualizeBlock(offset);
            const uint32_t m = nPlayLength - nPlayOffset;
            const uint32_t take = m >= uint32_t(OUTPUT_BLOCK_SIZE) ? OUTPUT_BLOCK_SIZE : m;
            wavWriter.WriteWaveFile(sTransOutName, pPlayBuffer.get() + offset, WavAppend,
                                    int(take / 2), nChannels, nSamplesPerSec);
            nPlayOffset += take;
        }
        n = RefillFromSource();
        if (n < 1) {
            break;
        }
        TakeFill(n);
    }

    if (eSourceKind == SourceMp3 || eSourceKind == SourceStream) {
        ReleaseDecoder();
        Log("call ExitMP3");
    } else if (eSourceKind == SourceWma && bWmaDecoder) {
        ReleaseDecoder();
        Log("delete WMADEC_class1");
    }
    host_.StopStream();
    wavWriter.WriteWaveFile(sTransOutName, nullptr, WavFinish, 0, nChannels, nSamplesPerSec);
    return 0;
}

} // namespace korvel
