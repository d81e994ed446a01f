/*
 * Plays one loaded track through the output device and keeps count of its position, length and
 * clipping. Load makes the source, whose Open reports the format back through the Adopt methods;
 * Play allocates the buffers, takes the first fill, opens the device and queues four blocks. After
 * that OutBlock handles each returned buffer, copying in the next block and refilling the play
 * buffer once six have gone out. eStatus steers the cycle: at StatusDone no more blocks are
 * queued, and when the last one is back StopPlayBackTest closes the device and ends the track.
 */
#include "PlaybackEngine.h"

#include "LogFormat.h"
#include "filter/LowPassFill.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace korvel {

namespace {

constexpr uint32_t FULL_VOLUME_FLOOR = 0xCCCC;
// Bounds the polling for each buffer in StopPlayBackTest, so a header that is never marked done
// cannot hang the stop.
constexpr int DONE_CHECKS = 32768;
// A header's dwUser once the track's audio is copied into it: the device equalizes it. A
// header never filled plays its zeros as they are.
constexpr uintptr_t kTrackAudio = 1;

} // namespace

PlaybackEngine::PlaybackEngine(EngineHost& host, Equalizer& equalizer)
    : host_(host), equalizer_(equalizer), format_{equalizer.SampleRate()},
      pInputBuffer(new uint8_t[INPUT_BUFFER_SIZE]()),
      wavWriter_([this](const std::string& line) { WriterLine(line, false); },
                 [this](const std::string& line) { WriterLine(line, true); }) {
    // The listener holds a bare this, so the destructor takes it back before anything else.
    equalizer_.SetChangeListener([this] { SetUpChanged(); });
}

void PlaybackEngine::WriterLine(const std::string& line, bool warn) {
    // Captures the line by value, because a posted call runs after the caller's string may be
    // gone.
    const auto tell = [this, line, warn] { warn ? host_.Warn(line) : host_.Log(line); };
    if (std::this_thread::get_id() == ownerThread_) {
        tell();
    } else {
        host_.Post(tell); // the simultaneous write on the device's thread
    }
}

void PlaybackEngine::SetSwitches(const PlaybackSwitches& switches) {
    switches_ = switches;
    SetUpChanged();
}

void PlaybackEngine::SetOutputFade(float factor) {
    outputFade_ = factor;
    SetUpChanged();
}

OutputSetUp PlaybackEngine::CurrentSetUp() const {
    return {equalizer_.chain().setUp(), switches_.chain, switches_.simultaneousWrite, outputFade_};
}

void PlaybackEngine::SetUpChanged() {
    // Without a chain there is nothing to update, as a new one is built from CurrentSetUp when the
    // device opens. While a post is pending, further changes need none of their own: the task
    // reads the set-up when it runs, not when it was posted.
    if (!deviceChain_ || setUpPosted_) {
        return;
    }
    setUpPosted_ = true;
    host_.Post([this] {
        // Cleared before the checks, so that a later change can post again even if this task finds
        // the device closed.
        setUpPosted_ = false;
        if (!shutDown_ && deviceChain_) {
            deviceChain_->Publish(CurrentSetUp());
        }
    });
}

void PlaybackEngine::CreateLowPassFilter() {
    lowPassFilter = std::make_unique<TFFT2_class>(-1, 99.0, 0.9);
    for (const auto& line : LowPassStartupLines(*lowPassFilter, PLAYBACK_BUFFER_SIZE).lines) {
        Log(line);
    }
}

PlaybackEngine::~PlaybackEngine() {
    equalizer_.SetChangeListener({});
    if (hwo != nullptr) {
        // The reset makes the device give up its queued buffers before their headers are
        // unprepared and the device is closed. The header data and deviceChain_ are members, freed
        // only after this body, so they outlive the device's use of them.
        waveOutReset(hwo);
        for (auto& b : waveHeaders) {
            if (b) {
                waveOutUnprepareHeader(hwo, &b->header);
            }
        }
        waveOutClose(hwo);
    }
    CloseSource();
}

// ---- transport ----------------------------------------------------------------------------

void PlaybackEngine::Play() {
    ArmWidthLog();
    if (!bFileOpen) {
        return;
    }
    // bPlaying stays true during a pause, so both flags together mean a paused track, which
    // resumes without a new fill or device.
    if (bPaused && bPlaying) {
        bPaused = false;
        waveOutRestart(hwo);
        host_.TransportChanged();
        return;
    }
    if (bPlaying) {
        return;
    }

    bPaused = false;
    bPlaying = true;
    eStatus = StatusRunning;
    // The buffers must exist before FirstFill, which hands their addresses to the source, and the
    // position must be 0 by then because the fill receives it too.
    AllocBuffer();
    nPlaybackPos = 0;
    nRefillCount = 0;
    heardBytes_ = 0;

    const int n = FirstFill(FillPurpose::Play);
    TakeFill(n);
    bStopRequested = false;

    clipCount_ = {};
    if (switches_.simultaneousWrite) {
        // Creates the file with no samples before the device opens, since the device's chain is
        // given the same writer.
        wavWriter_.WriteWaveFile(sOutTestWav, nullptr, WavCreate, 0, format_.channels,
                                 format_.samplesPerSec);
    }
    LogWidthOnce();

    if (TestOpenOutputDevice()) {
        StartPlayBackTest();
        host_.TransportChanged();
        return;
    }
    Log(" TestOpenOutputDevice(hWnd) failed");
    // Undoes what the steps above set up, the buffers and the decoder started by the first fill.
    // The track itself stays loaded.
    CleanUpBuffers();
    source_->ReleaseDecoder();
    bPlaying = false;
}

void PlaybackEngine::Stop() {
    Log("STOP key was Clicked ");
    if (!bPlaying && !bPaused) {
        return;
    }
    bStopRequested = true;
    // From here OutBlock queues nothing more. The reset returns the queued buffers, and the last
    // of their posted notifications runs StopPlayBackTest; bStopRequested keeps that from being
    // reported as the end of the track.
    eStatus = StatusDone;
    if (!bPaused) {
        waveOutPause(hwo);
    }
    waveOutReset(hwo);
    host_.PlaybackStopped();
}

void PlaybackEngine::Pause() {
    if (!bFileOpen || !bPlaying) {
        return;
    }
    if (!bPaused) {
        waveOutPause(hwo);
        bPaused = true;
    } else {
        bPaused = false;
        waveOutRestart(hwo);
    }
    host_.TransportChanged();
}

// ---- fills ----------------------------------------------------------------------------------

FillContext PlaybackEngine::Fill() {
    FillContext fill;
    fill.pInputBuffer = pInputBuffer.get();
    fill.pPlayBuffer = pPlayBuffer.get();
    fill.pCarryBuffer = pCarryBuffer.get();
    fill.nPlaybackPos = nPlaybackPos;
    // The position is passed as a value but the length by address, so a fill can change the length
    // that OutBlock later tests for the next refill.
    fill.nPlaybackFileLen = &nPlaybackFileLen;
    // The count makes EngineState::Busy true until the track stops.
    fill.refilled = [this] { ++nRefillCount; };
    fill.lowPass = switches_.lowPass ? lowPassFilter.get() : nullptr;
    return fill;
}

int PlaybackEngine::FirstFill(FillPurpose purpose) {
    if (!source_) {
        return 0;
    }
    FillContext fill = Fill();
    return source_->FirstFill(fill, purpose);
}

int PlaybackEngine::Refill() {
    if (!source_) {
        return 0;
    }
    FillContext fill = Fill();
    return source_->Refill(fill);
}

void PlaybackEngine::TakeFill(int n) {
    // The fill must not be negative: nPlayLength is unsigned, so a failure code such as -9 would
    // become a length of almost 4 GB.
    nPlayLength = uint32_t(n);
    nPlaybackPos += n;
    nPlayOffset = 0;
    nBlocksSent = 0;
    nLastFill = n;
}

void PlaybackEngine::RefillPlayBuffer() {
    const int n = Refill();
    TakeFill(n);
}

void PlaybackEngine::LogWidthOnce() {
    if (bWidthLogArmed) {
        // A stereo frame of 4 bytes gives 4 / 2 * 8 = 16 bits; with no channels the width is 0
        // rather than a division by zero.
        const int bits = format_.channels != 0 ? format_.blockAlign / format_.channels * 8 : 0;
        Log("   wbit= " + std::to_string(bits));
        bWidthLogArmed = false;
    }
}

void PlaybackEngine::EqualizeBlock(int offset) {
    if (pPlayBuffer == nullptr) {
        return;
    }
    LogWidthOnce();
    // Only the valid part of the block counts; the rest is last fill's audio or silence.
    const int64_t validBytes =
        std::clamp<int64_t>(int64_t(nPlayLength) - offset, 0, OUTPUT_BLOCK_SIZE);
    equalizer_.EqualizeBlock(pPlayBuffer.get() + offset, format_.blockAlign, format_.channels,
                             switches_.chain, int(validBytes), &clipCount_);
    host_.ClipCountChanged(clipCount_);
    if (switches_.simultaneousWrite) {
        const int64_t valid = int64_t(nPlayLength) - offset;
        if (valid > 0) {
            // The writer's count is half the bytes, one for each 16-bit sample: 36864 for a full
            // block, 13136 for 26272 valid bytes.
            const int count = valid >= OUTPUT_BLOCK_SIZE ? OUTPUT_BLOCK_SIZE / 2 : int(valid / 2);
            wavWriter_.WriteWaveFile(sOutTestWav, pPlayBuffer.get() + offset, WavAppend, count,
                                     format_.channels, format_.samplesPerSec);
        }
    }
}

// ---- source ---------------------------------------------------------------------------------

SourceServices PlaybackEngine::Services() {
    SourceServices services;
    // The callbacks hold this and the buffer and reader are lent, so a source must not outlive the
    // engine.
    services.log = [this](const std::string& line) { Log(line); };
    services.warn = [this](const std::string& line) { host_.Warn(line); };
    services.messageBox = [this](const std::string& text, const std::string& caption) {
        host_.MessageBox(text, caption);
    };
    services.pInputBuffer = pInputBuffer.get();
    services.asfReader = &asfReader;
    services.streams = streamSources_;
    return services;
}

void PlaybackEngine::CloseSource() {
    if (!bFileOpen) {
        return;
    }
    source_.reset();
    bFileOpen = false;
}

bool PlaybackEngine::Load(const std::string& name) {
    if (shutDown_) {
        return false;
    }
    // The old source goes before a new one is made, since sources are lent the same input buffer
    // and ASF reader.
    CloseSource();
    Log("+File Open");
    eSourceKind = SourceKindOf(name);
    if (const auto claimed = KindTheNameContradicts(name, eSourceKind)) {
        const auto upper = [](SourceKind kind) {
            std::string text = InputFormatName(kind);
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return char(std::toupper(c)); });
            return text;
        };
        host_.Warn("warning: the file holds " + upper(eSourceKind) + ", not " + upper(*claimed) +
                   " as its name says; it plays as " + upper(eSourceKind));
    }
    source_ = MakeSource(eSourceKind, name, Services());
    // Open calls back into the Adopt methods, so the format and lengths may already have changed
    // when it fails. Only bFileOpen, set after success, says that a track can be played.
    if (!source_ || !source_->Open(*this)) {
        source_.reset();
        return false;
    }
    bFileOpen = true;
    return true;
}

void PlaybackEngine::AdoptSampleRate(int rate) {
    // An unchanged rate is only logged; a new one also reaches the equalizer and the host.
    if (rate != format_.samplesPerSec) {
        SetSampleRate(rate);
    }
    Log(" freq=" + std::to_string(format_.samplesPerSec));
}

void PlaybackEngine::SetSampleRate(int rate) {
    format_.samplesPerSec = rate;
    equalizer_.SetSampleRate(rate);
    host_.SampleRateChanged(rate);
}

void PlaybackEngine::AdoptFormat(int channels, int avgBytesPerSec, int blockAlign) {
    format_.channels = int16_t(channels);
    Log(" nchannel=" + std::to_string(format_.channels));
    Log(" navg=" + std::to_string(avgBytesPerSec));
    format_.blockAlign = int16_t(blockAlign);
    Log(" nblock=" + std::to_string(format_.blockAlign));
}

void PlaybackEngine::AdoptPlaybackFileLen(int64_t bytes) {
    nPlaybackFileLen = bytes;
    // Sets the shown length too, so a source that knows a better one must call AdoptTrackLength
    // after this, as Mp3Source::Open does.
    nTrackLength = bytes;
    Log("nPlaybackFileLen " + std::to_string(nPlaybackFileLen));
}

// ---- device ---------------------------------------------------------------------------------

std::string PlaybackEngine::DeviceErrorText(MMRESULT code) const {
    char text[256];
    waveOutGetErrorTextA(code, text, sizeof text);
    return text;
}

bool PlaybackEngine::TestOpenOutputDevice() {
    const unsigned devices = waveOutGetNumDevs();
    Log(" TestOpenOutputDevice");
    hwo = nullptr;
    nPlayOffset = 0;
    eStatus = StatusRunning;
    // A new number for each opening lets OutBlock tell late buffers of an earlier device from
    // those of this one.
    ++generation_;

    for (unsigned id = 0; id < devices; ++id) {
        WaveOutCaps caps;
        // Only a device whose capabilities cannot be read is passed over. The first one that
        // answers is used, and a failure to open it ends the search.
        if (waveOutGetDevCapsA(id, &caps, outputDevice_) != MMSYSERR_NOERROR) {
            continue;
        }
        int channels = 0;
        int rate = 0;
        if (bFileOpen) {
            channels = format_.channels;
            rate = format_.samplesPerSec;
        } else if (caps.dwFormats & WAVE_FORMAT_4S16) {
            channels = 2;
            rate = 44100;
            Log("trying to set stereo 44100 output");
        } else {
            channels = caps.wChannels;
            rate = 22050;
            Log("trying to set 22050 output");
        }
        WaveFormat format;
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = uint16_t(channels);
        format.nSamplesPerSec = uint32_t(rate);
        format.wBitsPerSample =
            uint16_t(format_.channels != 0 ? format_.blockAlign / format_.channels * 8 : 0);
        format.nBlockAlign = uint16_t(channels * format.wBitsPerSample / 8);
        format.nAvgBytesPerSec = uint32_t(format.nBlockAlign) * format.nSamplesPerSec;
        format.cbSize = 0;
        Log(" wBitsPerSample " + std::to_string(format.wBitsPerSample));
        Log(" nSamplesPerSec " + std::to_string(format.nSamplesPerSec));

        // On the device's thread: the buffer goes to the owner's loop with its device's number.
        const auto done = [this, generation = generation_](WaveHeader* h) {
            host_.Post([this, generation, h] {
                if (!shutDown_) {
                    OutBlock(h, generation);
                }
            });
        };
        // Built before the device opens, because the device's process callback keeps a bare
        // pointer to it. The chain must therefore stay alive until waveOutClose, on the error path
        // below as well.
        deviceChain_ = std::make_unique<DeviceChain>(format_.samplesPerSec, format_.blockAlign,
                                                     format_.channels, CurrentSetUp(), wavWriter_);
        WaveOutProcess process;
        process.periodBytes = deviceChain_->PeriodBytes();
        process.run = [chain = deviceChain_.get()](uint8_t* period, size_t valid, uintptr_t user) {
            if (user == kTrackAudio) {
                chain->Process(period, valid);
            }
        };
        HWAVEOUT opened = nullptr;
        MMRESULT rc = waveOutOpen(&opened, id, &format, done, outputDevice_, std::move(process));
        uint32_t volume = 0;
        if (rc == MMSYSERR_NOERROR) {
            rc = waveOutGetVolume(opened, &volume);
        }
        if (rc == MMSYSERR_NOERROR) {
            const bool low = (volume & 0xFFFF) < FULL_VOLUME_FLOOR ||
                             (channels == 2 && (volume >> 16) < FULL_VOLUME_FLOOR);
            if (low) {
                // The value sets both channels to 0xCCCC, 80 percent of full scale, even when only
                // one was below it and the other was louder.
                rc = waveOutSetVolume(opened, 0xCCCCCCCC);
            }
        }
        // A failure to read or set the volume also counts as a failed opening, so the device may
        // be open here and has to be closed.
        if (rc != MMSYSERR_NOERROR) {
            if (opened != nullptr) {
                waveOutClose(opened);
            }
            deviceChain_.reset();
            host_.MessageBox(DeviceErrorText(rc), "#ERROR");
            return false;
        }
        hwo = opened;
        Log("output device: " + waveOutOpenedText(hwo));
        break;
    }
    if (hwo != nullptr) {
        return true;
    }
    Log("error: hwo == NULL, in TestOpenOutputDevice ");
    return false;
}

void PlaybackEngine::AllocBuffer() {
    Log("AllocBuffer");
    for (auto& b : waveHeaders) {
        // New headers carry no flags, length or dwUser over from an earlier track, and their
        // zeroed data is silence if no audio is copied in.
        b = std::make_unique<OutputBuffer>();
        b->data.reset(new uint8_t[OUTPUT_BLOCK_SIZE]());
        b->header.lpData = b->data.get();
        b->header.dwBufferLength = OUTPUT_BLOCK_SIZE;
    }
    pPlayBuffer.reset(new uint8_t[PLAY_BUFFER_ALLOCATION]());
    pCarryBuffer.reset(new uint8_t[CARRY_BUFFER_SIZE]());
    Log("AllocBuffer complete");
}

void PlaybackEngine::CleanUpBuffers() {
    Log("CleanUpBuffers");
    // The device reads from these blocks, so it must be closed first. An empty waveHeaders[0]
    // afterwards tells OutBlock that the stop is complete.
    for (auto& b : waveHeaders) {
        b.reset();
    }
    pPlayBuffer.reset();
    pCarryBuffer.reset();
    Log("CleanUpBuffers Complete");
}

void PlaybackEngine::FillOutputBlock(WaveHeader* header) {
    // A fill of 160000 bytes goes out as 73728, 73728 and 12544 bytes; the fourth call finds
    // nothing left, sets StatusDone and leaves its header as it was. Because the audio is copied,
    // the play buffer can be refilled while earlier blocks still play.
    if (nPlayLength > nPlayOffset) {
        const uint32_t n = std::min<uint32_t>(nPlayLength - nPlayOffset, OUTPUT_BLOCK_SIZE);
        std::memcpy(header->lpData, pPlayBuffer.get() + nPlayOffset, n);
        header->dwBufferLength = n;
        header->dwUser = kTrackAudio;
        nPlayOffset += n;
        nBlocksSent += 1;
    } else {
        eStatus = StatusDone;
    }
}

void PlaybackEngine::StartPlayBackTest() {
    Log("StartPlayBackTest");
    eStatus = StatusRunning;
    // Holds the output until all four buffers are queued, so playback does not start on the first
    // one alone.
    waveOutPause(hwo);
    for (auto& b : waveHeaders) {
        FillOutputBlock(&b->header);
        MMRESULT rc = waveOutPrepareHeader(hwo, &b->header);
        if (rc == MMSYSERR_NOERROR) {
            rc = waveOutWrite(hwo, &b->header);
        }
        if (rc != MMSYSERR_NOERROR) {
            host_.MessageBox(DeviceErrorText(rc), "#ERROR");
            StopPlayBackTest();
            // Set after the call, which leaves StatusStop behind.
            eStatus = StatusError;
            return;
        }
    }
    waveOutRestart(hwo);
    Log("StartPlayBackTest complete");
}

bool PlaybackEngine::AnyHeaderQueued() const {
    for (const auto& b : waveHeaders) {
        if (b && (b->header.dwFlags & WHDR_INQUEUE)) {
            return true;
        }
    }
    return false;
}

void PlaybackEngine::UpdatePosition() {
    host_.SetPositionText(PositionText(PlayedBytes(), BytesPerSecond()));
}

int64_t PlaybackEngine::PlayedBytes() const {
    // The start of the current fill plus what has been taken from it. After one block of the
    // second full fill this is 884736 + 73728 - 442368 = 516096 bytes.
    return nPlaybackPos + nPlayOffset - nLastFill;
}

int64_t PlaybackEngine::HeardBytes() const {
    uint64_t heard = 0;
    // With no open device, or when the query fails, the value saved at the last stop is used; Play
    // sets it back to 0.
    if (hwo == nullptr || waveOutGetPosition(hwo, &heard) != MMSYSERR_NOERROR) {
        return heardBytes_;
    }
    // The silence queued after a short track is not the track's.
    return std::min(int64_t(heard), PlayedBytes());
}

uint64_t PlaybackEngine::Underruns() const {
    uint64_t underruns = 0;
    if (hwo != nullptr) {
        waveOutGetUnderruns(hwo, &underruns);
    }
    return closedUnderruns_ + underruns;
}

void PlaybackEngine::TakeClipCount() {
    if (deviceChain_) {
        clipCount_ = deviceChain_->Clips();
        host_.ClipCountChanged(clipCount_);
    }
}

uint32_t PlaybackEngine::BytesPerSecond() const {
    // Going through uint16_t keeps a block size above 32767 from turning negative in the signed
    // field and then huge here. At 44100 Hz with 4-byte frames the result is 176400.
    return uint32_t(format_.samplesPerSec) * uint32_t(uint16_t(format_.blockAlign));
}

int PlaybackEngine::DecodedPercent() const {
    // An unknown length of -1 or an empty one becomes 1, which avoids a division by zero and shows
    // 100 as soon as anything is decoded. The expected length can also be an estimate, hence the
    // cap at 100.
    const int64_t expected = std::max<int64_t>(nTrackLength, 1);
    return int(std::min<int64_t>(100, nPlaybackPos * 100 / expected));
}

EngineState PlaybackEngine::State() const {
    EngineState state;
    // Paused is tested first because bPlaying is true during a pause as well.
    state.transport = bPaused    ? Transport::Paused
                      : bPlaying ? Transport::Playing
                                 : Transport::Stopped;
    state.sourceKind = eSourceKind;
    state.fileOpen = bFileOpen;
    state.stopRequested = bStopRequested;
    state.refills = nRefillCount;
    return state;
}

int64_t PlaybackEngine::Position() const {
    const uint64_t perSecond = BytesPerSecond();
    // Multiplying before dividing keeps the fraction of a second: 441000 bytes at 176400 a second
    // are 2500000 microseconds.
    return perSecond != 0 ? int64_t(uint64_t(HeardBytes()) * 1000000 / perSecond) : 0;
}

int64_t PlaybackEngine::Duration() const {
    const uint64_t perSecond = BytesPerSecond();
    if (!bFileOpen || eSourceKind == SourceStream || nTrackLength <= 0 || perSecond == 0) {
        return -1;
    }
    return int64_t(uint64_t(nTrackLength) * 1000000 / perSecond);
}

void PlaybackEngine::OutBlock(WaveHeader* header, uintptr_t generation) {
    UpdatePosition();
    // The chain's count belongs to the open device, so a buffer of an earlier one must not trigger
    // its display.
    if (generation == generation_) {
        TakeClipCount();
    }
    // A buffer of a device that has since been closed: its header is gone.
    const bool stale = generation != generation_ || hwo == nullptr;
    if (eStatus == StatusRunning && !stale) {
        FillOutputBlock(header);
        // The track ran out, so this buffer stays unqueued. The buffers still with the device come
        // back under StatusDone and reach the stop further down.
        if (eStatus != StatusRunning) {
            return;
        }
        MMRESULT rc = waveOutPrepareHeader(hwo, header);
        if (rc == MMSYSERR_NOERROR) {
            rc = waveOutWrite(hwo, header);
        }
        if (rc != MMSYSERR_NOERROR) {
            Log(DeviceErrorText(rc));
            StopPlayBackTest();
            eStatus = StatusError;
            return;
        }
        // A full fill is six blocks: StartPlayBackTest sends four, this method the fifth and
        // sixth, and the sixth brings the refill while earlier blocks are still queued. A fill of
        // five blocks or fewer never gets here with six sent, so the track ends when it is used
        // up.
        if (nBlocksSent >= nRefillBlocks && bFileOpen && nPlaybackPos < nPlaybackFileLen) {
            RefillPlayBuffer();
        }
        return;
    }
    if (stale || eStatus == StatusStop) {
        Log("eStatus == StatusStop at case USR_OUTBLOCK");
        return;
    }
    if (eStatus == StatusError) {
        Log("eStatus == StatusError at case USR_OUTBLOCK");
    } else {
        Log("eStatus == StatusDone at case USR_OUTBLOCK");
    }
    // The stop waits until no header is queued, so the last blocks are heard in full; missing
    // headers mean it has already run.
    if (!waveHeaders[0] || AnyHeaderQueued()) {
        return;
    }
    Log("Into StopPlayBackTest  at case USR_OUTBLOCK");
    StopPlayBackTest();
    if (!bStopRequested) {
        // StopPlayBackTest clears the count only while a file is open; clearing it here makes Busy
        // false before the host hears of the end.
        nRefillCount = 0;
        host_.EndOfTrack();
    }
}

// Closes the device and ends the track in an order that matters: buffers back, figures saved,
// device closed, then the chain and buffers freed. The decoder is released after that, and the WAV
// file is finished last, when no chain is left to append to it. The host is told once State() can
// show the result.
void PlaybackEngine::StopPlayBackTest() {
    Log("StopPlayBackTest");
    eStatus = StatusStop;
    waveOutReset(hwo);
    if (bFileOpen) {
        bPlaying = false;
        bPaused = false;
        nRefillCount = 0;
    }
    for (auto& b : waveHeaders) {
        if (!b) {
            continue;
        }
        // Polls without sleeping and logs each miss. A header still not done after the last check
        // is left prepared.
        for (int i = 0; i < DONE_CHECKS; ++i) {
            if (b->header.dwFlags & WHDR_DONE) {
                waveOutUnprepareHeader(hwo, &b->header);
                break;
            }
            Log("waiting the buffer is finished");
        }
    }
    // Both figures are read from the open device, so they are taken before hwo is cleared.
    // Underruns() already includes the earlier devices' total, which is why its result is assigned
    // and not added.
    heardBytes_ = HeardBytes();
    closedUnderruns_ = Underruns();
    waveOutClose(hwo);
    hwo = nullptr;
    // Read after the close, when no further period can add to the count, and before the chain that
    // holds it is destroyed.
    TakeClipCount();
    deviceChain_.reset();
    CleanUpBuffers();
    if (source_) {
        source_->EndTrack();
    }
    Log(clipCount_.Text());
    Log("StopPlayBackTest complete");
    if (switches_.simultaneousWrite) {
        wavWriter_.WriteWaveFile(sOutTestWav, nullptr, WavFinish, 0, format_.channels,
                                 format_.samplesPerSec);
    }
    host_.TransportChanged();
}

} // namespace korvel
