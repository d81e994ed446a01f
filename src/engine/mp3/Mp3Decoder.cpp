#include "engine/mp3/Mp3Decoder.h"

#include <cstdarg>
#include <cstdio>
#include <lame/lame.h>

namespace korvel {

namespace {

// Enough for any one call: hip never returns more than its own 4096-sample output block.
constexpr int kMaxSamplesPerChannel = 4096;

// No-input answers that must all be "more input" before the next frame is handed over: a first
// header and a frame without output can each end a call without output.
constexpr int kAsksPerFrame = 2;

void ReportToStderr(const char* format, va_list args) {
    std::vfprintf(stderr, format, args);
}

void ReportNothing(const char*, va_list) {}

} // namespace

Mp3State::~Mp3State() {
    ExitMP3(*this);
}

bool Mp3State::StartHip() {
    hip_ = hip_decode_init();
    if (!hip_) {
        return false;
    }
    const lame_report_function report =
        diagnostics_ == Mp3Diagnostics::Silent ? ReportNothing : ReportToStderr;
    hip_set_errorf(hip_, report);
    hip_set_msgf(hip_, report);
    hip_set_debugf(hip_, report);
    return true;
}

void Mp3State::StopHip() {
    if (hip_) {
        hip_decode_exit(hip_);
        hip_ = nullptr;
    }
}

bool InitMP3(Mp3State& mp) {
    ExitMP3(mp);
    return mp.StartHip();
}

void ExitMP3(Mp3State& mp) {
    mp.StopHip();
    mp.frames_.Clear();
    mp.asksLeft_ = 0;
    mp.restartHip_ = false;
}

int Mp3State::DecodeWithHip(const uint8_t* in, int size, uint8_t* out, int osize, int* done) {
    short left[kMaxSamplesPerChannel];
    short right[kMaxSamplesPerChannel];
    mp3data_struct data{};
    // hip only reads the input; its interface just is not const.
    const int samples =
        hip_decode1_headers(hip_, const_cast<uint8_t*>(in), size_t(size), left, right, &data);
    if (samples < 0) {
        return MP3_ERR;
    }
    if (samples == 0) {
        return MP3_NEED_MORE;
    }
    const int channels = data.stereo == 1 ? 1 : 2;
    const int bytes = samples * channels * 2;
    // No valid frame gives more than MP3_MIN_OUTPUT bytes; the callers' buffers rely on it.
    if (samples > kMaxSamplesPerChannel || bytes > MP3_MIN_OUTPUT || bytes > osize) {
        return MP3_ERR;
    }
    uint8_t* p = out;
    for (int i = 0; i < samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            const auto v = static_cast<uint16_t>(c == 0 ? left[i] : right[i]);
            *p++ = uint8_t(v);
            *p++ = uint8_t(v >> 8);
        }
    }
    *done = bytes;
    return MP3_OK;
}

int Mp3State::DecodeNext(uint8_t* out, int osize, int* done) {
    for (;;) {
        int result = MP3_NEED_MORE;
        if (asksLeft_ > 0) {
            result = DecodeWithHip(nullptr, 0, out, osize, done);
            asksLeft_ = result == MP3_OK ? kAsksPerFrame : asksLeft_ - 1;
        } else {
            Mp3FrameQueue::Frame frame;
            if (!frames_.Next(frame)) {
                return MP3_NEED_MORE;
            }
            if (frame.skipped > 0 && diagnostics_ == Mp3Diagnostics::StandardError) {
                std::fprintf(stderr, "mp3: skipped %zu bytes between frames\n", frame.skipped);
            }
            if (restartHip_) {
                restartHip_ = false;
                StopHip();
                if (!StartHip()) {
                    return MP3_ERR;
                }
            }
            result = DecodeWithHip(frame.bytes, frame.length, out, osize, done);
            asksLeft_ = kAsksPerFrame;
        }
        if (result == MP3_ERR) {
            asksLeft_ = 0;
            restartHip_ = true;
        }
        if (result != MP3_NEED_MORE) {
            return result;
        }
    }
}

int decodeMP3(Mp3State& mp, const uint8_t* in, int isize, uint8_t* out, int osize, int* done) {
    if (!mp.hip_ || !out || !done || osize < MP3_MIN_OUTPUT) {
        return MP3_ERR;
    }
    *done = 0;
    if (in && isize > 0) {
        mp.frames_.Append(in, size_t(isize));
    }
    return mp.DecodeNext(out, osize, done);
}

} // namespace korvel
