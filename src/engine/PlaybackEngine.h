#pragma once
// One track's playback: the transport, the four-buffer output cycle, the fills of the play
// buffer from the open source and the equalizing of each block. Runs on its owner's message
// loop; device notifications come back through the host's PostMessage and are handed to
// OutBlock in queue order. The sample rate goes from the source through here to the equalizer;
// the owner is only told.

#include "EngineHost.h"
#include "EngineTypes.h"
#include "Source.h"
#include "WavWriter.h"
#include "eq/Equalizer.h"
#include "filter/Fft2_class.h"
#include "platform/WaveOut.h"
#include "wma/Asf_read2.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace korvel {

// A device buffer header with its own zero-filled data area.
struct OutputBuffer {
    WaveHeader header;
    std::unique_ptr<uint8_t[]> data;
};

// The check boxes the engine's processing follows; the owner sets them when one changes.
struct PlaybackSwitches {
    TestFlowSwitches chain;         // CheckBox6, CheckBox9, CheckBox10, CheckBox11
    bool lowPass = false;           // CheckBox2: WAV fills pass the low-pass
    bool simultaneousWrite = false; // CheckBox3: what is equalized also goes to sOutTestWav
};

class PlaybackEngine : private SourceFormatSink {
public:
    // The engine equalizes with `equalizer` and tells it each new sample rate.
    PlaybackEngine(EngineHost& host, Equalizer& equalizer);
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // Transport.
    void Play();  // PLAY, also USR_PLAY
    void Stop();  // STOP
    void Pause(); // PAUSE

    // The engine's share of the main window's message handler: MM_WOM_DONE is re-posted as
    // USR_OUTBLOCK, USR_OUTBLOCK runs the buffer cycle, USR_PLAY acts as PLAY. Returns false for
    // any other message.
    bool HandleMessage(unsigned message, uintptr_t wParam, void* lParam);

    // USR_OUTBLOCK: one returned device buffer. `generation` is the value the notification was
    // posted with; buffers of an earlier device are recognised by it.
    void OutBlock(WaveHeader* header, uintptr_t generation);

    bool OpenSource(const std::string& name);
    void CloseSource();

    bool TestOpenOutputDevice();
    void AllocBuffer();
    void CleanUpBuffers();
    void StartPlayBackTest();
    void FillOutputBlock(WaveHeader* header);
    void StopPlayBackTest();
    void RefillPlayBuffer();
    void EqualizeBlock(int offset);

    // Stops playback at once (STOP, then the end of the stop without waiting for the device's
    // notifications); nothing happens when idle.
    void StopNow();

    // Converts the open source to the 16-bit WAV file sTransOutName, decoded and equalized as
    // playback would. 0 on completion, -1 when the MP3 decoder does not start, -2 on a decode
    // error in the first MP3 fill, -9 when the first fill yields nothing.
    int transwrite();
    std::string sTransOutName = "outtest.wav";
    // The whole export of the open source to `path`: the buffers, transwrite, and their release.
    // An ExportResult.
    int Export(const std::string& path);

    void SetSwitches(const PlaybackSwitches& switches) { switches_ = switches; }
    const PlaybackSwitches& Switches() const { return switches_; }
    // Fs変更: the rate typed by the user, adopted as a source's would be (without the log).
    void SetSampleRate(int rate);
    // The sources of stream addresses (see SourceServices::streams).
    std::function<std::unique_ptr<Source>(const std::string& address)> streamSources;

    // What reaches the device is scaled by this, 1 (as equalized) to 0 (silence): the sleep
    // timer's fade-out, which neither the export nor the simultaneous-write file hears.
    void SetOutputFade(float factor) { outputFade_ = factor; }
    float OutputFade() const { return outputFade_; }

    // Makes the playback low-pass filter and logs its set-up.
    void CreateLowPassFilter();

    // Arms the one-time width log of the next EqualizeBlock.
    void ArmWidthLog() { bWidthLogArmed = true; }

    std::string PositionText() const;
    // The PCM handed to the device so far, and the source's expected length, in microseconds;
    // the length is -1 where it is not known (a stream, nothing open).
    int64_t PositionMicroseconds() const;
    int64_t LengthMicroseconds() const;

    // The output device PLAY opens.
    WaveOutConfig outputDevice;
    // What the clip to 16 bits changed in the current (or last) track or export; logged at its
    // end.
    ClipCount clipCount;

    // Where the simultaneous-write file goes.
    std::string sOutTestWav = "outtest.wav";

    // Playback state.
    EStatus eStatus = StatusRunning;
    SourceKind eSourceKind = SourceWav;
    bool bFileOpen = false;
    bool bPlaying = false;
    bool bPaused = false;
    bool bStopRequested = false;
    int64_t nPlaybackFileLen = 0;
    // PCM bytes the open track plays for (what a user is shown); -1 when not known.
    int64_t nTrackLength = -1;
    int64_t nPlaybackPos = 0;
    int32_t nLastFill = 0;
    int32_t nBlocksSent = 0;
    int32_t nRefillCount = 0;
    int32_t nRefillBlocks = 6;
    uint32_t nPlayOffset = 0;
    uint32_t nPlayLength = 0;
    // The source's rate, which the device and the files are opened at; it starts at the rate
    // the equalizer designs for, and each new one is passed on to it.
    int32_t nSamplesPerSec;
    int16_t nChannels = 2;
    int16_t nBlockAlign = 2;

    std::unique_ptr<uint8_t[]> pPlayBuffer;
    std::unique_ptr<uint8_t[]> pCarryBuffer;
    std::unique_ptr<uint8_t[]> pInputBuffer;
    std::array<std::unique_ptr<OutputBuffer>, OUTPUT_BUFFER_COUNT> waveHeaders;
    HWAVEOUT hwo = nullptr;

    WavWriter wavWriter;
    // The one ASF reader, lent to WMA sources.
    TASF_READ asfReader;
    std::unique_ptr<TFFT2_class> lowPassFilter;

private:
    void Log(const std::string& line) { host_.Log(line); }
    WaveFormatEx& FormatRecord() override { return wfxSource_; }
    void AdoptSampleRate(int rate) override;
    void AdoptFormat(int channels, int avgBytesPerSec, int blockAlign) override;
    void ForceBlockAlign(int blockAlign) override { nBlockAlign = int16_t(blockAlign); }
    void AdoptPlaybackFileLen(int64_t bytes) override;
    void AdoptTrackLength(int64_t bytes) override { nTrackLength = bytes; }
    SourceServices Services();
    FillContext Fill();
    // The first fill of a track or an export; later fills are Refill.
    int FirstFill(FillPurpose purpose);
    int Refill();
    // A fill of n bytes becomes the play buffer's content.
    void TakeFill(int n);
    bool AnyHeaderQueued() const;
    std::string DeviceErrorText(MMRESULT code) const;
    void UpdatePosition();
    int64_t PlayedBytes() const;
    // Bytes of PCM per second of the source, 0 when unknown.
    uint32_t BytesPerSecond() const;

    EngineHost& host_;
    Equalizer& equalizer_;
    PlaybackSwitches switches_;
    std::unique_ptr<Source> source_;
    bool bWidthLogArmed = false;
    uintptr_t generation_ = 0;
    float outputFade_ = 1.0f;
    WaveFormatEx wfxSource_;
};

} // namespace korvel
