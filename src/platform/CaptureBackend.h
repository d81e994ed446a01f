#pragma once
// Records exactly the bytes queued, in queue order, to a PCM WAV file in the opened format,
// either as fast as they arrive or paced at the real-time rate. A write the disk refuses (full,
// over a size limit) fails the output; the file is still completed with what reached it.

#include "PacingClock.h"
#include "WaveOutBackend.h"

#include <cstdio>
#include <optional>

namespace korvel {

class CaptureBackend : public WaveOutBackend {
public:
    // Paced, periodBytes is what the device hands at a time.
    static MMRESULT open(const std::string& path, const WaveFormat& format, bool paced,
                         size_t periodBytes, std::unique_ptr<WaveOutBackend>* backend,
                         std::string* detail);
    ~CaptureBackend() override;

    Written write(const uint8_t* data, size_t size) override;
    void wait(int wakeFd, size_t wanted) override;
    void resume() override;
    void starve() override;
    void stop(bool drain) override;
    MMRESULT finish(std::string* detail) override;
    size_t delay() override { return clock_ ? clock_->ahead() : 0; }
    uint64_t underruns() const override { return clock_ ? clock_->underruns() : 0; }

private:
    CaptureBackend(std::string path, std::FILE* file, const WaveFormat& format, bool paced,
                   size_t periodBytes);
    void fail(const char* what);

    std::string path_;
    std::FILE* file_;
    WaveFormat format_;
    std::optional<PacingClock> clock_;
    uint64_t dataBytes_ = 0;
    std::string failure_;
};

} // namespace korvel
