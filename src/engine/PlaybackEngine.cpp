#include "PlaybackEngine.h"

#include "LogFormat.h"
#include "engine/mp3/Id3Tags.h"
#include "engine/mp3/Mp3FrameHeader.h"
#include "filter/LowPassFill.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace korvel {

namespace {

constexpr uint32_t FULL_VOLUME_FLOOR = 0xCCCC;
constexpr int DONE_CHECKS = 32768;

std::string LowerExtension(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string ext = name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

} // namespace

PlaybackEngine::PlaybackEngine(EngineHost& host)
    : pInputBuffer(new uint8_t[INPUT_BUFFER_SIZE]()),
      wavWriter([&host](const std::string& line) { host.Log(line); }),
      mp3Fill([&host](const std::string& line) { host.Log(line); }), wmaFeed(pInputBuffer.get()),
      host_(host) {}

void PlaybackEngine::CreateLowPassFilter() {
    lowPassFilter = std::make_unique<TFFT2_class>(-1, 99.0, 0.9);
    for (const auto& line : LowPassStartupLines(*lowPassFilter, PLAYBACK_BUFFER_SIZE).lines) {
        Log(line);
    }
}

PlaybackEngine::~PlaybackEngine() {
    if (hwo != nullptr) {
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
    const int current = host_.PlaylistCurrent();
    if (current < 1 || current > host_.PlaylistCount()) {
        Log("warning: there is no music list");
        return;
    }
    if (!bPlaying && !bPaused) {
        OpenSource(host_.PlaylistEntry(current));
        host_.SelectPlaylistRow(current);
    }
    if (!bFileOpen) {
        return;
    }
    if (bPaused && bPlaying) {
        bPaused = false;
        waveOutRestart(hwo);
        return;
    }
    if (bPlaying) {
        return;
    }

    bPaused = false;
    bPlaying = true;
    eStatus = StatusRunning;
    AllocBuffer();
    nPlaybackPos = 0;
    nRefillCount = 0;

    const int n = FirstFill();
    TakeFill(n);
    bStopRequested = false;

    host_.ResetEqualizerStates();
    if (host_.SimultaneousWriteOn()) {
        wavWriter.WriteWaveFile(sOutTestWav, nullptr, WavCreate, 0, nChannels, nSamplesPerSec);
    }
    for (int block = 0; block < 5; ++block) {
        EqualizeBlock(block * OUTPUT_BLOCK_SIZE);
    }

    if (TestOpenOutputDevice()) {
        StartPlayBackTest();
        return;
    }
    Log(" TestOpenOutputDevice(hWnd) failed");
    CleanUpBuffers();
    ReleaseDecoder();
    bPlaying = false;
}

void PlaybackEngine::Stop() {
    Log("STOP key was Clicked ");
    if (!bPlaying && !bPaused) {
        return;
    }
    bStopRequested = true;
    eStatus = StatusDone;
    if (!bPaused) {
        waveOutPause(hwo);
    }
    waveOutReset(hwo);
    host_.StopStream();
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
}

bool PlaybackEngine::HandleMessage(unsigned message, uintptr_t wParam, void* lParam) {
    switch (message) {
    case MM_WOM_DONE:
        host_.PostMessage(USR_OUTBLOCK, wParam, lParam);
        return true;
    case USR_OUTBLOCK:
        OutBlock(static_cast<WaveHeader*>(lParam), wParam);
        return true;
    case USR_PLAY:
        Play();
        return true;
    default:
        return false;
    }
}

// ---- fills ----------------------------------------------------------------------------------

Mp3FillBuffers PlaybackEngine::FillBuffers() {
    return {pInputBuffer.get(), pPlayBuffer.get(), pCarryBuffer.get()};
}

int PlaybackEngine::ReadMp3Input(uint8_t* buffer, int maxBytes) {
    if (sourceFile_ == nullptr) {
        return 0;
    }
    // A trailing ID3v1 tag is not audio.
    const int64_t left = mp3AudioEnd_ - int64_t(std::ftell(sourceFile_));
    if (left <= 0) {
        return 0;
    }
    return int(std::fread(buffer, 1, size_t(std::min<int64_t>(left, maxBytes)), sourceFile_));
}

void PlaybackEngine::CreateWmaDecoder() {
    WMADEC_class1 = create_wma_decoder(asfReader, [this](const std::string& l) { Log(l); });
    bWmaDecoder = true;
    wmaFeed.start_track();
}

int PlaybackEngine::FeedWma() {
    const WmaRead read = [this](uint8_t* buffer, int maxBytes) {
        return sourceFile_ == nullptr
                   ? 0
                   : int(std::fread(buffer, 1, size_t(std::max(maxBytes, 0)), sourceFile_));
    };
    return wmaFeed.FeedWmaPackets(read, asfReader, *WMADEC_class1, pPlayBuffer.get(),
                                  PLAYBACK_BUFFER_SIZE, [this](const std::string& l) { Log(l); });
}

int PlaybackEngine::FirstFill() {
    bLowPassSkipLogged_ = false;
    switch (eSourceKind) {
    case SourceMp3:
        return mp3Fill.FirstFill([this](uint8_t* b, int n) { return ReadMp3Input(b, n); },
                                 FillBuffers(), Mp3FillCaller::Play, nPlaybackPos,
                                 nPlaybackFileLen);
    case SourceWma:
        CreateWmaDecoder();
        if (!WMADEC_class1->ok) {
            return 0;
        }
        return FeedWma();
    case SourceWav:
        return ReadWavFill(-1);
    default:
        return 0;
    }
}

int PlaybackEngine::ReadWavFill(int mode) {
    if (sourceFile_ == nullptr) {
        return 0;
    }
    // Stop at the end of the data chunk: what follows it (LIST, id3, ...) is not sound.
    const int64_t left = wavDataEnd_ - int64_t(std::ftell(sourceFile_));
    if (left <= 0) {
        return 0;
    }
    const size_t want = size_t(std::min<int64_t>(left, PLAYBACK_BUFFER_SIZE));
    const int n = int(std::fread(pPlayBuffer.get(), 1, want, sourceFile_));
    if (host_.LowPassOn() && lowPassFilter) {
        const int bits = nChannels != 0 ? nBlockAlign / nChannels * 8 : 0;
        const LowPassFillResult r = LowPassFill(*lowPassFilter, pPlayBuffer.get(),
                                                PLAYBACK_BUFFER_SIZE, n, mode, nChannels, bits);
        if (r.status == LowPassFillStatus::FormatSkipped && !bLowPassSkipLogged_) {
            Log("warning: the low-pass filter works on 16-bit mono or stereo only; not applied");
            bLowPassSkipLogged_ = true;
        }
    }
    return n;
}

int PlaybackEngine::RefillFromSource() {
    switch (eSourceKind) {
    case SourceMp3:
    case SourceStream: {
        const int n = mp3Fill.Refill(FillBuffers(), nPlaybackPos, nPlaybackFileLen);
        ++nRefillCount;
        return n;
    }
    case SourceWma:
        if (WMADEC_class1 && WMADEC_class1->ok) {
            return FeedWma();
        }
        return 0;
    case SourceWav:
        return ReadWavFill(1);
    }
    return 0;
}

void PlaybackEngine::TakeFill(int n) {
    nPlayLength = uint32_t(n);
    nPlaybackPos += n;
    nPlayOffset = 0;
    nBlocksSent = 0;
    nLastFill = n;
}

void PlaybackEngine::RefillPlayBuffer() {
    const int n = RefillFromSource();
    TakeFill(n);
    EqualizeBlock(0);
}

void PlaybackEngine::EqualizeBlock(int offset) {
    if (pPlayBuffer == nullptr) {
        return;
    }
    if (bWidthLogArmed) {
        const int bits = nChannels != 0 ? nBlockAlign / nChannels * 8 : 0;
        Log("   wbit= " + std::to_string(bits));
        bWidthLogArmed = false;
    }
    host_.EqualizeBlockData(pPlayBuffer.get() + offset, nBlockAlign, nChannels);
    if (host_.SimultaneousWriteOn()) {
        const int64_t valid = int64_t(nPlayLength) - offset;
        if (valid > 0) {
            const int count = valid >= OUTPUT_BLOCK_SIZE ? OUTPUT_BLOCK_SIZE / 2 : int(valid / 2);
            wavWriter.WriteWaveFile(sOutTestWav, pPlayBuffer.get() + offset, WavAppend, count,
                                    nChannels, nSamplesPerSec);
        }
    }
}

// ---- source ---------------------------------------------------------------------------------

void PlaybackEngine::CloseSource() {
    if (!bFileOpen) {
        return;
    }
    if (sourceFile_ != nullptr) {
        std::fclose(sourceFile_);
        sourceFile_ = nullptr;
    }
    ReleaseDecoder();
    bFileOpen = false;
}

void PlaybackEngine::ReleaseDecoder() {
    switch (eSourceKind) {
    case SourceMp3:
    case SourceStream:
        mp3Fill.Release();
        break;
    case SourceWma:
        if (bWmaDecoder) {
            WMADEC_class1.reset();
            bWmaDecoder = false;
        }
        break;
    case SourceWav:
        break;
    }
}

void PlaybackEngine::AdoptSampleRate(int rate) {
    if (rate != nSamplesPerSec) {
        nSamplesPerSec = rate;
        host_.SampleRateChanged(rate);
    }
    Log(" freq=" + std::to_string(nSamplesPerSec));
}

void PlaybackEngine::AdoptFormat(int channels, int avgBytesPerSec, int blockAlign) {
    nChannels = int16_t(channels);
    Log(" nchannel=" + std::to_string(nChannels));
    Log(" navg=" + std::to_string(avgBytesPerSec));
    nBlockAlign = int16_t(blockAlign);
    Log(" nblock=" + std::to_string(nBlockAlign));
}

bool PlaybackEngine::OpenSource(const std::string& name) {
    CloseSource();
    Log("+File Open");
    if (name.rfind("http", 0) == 0) {
        eSourceKind = SourceStream;
        Log("file ext is URL(mp3)");
        Log("error: internet radio is not available in this build");
        return false;
    }
    sourceFile_ = std::fopen(name.c_str(), "rb");
    if (sourceFile_ == nullptr) {
        host_.MessageBox("Cannot Open wave file 01", "ErrorMessage");
        Log(name);
        return false;
    }
    const std::string ext = LowerExtension(name);
    bool ok = false;
    if (ext == ".mp3") {
        ok = OpenMp3();
    } else if (ext == ".wma") {
        ok = OpenWma();
    } else {
        ok = OpenWav();
    }
    if (!ok) {
        std::fclose(sourceFile_);
        sourceFile_ = nullptr;
        return false;
    }
    bFileOpen = true;
    return true;
}

bool PlaybackEngine::OpenMp3() {
    eSourceKind = SourceMp3;
    Log("file ext is mp3");
    // The search and the decoder start after any leading ID3v2 tags.
    const Mp3AudioRange range = FindMp3AudioRange(sourceFile_);
    mp3AudioEnd_ = range.end;
    const int got = ReadMp3Input(pInputBuffer.get(), INPUT_BUFFER_SIZE);
    if (!GetWaveformat0(wfxSource, pInputBuffer.get(), got, nFrameSize)) {
        Log("error: GetWaveformat0 ");
    }
    std::fseek(sourceFile_, long(range.begin), SEEK_SET);
    AdoptSampleRate(int(wfxSource.nSamplesPerSec));
    AdoptFormat(wfxSource.nChannels, int(wfxSource.nAvgBytesPerSec), wfxSource.nBlockAlign);
    const double estimate = double(range.Length()) * 1152.0 / double(nFrameSize);
    const int32_t total = int32_t(std::min(estimate, double(INT32_MAX)));
    Log("GetTotalTime= " + std::to_string(total));
    nPlaybackFileLen = total;
    Log("nPlaybackFileLen " + std::to_string(nPlaybackFileLen));
    return true;
}

bool PlaybackEngine::OpenWma() {
    eSourceKind = SourceWma;
    Log("file ext is wma");
    std::memset(pInputBuffer.get(), 0, INPUT_BUFFER_SIZE);
    const size_t got = std::fread(pInputBuffer.get(), 1, INPUT_BUFFER_SIZE, sourceFile_);
    // A header larger than the input buffer (cover art) is read whole, so such files open too.
    std::vector<uint8_t> header;
    const uint8_t* bytes = pInputBuffer.get();
    int length = INPUT_BUFFER_SIZE;
    if (got >= 24) {
        uint64_t size = 0;
        for (int i = 7; i >= 0; --i) {
            size = size << 8 | pInputBuffer[16 + i];
        }
        constexpr uint64_t MAX_HEADER = 16u << 20;
        if (size + 50 > INPUT_BUFFER_SIZE && size <= MAX_HEADER) {
            header.assign(size_t(size) + 50, 0);
            std::fseek(sourceFile_, 0, SEEK_SET);
            std::fread(header.data(), 1, header.size(), sourceFile_);
            bytes = header.data();
            length = int(header.size());
        }
    }
    int error = 0;
    int dataOffset = 0;
    if (!asfReader.check_GUID_header(bytes, length, error, dataOffset)) {
        Log("check_GUID_header  NG");
        Log("error_code0=" + std::to_string(error));
        return false;
    }
    Log("check_GUID_header  OK");
    char tag[8];
    std::snprintf(tag, sizeof tag, "%04X", unsigned(uint16_t(asfReader.format_tag)));
    Log(std::string("wma_type=") + tag);
    AdoptSampleRate(int(asfReader.sample_rate));
    AdoptFormat(asfReader.nb_channels, asfReader.bit_rate / 8, asfReader.block_align);
    nBlockAlign = 4;
    Log(" Force to set nblock is 4");
    Log(" nbit_per_sample=" + std::to_string(asfReader.bits_per_sample));
    Log(" play_duration[ms]=" + FormatReal(asfReader.play_duration_ms));
    const double size = asfReader.play_duration_ms * 0.001 * nSamplesPerSec * nChannels *
                        double(asfReader.bits_per_sample / 8);
    const int32_t dataSize = int32_t(std::clamp(size, 0.0, double(INT32_MAX)));
    Log(" file_size_data=" + std::to_string(dataSize));
    Log("min_data_packet_size=" + std::to_string(asfReader.min_data_packet_size));
    Log("max_data_packet_size=" + std::to_string(asfReader.max_data_packet_size));
    std::fseek(sourceFile_, asfReader.header_size, SEEK_SET);
    nPlaybackFileLen = dataSize;
    Log("nPlaybackFileLen " + std::to_string(nPlaybackFileLen));
    return true;
}

bool PlaybackEngine::OpenWav() {
    eSourceKind = SourceWav;
    WavReader reader(
        [this](uint8_t* buffer, int maxBytes) {
            return int(std::fread(buffer, 1, size_t(maxBytes), sourceFile_));
        },
        [this](const std::string& line) { Log(line); });
    const WavResult r = reader.ReadFormat(wfxSource);
    if (r == WavResult::FmtTooBig) {
        host_.MessageBox("WaveFormAtex is bad", "ErrorMessage");
    }
    if (r != WavResult::Ok) {
        return false;
    }
    AdoptSampleRate(int(wfxSource.nSamplesPerSec));
    AdoptFormat(wfxSource.nChannels, int(wfxSource.nAvgBytesPerSec), wfxSource.nBlockAlign);
    WavData data;
    if (reader.ReadDataHeader(data) != WavResult::Ok) {
        return false;
    }
    wavDataEnd_ = data.start + data.size;
    nPlaybackFileLen = int32_t(data.size);
    Log("nPlaybackFileLen " + std::to_string(nPlaybackFileLen));
    return true;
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
    ++generation_;

    for (unsigned id = 0; id < devices; ++id) {
        WaveOutCaps caps;
        if (waveOutGetDevCapsA(id, &caps) != MMSYSERR_NOERROR) {
            continue;
        }
        int channels = 0;
        int rate = 0;
        if (bFileOpen) {
            channels = nChannels;
            rate = nSamplesPerSec;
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
        format.wBitsPerSample = uint16_t(nChannels != 0 ? nBlockAlign / nChannels * 8 : 0);
        format.nBlockAlign = uint16_t(channels * format.wBitsPerSample / 8);
        format.nAvgBytesPerSec = uint32_t(format.nBlockAlign) * format.nSamplesPerSec;
        format.cbSize = 0;
        Log(" wBitsPerSample " + std::to_string(format.wBitsPerSample));
        Log(" nSamplesPerSec " + std::to_string(format.nSamplesPerSec));

        EngineHost* host = &host_;
        const uintptr_t generation = generation_;
        HWAVEOUT opened = nullptr;
        MMRESULT rc = waveOutOpen(&opened, id, &format, [host, generation](WaveHeader* h) {
            host->PostMessage(MM_WOM_DONE, generation, h);
        });
        uint32_t volume = 0;
        if (rc == MMSYSERR_NOERROR) {
            rc = waveOutGetVolume(opened, &volume);
        }
        if (rc == MMSYSERR_NOERROR) {
            const bool low = (volume & 0xFFFF) < FULL_VOLUME_FLOOR ||
                             (channels == 2 && (volume >> 16) < FULL_VOLUME_FLOOR);
            if (low) {
                rc = waveOutSetVolume(opened, 0xCCCCCCCC);
            }
        }
        if (rc != MMSYSERR_NOERROR) {
            if (opened != nullptr) {
                waveOutClose(opened);
            }
            host_.MessageBox(DeviceErrorText(rc), "#ERROR");
            return false;
        }
        hwo = opened;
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
    for (auto& b : waveHeaders) {
        b.reset();
    }
    pPlayBuffer.reset();
    pCarryBuffer.reset();
    Log("CleanUpBuffers Complete");
}

void PlaybackEngine::FillOutputBlock(WaveHeader* header) {
    if (nPlayLength > nPlayOffset) {
        const uint32_t n = std::min<uint32_t>(nPlayLength - nPlayOffset, OUTPUT_BLOCK_SIZE);
        std::memcpy(header->lpData, pPlayBuffer.get() + nPlayOffset, n);
        header->dwBufferLength = n;
        nPlayOffset += n;
        nBlocksSent += 1;
    } else {
        eStatus = StatusDone;
    }
}

void PlaybackEngine::StartPlayBackTest() {
    Log("StartPlayBackTest");
    eStatus = StatusRunning;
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
    host_.SetPositionText(PositionText());
}

std::string PlaybackEngine::PositionText() const {
    const uint32_t bytes = uint32_t(nPlaybackPos) + nPlayOffset - uint32_t(nLastFill);
    const uint32_t rate = uint32_t(nSamplesPerSec);
    const uint32_t align = uint32_t(uint16_t(nBlockAlign));
    const uint32_t s = rate != 0 && align != 0 ? bytes / rate / align : 0;
    return std::to_string(s / 60) + " : " + std::to_string(s % 60);
}

void PlaybackEngine::OutBlock(WaveHeader* header, uintptr_t generation) {
    UpdatePosition();
    // A buffer of a device that has since been closed: its header is gone.
    const bool stale = generation != generation_ || hwo == nullptr;
    if (eStatus == StatusRunning && !stale) {
        FillOutputBlock(header);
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
        if (nPlayOffset < nPlayLength) {
            EqualizeBlock(int(nPlayOffset));
        }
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
    if (!waveHeaders[0] || AnyHeaderQueued()) {
        return;
    }
    Log("Into StopPlayBackTest  at case USR_OUTBLOCK");
    StopPlayBackTest();
    if (!bStopRequested) {
        host_.EndOfTrack();
    }
}

void PlaybackEngine::StopPlayBackTest() {
    Log("StopPlayBackTest");
    eStatus = StatusStop;
    waveOutReset(hwo);
    if (bFileOpen) {
        if (sourceFile_ != nullptr) {
            std::fseek(sourceFile_, 0, SEEK_SET);
        }
        bPlaying = false;
        bPaused = false;
        nRefillCount = 0;
    }
    for (auto& b : waveHeaders) {
        if (!b) {
            continue;
        }
        for (int i = 0; i < DONE_CHECKS; ++i) {
            if (b->header.dwFlags & WHDR_DONE) {
                waveOutUnprepareHeader(hwo, &b->header);
                break;
            }
            Log("waiting the buffer is finished");
        }
    }
    waveOutClose(hwo);
    hwo = nullptr;
    CleanUpBuffers();
    if (eSourceKind == SourceMp3 || eSourceKind == SourceStream) {
        ReleaseDecoder();
        Log("call ExitMP3");
    } else if (eSourceKind == SourceWma && bWmaDecoder) {
        ReleaseDecoder();
        Log("delete WMADEC_class1");
    }
    Log("StopPlayBackTest complete");
    if (host_.SimultaneousWriteOn()) {
        wavWriter.WriteWaveFile(sOutTestWav, nullptr, WavFinish, 0, nChannels, nSamplesPerSec);
    }
}

} // namespace korvel
