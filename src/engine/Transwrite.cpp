// The conversion export: the playback fills, equalized, written to a WAV file instead of the
// device.
#include "ExportResult.h"
#include "LogFormat.h"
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
        // The switches are read afresh, so a change made to the others during the export survives;
        // only simultaneousWrite goes back to its saved value.
        PlaybackSwitches now = engine_.Switches();
        now.simultaneousWrite = was_.simultaneousWrite;
        engine_.SetSwitches(now);
    }

private:
    PlaybackEngine& engine_;
    PlaybackSwitches was_;
};

} // namespace

// Does nothing unless playing or paused, so Shutdown can call it in any state.
void PlaybackEngine::StopImmediately() {
    if (!bPlaying && !bPaused) {
        return;
    }
    Stop();
    StopPlayBackTest();
}

void PlaybackEngine::Shutdown() {
    StopImmediately();
    CloseSource();
    pInputBuffer.reset();
    lowPassFilter.reset();
    shutDown_ = true;
}

// The buffers live exactly as long as transwrite, whose early returns all come back here and so
// still reach CleanUpBuffers.
int PlaybackEngine::Export(const std::string& path) {
    AllocBuffer();
    const int result = transwrite(path);
    CleanUpBuffers();
    return result;
}

int PlaybackEngine::transwrite(const std::string& path) {
    const SimultaneousWritePause pause(*this);
    nPlaybackPos = 0;
    nRefillCount = 0;

    int n = FirstFill(FillPurpose::Conversion);
    // These two results are negative, so they have to be caught before the n < 1 test, which would
    // report them as ExportNoSound.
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
    clipCount_ = {};
    // Room for RF64 only where the output may come near the 4 GiB limit: an ordinary export
    // keeps the plain header.
    constexpr int64_t kRf64RoomFrom = int64_t(1) << 31;
    // A negative track length also gets the RF64 room; otherwise it starts at 2 GiB, half the
    // plain limit.
    const WavLimit limit =
        nTrackLength < 0 || nTrackLength >= kRf64RoomFrom ? WavLimit::Rf64 : WavLimit::End;
    wavWriter_.WriteWaveFile(path, nullptr, WavCreate, 0, format_.channels, format_.samplesPerSec,
                             limit);

    for (;;) {
        const bool known = format_.samplesPerSec > 0 && format_.channels > 0;
        host_.SetPositionText(PositionText(
            PlayedBytes(), known ? int64_t(format_.samplesPerSec) * format_.channels * 2 : 0));
        for (nBlocksSent = 0; nBlocksSent < nRefillBlocks; ++nBlocksSent) {
            const int offset = nBlocksSent * OUTPUT_BLOCK_SIZE;
            EqualizeBlock(offset);
            // What is left of this fill. Taking no more than m keeps the unsigned subtraction from
            // wrapping, and once m is 0 any further blocks write 0 samples. With 1000 bytes left
            // and a larger block, take is 1000 and 500 samples of 16 bits are written.
            const uint32_t m = nPlayLength - nPlayOffset;
            const uint32_t take = m >= uint32_t(OUTPUT_BLOCK_SIZE) ? OUTPUT_BLOCK_SIZE : m;
            wavWriter_.WriteWaveFile(path, pPlayBuffer.get() + offset, WavAppend, int(take / 2),
                                     format_.channels, format_.samplesPerSec);
            nPlayOffset += take;
        }
        // Any result below 1, negative ones included, ends the export as written; the file is
        // still finished below.
        n = Refill();
        if (n < 1) {
            break;
        }
        TakeFill(n);
    }

    source_->EndTrack();
    host_.PlaybackStopped();
    wavWriter_.WriteWaveFile(path, nullptr, WavFinish, 0, format_.channels, format_.samplesPerSec);
    Log(clipCount_.Text());
    return ExportWritten;
}

} // namespace korvel
