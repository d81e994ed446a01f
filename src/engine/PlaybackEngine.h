#pragma once
// One track's playback: the transport, the four-buffer output cycle and the fills of the play
// buffer. Runs on its owner's message loop; device notifications come back through the host's
// PostMessage and are handed to OutBlock in queue order.

#include "EngineHost.h"
#include "EngineTypes.h"
#include "WavReader.h"
#include "WavWriter.h"
#include "engine/mp3/Mp3Fill.h"
#include "filter/Fft2_class.h"
#include "platform/WaveOut.h"
#include "wma/Asf_read2.h"
#include "wma/WmaFeed.h"
#include "wma/Wmadec_class.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace korvel {

// A device buffer header with its own zero-filled data area.
struct OutputBuffer {
    WaveHeader header;
    std::unique_ptr<uint8_t[]> data;
};

class PlaybackEngine {
public:
    explicit PlaybackEngine(EngineHost& host);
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

    // Makes the playback low-pass filter and logs its set-up.
    void CreateLowPassFilter();

    // Arms the one-time width log of the next EqualizeBlock.
    void ArmWidthLog() { bWidthLogArmed = true; }

    std::string PositionText() const;

    // Where the simultaneous-write file goes.
    std::string sOutTestWav = "outtest.wav";

    // Playback state.
    EStatus eStatus = StatusRunning;
    SourceKind eSourceKind = SourceWav;
    bool bFileOpen = false;
    bool bPlaying = false;
    bool bPaused = false;
    bool bStopRequested = false;
    int32_t nPlaybackFileLen = 0;
    int32_t nPlaybackPos = 0;
    int32_t nLastFill = 0;
    int32_t nBlocksSent = 0;
    int32_t nRefillCount = 0;
    int32_t nRefillBlocks = 6;
    uint32_t nPlayOffset = 0;
    uint32_t nPlayLength = 0;
    int32_t nSamplesPerSec = 44100;
    int16_t nChannels = 2;
    int16_t nBlockAlign = 2;
    WaveFormatEx wfxSource;

    std::unique_ptr<uint8_t[]> pPlayBuffer;
    std::unique_ptr<uint8_t[]> pCarryBuffer;
    std::unique_ptr<uint8_t[]> pInputBuffer;
    std::array<std::unique_ptr<OutputBuffer>, OUTPUT_BUFFER_COUNT> waveHeaders;
    HWAVEOUT hwo = nullptr;

    WavWriter wavWriter;

    Mp3Fill mp3Fill;
    int nFrameSize = 1;

    TASF_READ asfReader;
    std::unique_ptr<TWMADEC_class> WMADEC_class1;
    bool bWmaDecoder = false;
    WmaFeed wmaFeed;

    std::unique_ptr<TFFT2_class> lowPassFilter;

private:
    void Log(const std::string& line) { host_.Log(line); }
    void AdoptSampleRate(int rate);
    void AdoptFormat(int channels, int avgBytesPerSec, int blockAlign);
    bool OpenWav();
    bool OpenMp3();
    bool OpenWma();
    // The first fill of a track; later fills are RefillPlayBuffer.
    int FirstFill();
    int ReadWavFill(int mode);
    int ReadMp3Input(uint8_t* buffer, int maxBytes);
    // The next fill's bytes from the source, by kind; also counts MP3 refills.
    int RefillFromSource();
    // A fill of n bytes becomes the play buffer's content.
    void TakeFill(int n);
    Mp3FillBuffers FillBuffers();
    void CreateWmaDecoder();
    // One WMA fill of the play buffer from the source file.
    int FeedWma();
    void ReleaseDecoder();
    bool AnyHeaderQueued() const;
    std::string DeviceErrorText(MMRESULT code) const;
    void UpdatePosition();

    EngineHost& host_;
    std::FILE* sourceFile_ = nullptr;
    int64_t wavDataEnd_ = 0;
    int64_t mp3AudioEnd_ = 0;
    bool bLowPassSkipLogged_ = false;
    bool bWidthLogArmed = false;
    uintptr_t generation_ = 0;
};

} // namespace korvel
