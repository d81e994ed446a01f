#include "engine/mp3/Mp3Decoder.h"

#include "engine/mp3/Mp3FrameHeader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <lame/lame.h>

namespace korvel {

namespace {

// Enough for any one call: hip never returns more than its own 4096-sample output block.
constexpr int kMaxSamplesPerChannel = 4096;

// After the input ran dry, the no-input answers that must all be "more input" before we believe
// it: a first header and a frame without output can each end a call without output.
constexpr int kAsksBeforeNeedMore = 2;

void ReportToStderr(const char* format, va_list args) {
    std::vfprintf(stderr, format, args);
}

} // namespace

Mp3State::~Mp3State() {
    ExitMP3(*this);
}

bool InitMP3(Mp3State& mp) {
    ExitMP3(mp);
    mp.hip_ = hip_decode_init();
    if (!mp.hip_) {
        return false;
    }
    hip_set_errorf(mp.hip_, ReportToStderr);
    hip_set_msgf(mp.hip_, ReportToStderr);
    hip_set_debugf(mp.hip_, ReportToStderr);
    return true;
}

void ExitMP3(Mp3State& mp) {
    if (mp.hip_) {
        hip_decode_exit(mp.hip_);
        mp.hip_ = nullptr;
    }
    mp.queue_.clear();
    mp.queue_.shrink_to_fit();
    mp.head_ = 0;
    mp.pieceLeft_ = 0;
    mp.askAgain_ = false;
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

int Mp3State::NextPieceLength() const {
    if (pieceLeft_ > 0) {
        return pieceLeft_;
    }
    const int avail = int(queue_.size() - head_);
    if (avail < 4) {
        return 0;
    }
    const uint8_t* bytes = queue_.data() + head_;
    int searchFrom = 1;
    if (IsMp3FrameHeader(Mp3HeaderWord(bytes))) {
        const int length = DecodeMp3FrameHeader(Mp3HeaderWord(bytes)).FrameLength();
        if (length > 0) {
            return length;
        }
        searchFrom = 4; // free format: the frame runs to the next header
    }
    // Bytes that are not a frame of known length go up to the next header; the last three are
    // kept back, since a header may start among them.
    for (int i = searchFrom; i + 4 <= avail; ++i) {
        if (IsMp3FrameHeader(Mp3HeaderWord(bytes + i))) {
            return i;
        }
    }
    return avail - 3;
}

int decodeMP3(Mp3State& mp, const uint8_t* in, int isize, uint8_t* out, int osize, int* done) {
    if (!mp.hip_ || !out || !done || osize < MP3_MIN_OUTPUT) {
        return MP3_ERR;
    }
    *done = 0;
    if (in && isize > 0) {
        mp.queue_.erase(mp.queue_.begin(), mp.queue_.begin() + std::ptrdiff_t(mp.head_));
        mp.head_ = 0;
        mp.queue_.insert(mp.queue_.end(), in, in + isize);
    }
    for (;;) {
        if (mp.askAgain_) {
            const int result = mp.DecodeWithHip(nullptr, 0, out, osize, done);
            if (result != MP3_NEED_MORE) {
                return result; // asked again next time as well
            }
            mp.askAgain_ = false;
        }
        const int piece = mp.NextPieceLength();
        const int take = std::min(piece, int(mp.queue_.size() - mp.head_));
        if (take <= 0) {
            break;
        }
        const int result = mp.DecodeWithHip(mp.queue_.data() + mp.head_, take, out, osize, done);
        mp.head_ += size_t(take);
        mp.pieceLeft_ = piece - take;
        mp.askAgain_ = true;
        if (result != MP3_NEED_MORE) {
            return result;
        }
    }
    for (int ask = 0; ask < kAsksBeforeNeedMore; ++ask) {
        const int result = mp.DecodeWithHip(nullptr, 0, out, osize, done);
        if (result != MP3_NEED_MORE) {
            mp.askAgain_ = true;
            return result;
        }
    }
    return MP3_NEED_MORE;
}

} // namespace korvel
