#pragma once
// Writes 16-bit PCM WAV files in three steps: create, append, finish. Counts are in 16-bit
// samples. At most one file is open at a time. A file that cannot seek (a pipe) gets the sizes
// 0xFFFFFFFF, "unknown", and is not patched.

#include "WavReader.h"

#include <cstdint>
#include <string>

namespace korvel {

enum WavWriteMode { WavCreate = 1, WavAppend = 3, WavFinish = 9 };

constexpr int WAV_OUT_HEADER_SIZE = 46;

// What a file does at the 4 GiB its RIFF sizes can count.
enum class WavLimit {
    End,  // the file ends there, whole and logged; later samples are not written
    Rf64, // the header keeps room for a ds64 chunk, and a file past the limit becomes RF64
};

class WavWriter {
public:
    // `warn` takes the line of a file ended at its limit; without it that is logged.
    explicit WavWriter(LogSink log, LogSink warn = {})
        : log_(std::move(log)), warn_(warn ? std::move(warn) : log_) {}
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // The format and the limit are taken at WavCreate; the name matters only then.
    bool WriteWaveFile(const std::string& name, const uint8_t* samples, int mode, int count,
                       int nChannels, int nSamplesPerSec, WavLimit limit = WavLimit::End);

    bool IsOpen() const { return nWavOutFd != -9; }
    // The last file created could not be created or lost a write.
    bool Failed() const { return failed_; }
    // The last file created ended at the limit with samples left unwritten.
    bool LimitReached() const { return limitReached_; }

    int nWavOutFd = -9;
    int64_t nWavOutSamples = 0;

private:
    bool Create(const std::string& name, int nChannels, int nSamplesPerSec, WavLimit limit);
    bool Append(const uint8_t* samples, int count);
    bool Finish();
    // The sizes of a finished file: RIFF, or RF64 past the RIFF limit where room was kept.
    bool PatchSizes() const;
    bool Close();
    LogSink log_;
    LogSink warn_;
    std::string name_;
    int64_t headerSize_ = WAV_OUT_HEADER_SIZE;
    int64_t maxDataBytes_ = 0;
    int blockAlign_ = 2;
    bool streaming_ = false;
    bool failed_ = false;
    bool limitReached_ = false;
};

} // namespace korvel
