#pragma once
// Writes 16-bit PCM WAV files in three steps: create, append, finish. Counts are in 16-bit
// samples. At most one file is open at a time.

#include "WavReader.h"

#include <cstdint>
#include <string>

namespace korvel {

enum WavWriteMode { WavCreate = 1, WavAppend = 3, WavFinish = 9 };

constexpr int WAV_OUT_HEADER_SIZE = 46;

class WavWriter {
public:
    explicit WavWriter(LogFn log) : log_(std::move(log)) {}
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // The format is taken at WavCreate; the name matters only then.
    bool WriteWaveFile(const std::string& name, const uint8_t* samples, int mode, int count,
                       int nChannels, int nSamplesPerSec);

    bool IsOpen() const { return nWavOutFd != -9; }
    // The last file created could not be created or lost a write.
    bool Failed() const { return failed_; }

    int nWavOutFd = -9;
    int32_t nWavOutSamples = 0;

private:
    bool Close();
    LogFn log_;
    bool failed_ = false;
};

} // namespace korvel
