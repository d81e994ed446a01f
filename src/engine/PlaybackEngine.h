#pragma once
// One track's playback: the transport, the four-buffer output cycle and the fills of the play
// buffer from the track the owner loads; the device's thread equalizes what it plays, period by
// period, with the set-up the equalizer and the switches publish (DeviceChain); the export
// equalizes block by block. Runs on its owner's
// loop: each buffer the device hands back is posted there (EngineHost::Post) with the number of
// the device it came from, and runs the buffer cycle in queue order. The sample rate goes from
// the source through here to the equalizer; the owner is only told.

#include "DeviceChain.h"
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
#include <thread>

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
    bool simultaneousWrite = false; // CheckBox3: what is played also goes to sOutTestWav
};

// Where the transport stands. PAUSE only pauses a track that plays.
enum class Transport { Stopped, Playing, Paused };

// What the owner reads of the engine between notifications.
struct EngineState {
    Transport transport = Transport::Stopped;
    SourceKind sourceKind = SourceWav; // of the track opened last
    bool fileOpen = false;             // a track is loaded and can be played or exported
    bool stopRequested = false;        // the current or last track ends by STOP
    int refills = 0;                   // MP3 refills since PLAY, 0 again once it stops

    bool Active() const { return transport != Transport::Stopped; }
    bool Paused() const { return transport == Transport::Paused; }
    // The track still reads its decoder: the playlist's next track waits for it.
    bool Busy() const { return refills != 0; }
};

// The format of the open source, which the device and the files are opened at. The rate starts
// at the one the equalizer designs for, and each new one is passed on to it.
struct SourceFormat {
    int32_t samplesPerSec = 44100;
    int16_t channels = 2;
    int16_t blockAlign = 2;
};

class PlaybackEngine : private SourceFormatSink {
public:
    // The engine equalizes with `equalizer` and tells it each new sample rate.
    PlaybackEngine(EngineHost& host, Equalizer& equalizer);
    ~PlaybackEngine();
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    // Opens `track` (a file or a stream address) for Play or Export, closing the one before;
    // false when it cannot be played (the source has logged or shown why).
    bool Load(const std::string& track);

    // Transport. PLAY plays the loaded track, or resumes it when paused.
    void Play();
    void Stop(); // STOP: the stop completes when the device has handed its buffers back
    void Pause();
    // STOP, and the end of the stop at once, without waiting for the device; nothing when
    // stopped.
    void StopImmediately();
    // Converts the loaded track to the 16-bit WAV file `path`, decoded and equalized as
    // playback would. An ExportResult.
    int Export(const std::string& path);

    // The end of the engine's owner: playback stops at once and the track, the input buffer
    // and the low-pass filter go. Nothing plays or opens afterwards.
    void Shutdown();
    bool IsShutDown() const { return shutDown_; }

    EngineState State() const;
    const SourceFormat& Format() const { return format_; }
    // The PCM heard so far (handed to the device, less what its back-end still holds), and
    // the track's expected length, in microseconds; the length is -1 where it is not known (a
    // stream, nothing open).
    int64_t Position() const;
    int64_t Duration() const;
    // The share of the track decoded so far, 0 to 100 (an export's progress).
    int DecodedPercent() const;
    // What the clip to 16 bits changed in the current (or last) track or export; logged at its
    // end.
    const ClipCount& Clips() const { return clipCount_; }
    // The times the output ran dry while this engine played (waveOutGetUnderruns), over every
    // device it has opened.
    uint64_t Underruns() const;
    // The export's and the simultaneous write's file writer, for their failures.
    const WavWriter& Writer() const { return wavWriter_; }

    void SetSwitches(const PlaybackSwitches& switches);
    const PlaybackSwitches& Switches() const { return switches_; }
    // Fs変更: the rate typed by the user, adopted as a source's would be (without the log).
    void SetSampleRate(int rate);
    // The output device PLAY opens.
    void SetOutputDevice(const WaveOutConfig& device) { outputDevice_ = device; }
    const WaveOutConfig& OutputDevice() const { return outputDevice_; }
    // Where the simultaneous-write file goes.
    void SetSimultaneousWritePath(const std::string& path) { sOutTestWav = path; }
    const std::string& SimultaneousWritePath() const { return sOutTestWav; }
    // The sources of stream addresses (see SourceServices::streams).
    using StreamSourceFactory = std::function<std::unique_ptr<Source>(const std::string&)>;
    void SetStreamSources(StreamSourceFactory factory) { streamSources_ = std::move(factory); }

    // What reaches the device is scaled by this, 1 (as equalized) to 0 (silence): the sleep
    // timer's fade-out, which neither the export nor the simultaneous-write file hears.
    void SetOutputFade(float factor);
    float OutputFade() const { return outputFade_; }

    // Makes the playback low-pass filter and logs its set-up.
    void CreateLowPassFilter();

    // Arms the one-time width log of the next equalized block. PLAY arms it, also a PLAY that
    // finds nothing to play.
    void ArmWidthLog() { bWidthLogArmed = true; }

private:
    friend class BufferCycleProbe; // the buffer-cycle benchmark steps the cycle without a device

    void Log(const std::string& line) { host_.Log(line); }
    WaveFormatEx& FormatRecord() override { return wfxSource_; }
    void AdoptSampleRate(int rate) override;
    void AdoptFormat(int channels, int avgBytesPerSec, int blockAlign) override;
    void ForceBlockAlign(int blockAlign) override { format_.blockAlign = int16_t(blockAlign); }
    void AdoptPlaybackFileLen(int64_t bytes) override;
    void AdoptTrackLength(int64_t bytes) override { nTrackLength = bytes; }
    SourceServices Services();
    FillContext Fill();
    void CloseSource();
    // The first fill of a track or an export; later fills are Refill.
    int FirstFill(FillPurpose purpose);
    int Refill();
    // A fill of n bytes becomes the play buffer's content.
    void TakeFill(int n);
    void RefillPlayBuffer();
    void EqualizeBlock(int offset);
    void LogWidthOnce();
    // What the playing chain is to run by now.
    OutputSetUp CurrentSetUp() const;
    // The set-up goes to the playing chain once the owner's current task is done, so that the
    // steps of one command reach it together.
    void SetUpChanged();
    // A line of the file writer, which the device's thread also uses.
    void WriterLine(const std::string& line, bool warn);
    void TakeClipCount();
    int transwrite(const std::string& path);

    // The device and the buffer cycle.
    bool TestOpenOutputDevice();
    void AllocBuffer();
    void CleanUpBuffers();
    void StartPlayBackTest();
    void FillOutputBlock(WaveHeader* header);
    void StopPlayBackTest();
    // One returned device buffer. `generation` is the value the notification was posted with;
    // buffers of an earlier device are recognised by it.
    void OutBlock(WaveHeader* header, uintptr_t generation);
    bool AnyHeaderQueued() const;
    std::string DeviceErrorText(MMRESULT code) const;
    void UpdatePosition();
    int64_t PlayedBytes() const;
    int64_t HeardBytes() const;
    // Bytes of PCM per second of the source, 0 when unknown.
    uint32_t BytesPerSecond() const;

    EngineHost& host_;
    Equalizer& equalizer_;
    PlaybackSwitches switches_;
    WaveOutConfig outputDevice_;
    StreamSourceFactory streamSources_;
    std::string sOutTestWav = "outtest.wav";
    ClipCount clipCount_;
    SourceFormat format_;
    std::unique_ptr<Source> source_;
    bool bWidthLogArmed = false;
    bool shutDown_ = false;
    uintptr_t generation_ = 0;
    float outputFade_ = 1.0f;
    WaveFormatEx wfxSource_;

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

    std::unique_ptr<uint8_t[]> pPlayBuffer;
    std::unique_ptr<uint8_t[]> pCarryBuffer;
    std::unique_ptr<uint8_t[]> pInputBuffer;
    std::array<std::unique_ptr<OutputBuffer>, OUTPUT_BUFFER_COUNT> waveHeaders;
    HWAVEOUT hwo = nullptr;
    // The chain of the open device; heardBytes_ is what it had played when it closed.
    std::unique_ptr<DeviceChain> deviceChain_;
    bool setUpPosted_ = false;
    int64_t heardBytes_ = 0;
    uint64_t closedUnderruns_ = 0; // of the devices closed since
    std::thread::id ownerThread_ = std::this_thread::get_id();

    WavWriter wavWriter_;
    // The one ASF reader, lent to WMA sources.
    TASF_READ asfReader;
    std::unique_ptr<TFFT2_class> lowPassFilter;
};

} // namespace korvel
