#include "mp3/Mp3Decoder.h"

#include <cstring>
#include <mpg123.h>

namespace korvel {

namespace {

constexpr long kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// Every MPEG rate at the output's channel count, 16-bit: the library converts the channels but
// never resamples, so a frame's rate is its own and the frames of another rate can be told.
bool SetUp(mpg123_handle* handle, Mp3Output output, Mp3Diagnostics diagnostics) {
    long flags = MPG123_FORCE_ENDIAN; // little-endian, as a WAV holds it
    if (diagnostics == Mp3Diagnostics::Silent) {
        flags |= MPG123_QUIET;
    }
    if (mpg123_param(handle, MPG123_FLAGS, flags, 0) != MPG123_OK ||
        mpg123_param(handle, MPG123_RESYNC_LIMIT, -1, 0) != MPG123_OK ||
        mpg123_format_none(handle) != MPG123_OK) {
        return false;
    }
    const int channels = output.channels == 1 ? MPG123_MONO : MPG123_STEREO;
    for (long rate : kRates) {
        if (mpg123_format(handle, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) {
            return false;
        }
    }
    return mpg123_open_feed(handle) == MPG123_OK;
}

} // namespace

Mp3State::~Mp3State() {
    ExitMP3(*this);
}

void Mp3State::AdoptFrameFormat() {
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    mpg123_getformat(handle_, &rate, &channels, &encoding);
    if (rate == frameRate_) {
        return;
    }
    frameRate_ = rate;
    playing_ = rate == output_.rate;
    if (!playing_ && notice_) {
        notice_("mp3: frames at " + std::to_string(rate) + " Hz are skipped: the track plays at " +
                std::to_string(output_.rate) + " Hz");
    }
}

bool InitMP3(Mp3State& mp, Mp3Output output) {
    // A started decoder is reopened, which resets it as a new one would be, at a fraction of
    // the cost of making one.
    mpg123_handle* handle = mp.handle_ ? mp.handle_ : mpg123_new(nullptr, nullptr);
    mp.handle_ = nullptr;
    if (!handle) {
        return false;
    }
    if (!SetUp(handle, output, mp.diagnostics_)) {
        mpg123_delete(handle);
        return false;
    }
    mp.handle_ = handle;
    mp.output_ = output;
    mp.frameRate_ = 0;
    mp.playing_ = true;
    return true;
}

void ExitMP3(Mp3State& mp) {
    if (mp.handle_) {
        mpg123_delete(mp.handle_);
        mp.handle_ = nullptr;
    }
}

int decodeMP3(Mp3State& mp, const uint8_t* in, int isize, uint8_t* out, int osize, int* done) {
    if (!mp.handle_ || !out || !done || osize < MP3_MIN_OUTPUT) {
        return MP3_ERR;
    }
    *done = 0;
    if (in && isize > 0 && mpg123_feed(mp.handle_, in, size_t(isize)) != MPG123_OK) {
        return MP3_ERR;
    }
    for (;;) {
        off_t frame = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        switch (mpg123_decode_frame(mp.handle_, &frame, &audio, &bytes)) {
        case MPG123_NEW_FORMAT:
            mp.AdoptFrameFormat();
            continue;
        case MPG123_OK:
            if (!mp.playing_ || bytes == 0) {
                continue;
            }
            // No frame gives more than MP3_MIN_OUTPUT bytes; the callers' buffers rely on it.
            if (bytes > size_t(MP3_MIN_OUTPUT)) {
                return MP3_ERR;
            }
            std::memcpy(out, audio, bytes);
            *done = int(bytes);
            return MP3_OK;
        case MPG123_NEED_MORE:
        case MPG123_DONE:
            return MP3_NEED_MORE;
        default:
            return MP3_ERR;
        }
    }
}

} // namespace korvel
