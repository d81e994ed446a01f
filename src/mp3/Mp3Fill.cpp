/*
 * Turns blocks from the read callback into play buffer fills of exactly fillSize bytes, shorter
 * when the input ends or the passes run out. FirstFill has to come first: it keeps the reader,
 * starts the decoder, decodes the first block and sets MAXl0, then hands over to RunLoop. RunLoop
 * leaves its last decode result in nLastDecodeResult and the overflow in the carry buffer, and
 * Refill resumes from both, so the carry buffer's contents must survive between calls.
 */
#include "mp3/Mp3Fill.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace korvel {

// The fallback copies log_, not the moved-from parameter, so log_ has to stay declared before
// decoder_.
Mp3Fill::Mp3Fill(LogSink log, Decode decode, Mp3Diagnostics diagnostics, LogSink notice)
    : log_(std::move(log)), decode_(std::move(decode)),
      decoder_(diagnostics, notice ? std::move(notice) : log_) {}

int Mp3Fill::ReadInputBlock(const Mp3FillBuffers& buffers) {
    const int got = read_ ? read_(buffers.pInputBuffer, INPUT_BUFFER_SIZE) : 0;
    // Returned before bInputEof is touched, so a stream that is merely late is not taken for one
    // that has ended.
    if (got == kInputNotYet) {
        return got;
    }
    const int n = std::clamp(got, 0, INPUT_BUFFER_SIZE);
    // A short block counts as the end of input, so a reader must fill the whole block or answer
    // kInputNotYet. Other negative answers clamp to 0 and end the input too.
    bInputEof = n < INPUT_BUFFER_SIZE;
    return n;
}

int Mp3Fill::DecodeCall(const uint8_t* in, int isize, uint8_t* out, int osize, int* done) {
    *done = 0;
    const int result = decode_ ? decode_(in, isize, out, osize, done)
                               : decodeMP3(decoder_, in, isize, out, osize, done);
    // The play buffer's slack and the carry buffer hold one frame beyond the end, no more.
    *done = std::clamp(*done, 0, std::min(osize, MP3_MIN_OUTPUT));
    return result;
}

int Mp3Fill::FirstFill(ByteSource read, const Mp3FillBuffers& buffers, Mp3FillCaller caller,
                       Mp3Output output, int64_t nPlaybackPos, int64_t& nPlaybackFileLen) {
    const bool conversion = caller == Mp3FillCaller::Conversion;
    read_ = std::move(read);
    if (InitMP3(decoder_, output)) {
        log_("InitMP3 succeed");
    } else {
        log_("InitMp3 fail");
        if (conversion) {
            return kConversionInitFailed;
        }
    }
    nCarryBytes = 0;
    int filled = 0;
    // Input that has not arrived counts as an empty block here; RunLoop reads again once the
    // decoder asks for more.
    const int n = std::max(ReadInputBlock(buffers), 0);
    int done = 0;
    const int result =
        DecodeCall(buffers.pInputBuffer, n, buffers.pPlayBuffer, buffers.fillSize, &done);
    const int size0 = result == MP3_OK ? done : 0;
    filled += size0;
    nLastDecodeResult = kNoResult;
    log_((conversion ? " MP3 size0= " : " size0= ") + std::to_string(size0));
    log_(size0 >= 1 ? "warning: a test of  set MAXl0 is (PLAYBACK_BUFFER_SIZE / 1152) * 2 "
                    : "warning: size0=0, so set MAXl0 is (PLAYBACK_BUFFER_SIZE / 1152) * 2 ");
    // Caps the passes of one fill, since a pass may only feed input and yield no PCM. For a
    // fillSize of 18432, which is four full stereo frames, the cap is 18432 / 1152 * 2 = 32
    // passes.
    MAXl0 = (buffers.fillSize / 1152) * 2;
    bool stoppedAtError = false;
    filled = RunLoop(buffers, result, filled, nPlaybackPos, nPlaybackFileLen, conversion,
                     stoppedAtError);
    if (stoppedAtError) {
        return kConversionDecodeError;
    }
    // RunLoop stores a result only when the buffer is full or the input has ended, so kNoResult
    // here means the passes ran out first.
    if (nLastDecodeResult == kNoResult) {
        log_("ERROR: cannot get play_buffer_size data in (Button6Click)");
    }
    return filled;
}

int Mp3Fill::Refill(const Mp3FillBuffers& buffers, int64_t nPlaybackPos,
                    int64_t& nPlaybackFileLen) {
    // If the previous fill stored no result, this is kNoResult, which RunLoop handles like MP3_OK:
    // it asks the decoder for a frame from the input already queued.
    const int result = nLastDecodeResult;
    nLastDecodeResult = kNoResult;
    const int filled = nCarryBytes;
    if (filled > 0) {
        std::memcpy(buffers.pPlayBuffer, buffers.pCarryBuffer, size_t(filled));
    }
    // The carried bytes are delivered now; handing them out again with a later fill would
    // repeat them, and after the end of input a conversion would never see an empty fill.
    nCarryBytes = 0;
    bool stoppedAtError = false;
    const int total =
        RunLoop(buffers, result, filled, nPlaybackPos, nPlaybackFileLen, false, stoppedAtError);
    if (nLastDecodeResult == kNoResult) {
        log_("ERROR: cannot get play_buffer_size data, in MyWndProc ");
    }
    return total;
}

int Mp3Fill::RunLoop(const Mp3FillBuffers& buffers, int result, int filled, int64_t nPlaybackPos,
                     int64_t& nPlaybackFileLen, bool stopAtError, bool& stoppedAtError) {
    for (int pass = 0; pass < MAXl0; ++pass) {
        // decodeMP3 refuses less room than MP3_MIN_OUTPUT, so near the end a frame may run past
        // fillSize into the slack. With fillSize 10000 and filled 9216 the room is 4608, not 784;
        // a full frame brings filled to 13824, of which 3824 bytes are carried over.
        const int room = std::max(buffers.fillSize - filled, MP3_MIN_OUTPUT);
        uint8_t* out = buffers.pPlayBuffer + filled;
        int done = 0;
        if (result == MP3_NEED_MORE) {
            if (bInputEof) {
                // The decoder is drained and no input is left, so the length becomes the exact end
                // of the data. Keeping MP3_NEED_MORE lets the next Refill end here on its first
                // pass with nothing filled.
                nPlaybackFileLen = nPlaybackPos + filled;
                nLastDecodeResult = result;
                break;
            }
            const int n = ReadInputBlock(buffers);
            if (n == kInputNotYet) {
                // A stream whose next bytes have not arrived: the rest of this fill is silence,
                // and the next one reads again.
                std::memset(out, 0, size_t(buffers.fillSize - filled));
                // result stays MP3_NEED_MORE, so the next fill starts with a read. The silence
                // counts as a full fill below.
                filled = buffers.fillSize;
            } else {
                result = DecodeCall(buffers.pInputBuffer, n, out, room, &done);
                if (result == MP3_OK) {
                    filled += done;
                }
            }
        } else if (result == MP3_ERR) {
            log_("mp3decod error happen!");
            // When errors do not stop the loop, result stays MP3_ERR for the remaining passes and
            // the fill ends short without a stored result; the next Refill then asks the decoder
            // again.
            if (stopAtError) {
                stoppedAtError = true;
                break;
            }
        } else {
            result = DecodeCall(nullptr, 0, out, room, &done);
            if (result == MP3_OK) {
                filled += done;
            }
        }
        if (filled >= buffers.fillSize) {
            nCarryBytes = filled - buffers.fillSize;
            if (nCarryBytes > 0) {
                std::memcpy(buffers.pCarryBuffer, buffers.pPlayBuffer + buffers.fillSize,
                            size_t(nCarryBytes));
            }
            filled = buffers.fillSize;
            // The extra 1 keeps the length beyond the end of this fill while more data may follow;
            // only the end-of-input branch sets the exact length.
            nPlaybackFileLen = nPlaybackPos + buffers.fillSize + 1;
            nLastDecodeResult = result;
            break;
        }
    }
    return filled;
}

} // namespace korvel
