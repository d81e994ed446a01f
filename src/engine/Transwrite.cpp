// The conversion export: the playback fills, equalized, written to a WAV file instead of the
// device.
#include "ExportResult.h"
#include "PlaybackEngine.h"

namespace korvel {

namespace {

// Simultaneous writing is off while the export runs and back on, if it was, on every way out.
class SimultaneousWritePause {
public:
    explicit SimultaneousWritePause(PlaybackEngine& engine)
        : engine_(engine), was_(engine.Switches()) {
        PlaybackSwitches off = was_;
        off.simultaneousWrite = false;
        engine_.SetSwitches(off);
    }
    ~SimultaneousWritePause() {
        PlaybackSwitches now = engine_.Switches();
        now.simultaneousWrite = was_.simultaneousWrite;
        engine_.SetSwitches(now);
    }

private:
    PlaybackEngine& engine_;
    PlaybackSwitches was_;
};

} // namespace

void PlaybackEngine::StopNow() {
    if (!bPlaying && !bPaused) {
        return;
    }
    Stop();
    StopPlayBackTest();
}

int PlaybackEngine::Export(const std::string& path) {
    sTransOutName = path;
    AllocBuffer();
    const int result = transwrite();
    CleanUpBuffers();
    return result;
}

int PlaybackEngine::transwrite() {
    const SimultaneousWritePause pause(*this);
    nPlaybackPos = 0;
    nRefillCount = 0;

    int n = FirstFill(FillPurpose::Conversion);
    if (n == Source::kConversionInitFailed || n == Source::kConversionDecodeError) {
        return n;
    }
    if (n < 1) {
        Log("error: n0 <= 0");
        if (source_) {
            source_->ReleaseDecoder();
        }
        return ExportNoSound;
    }
    TakeFill(n);
    bStopRequested = false;
    equalizer_.ResetEqualizerStates();
    clipCount = {};
    // Room for RF64 only where the output may come near the 4 GiB limit: an ordinary export
    // keeps the plain header.
    constexpr int64_t kRf64RoomFrom = int64_t(1) << 31;
    const WavLimit limit =
        nTrackLength < 0 || nTrackLength >= kRf64RoomFrom ? WavLimit::Rf64 : WavLimit::End;
    wavWriter.WriteWaveFile(sTransOutName, nullptr, WavCreate, 0, nChannels, nSamplesPerSec, limit);

    for (;;) {
        const int64_t seconds = nSamplesPerSec > 0 && nChannels > 0
                                    ? PlayedBytes() / nSamplesPerSec / nChannels / 2
                                    : 0;
        host_.SetPositionText(std::to_string(seconds / 60) + " : " + std::to_string(seconds % 60));
        for (nBlocksSent = 0; nBlocksSent < nRefillBlocks; ++nBlocksSent) {
            const int offset = nBlocksSent * OUTPUT_BLOCK_SIZE;
            EqualizeBlock(offset);
            const uint32_t m = nPlayLength - nPlayOffset;
            const uint32_t take = m >= uint32_t(OUTPUT_BLOCK_SIZE) ? OUTPUT_BLOCK_SIZE : m;
            wavWriter.WriteWaveFile(sTransOutName, pPlayBuffer.get() + offset, WavAppend,
                                    int(take / 2), nChannels, nSamplesPerSec);
            nPlayOffset += take;
        }
        n = Refill();
        if (n < 1) {
            break;
        }
        TakeFill(n);
    }

    source_->EndTrack();
    host_.PlaybackStopped();
    wavWriter.WriteWaveFile(sTransOutName, nullptr, WavFinish, 0, nChannels, nSamplesPerSec);
    Log(clipCount.Text());
    return ExportWritten;
}

} // namespace korvel
