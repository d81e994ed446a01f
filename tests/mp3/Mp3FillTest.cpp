/*
 * Checks that Mp3Fill cuts decoded frames into fills of PLAYBACK_BUFFER_SIZE bytes without losing,
 * repeating or shifting a byte. The fixture tests script both the reader and the decoder, so fill
 * sizes, log lines and read counts can be worked out by hand; the Mp3FillFiles tests use the real
 * decoder on encoded files and zeros. FirstFill has to come first, as it takes the byte source
 * that Refill goes on reading without being handed it again. Each fill overwrites the play buffer,
 * so its bytes are checked or copied before the next one.
 */
#include "mp3/Mp3Fill.h"

#include "Mp3TestFiles.h"
#include "mp3/Id3Tags.h"
#include "mp3/Mp3FrameHeader.h"

#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <memory>

namespace korvel {
namespace {

// The engine's play buffer: fills of 442368 bytes, with room for one frame past the end.
constexpr int PLAYBACK_BUFFER_SIZE = 442368;
// decodeMP3 refuses less room than MP3_MIN_OUTPUT, so a decode that starts just short of the end
// needs that much beyond it. With 441760 of 442368 bytes filled, only 608 are left inside the fill
// for a 4608-byte frame.
constexpr int PLAY_BUFFER_ALLOCATION = PLAYBACK_BUFFER_SIZE + MP3_MIN_OUTPUT;
// The carry is the part of one decode's output that went past the end of the fill, so the room for
// one decode holds it.
constexpr int CARRY_BUFFER_SIZE = MP3_MIN_OUTPUT;

// The log lines are compared whole, so the doubled and trailing spaces count: a change to the
// wording or spacing in Mp3Fill has to be made here too.
const std::string kFullFirstFill =
    "warning: a test of  set MAXl0 is (PLAYBACK_BUFFER_SIZE / 1152) * 2 ";
const std::string kEmptyFirstFill =
    "warning: size0=0, so set MAXl0 is (PLAYBACK_BUFFER_SIZE / 1152) * 2 ";
const std::string kDecodeError = "mp3decod error happen!";
const std::string kShortFirstFill = "ERROR: cannot get play_buffer_size data in (Button6Click)";
const std::string kShortRefill = "ERROR: cannot get play_buffer_size data, in MyWndProc ";

// Stands in for the decoder: every input block makes framesPerBlock frames decodable, of the
// sizes in frameSizes (the last size repeats). Byte k of the whole output is k % 251, so a fill
// that loses, repeats or shifts bytes shows.
struct ScriptedDecoder {
    // Must hold at least one size: the lookup below clamps to size() - 1, which would wrap around
    // on an empty vector.
    std::vector<int> frameSizes{4608};
    int framesPerBlock = 4;
    // Counted from 0 over the calls; -1 matches none. Just that one call fails, and the calls
    // after it work again.
    int errorAtCall = -1;
    std::vector<int> inputSizes; // per call
    std::deque<int> pending;
    size_t produced = 0;
    size_t sizeIndex = 0;

    // The input bytes are ignored and only isize matters: a call with input queues frames, and
    // each call that succeeds hands out one. A call with isize 0 drains the queue, and
    // MP3_NEED_MORE tells the fill to read another block.
    int operator()(const uint8_t*, int isize, uint8_t* out, int osize, int* done) {
        const int call = int(inputSizes.size());
        inputSizes.push_back(isize);
        if (call == errorAtCall) {
            return MP3_ERR;
        }
        // A failing call has returned before this point, so its block queues no frames and
        // produced stands still. The byte sequence therefore has no gap after an error.
        if (isize > 0) {
            for (int i = 0; i < framesPerBlock; ++i) {
                pending.push_back(frameSizes[std::min(sizeIndex++, frameSizes.size() - 1)]);
            }
        }
        if (pending.empty()) {
            return MP3_NEED_MORE;
        }
        const int n = pending.front();
        pending.pop_front();
        EXPECT_GE(osize, n);
        for (int i = 0; i < n; ++i) {
            out[i] = uint8_t(produced++ % 251);
        }
        *done = n;
        return MP3_OK;
    }
};

// The period of 251 is what makes slips visible: a lost 4608-byte frame shifts the pattern by 90
// and a repeated fill of 442368 bytes by 106. With a period of 256 both would go unseen, as both
// sizes are multiples of 256.
bool IsSequence(const uint8_t* bytes, size_t count, size_t start) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] != uint8_t((start + i) % 251)) {
            return false;
        }
    }
    return true;
}

// Gives `bytes` front to back, as a file holding just them would; readPos counts what it gave.
ByteSource ReadFrom(const std::vector<uint8_t>& bytes, size_t& readPos) {
    // Both are held by reference, so the vector and the counter must outlive the fill that reads
    // through this. At the end n becomes 0, which is how the end of input is reported.
    return [&bytes, &readPos](uint8_t* buffer, int maxBytes) {
        const size_t n = std::min(size_t(maxBytes), bytes.size() - readPos);
        std::copy_n(bytes.begin() + std::ptrdiff_t(readPos), n, buffer);
        readPos += n;
        return int(n);
    };
}

// The three buffers of a fill, each of its size.
struct OwnedFillBuffers {
    std::unique_ptr<uint8_t[]> input = std::make_unique<uint8_t[]>(INPUT_BUFFER_SIZE);
    std::unique_ptr<uint8_t[]> play = std::make_unique<uint8_t[]>(PLAY_BUFFER_ALLOCATION);
    std::unique_ptr<uint8_t[]> carry = std::make_unique<uint8_t[]>(CARRY_BUFFER_SIZE);
    // The pointers are borrowed, so this object must outlive their use. They are writable even
    // from a const object, because const covers the unique_ptrs and not the bytes they own.
    Mp3FillBuffers Get() const {
        return {input.get(), play.get(), carry.get(), PLAYBACK_BUFFER_SIZE};
    }
};

class Mp3FillTest : public ::testing::Test {
protected:
    Mp3FillTest()
        : input_(new uint8_t[INPUT_BUFFER_SIZE]), play_(new uint8_t[PLAY_BUFFER_ALLOCATION]()),
          carry_(new uint8_t[CARRY_BUFFER_SIZE]()) {
        buffers_ = {input_.get(), play_.get(), carry_.get(), PLAYBACK_BUFFER_SIZE};
    }

    // Full 16384-byte reads for `fullReads` calls, then one of `lastRead` bytes, then 0;
    // fullReads < 0 reads forever, as a stream does.
    ByteSource Reader(int fullReads, int lastRead = 0) {
        // Nothing is written to the buffer, as ScriptedDecoder looks only at the size. The count
        // lives in the fixture, so a test that makes a second fill has to reset reads_ to start
        // the script again.
        return [this, fullReads, lastRead](uint8_t*, int maxBytes) {
            EXPECT_EQ(maxBytes, INPUT_BUFFER_SIZE);
            const int call = reads_++;
            if (fullReads < 0 || call < fullReads) {
                return maxBytes;
            }
            return call == fullReads ? lastRead : 0;
        };
    }

    Mp3Fill MakeFill() {
        // The second argument replaces the real decoder. Both lambdas reach into the fixture, so
        // the fills of one test share decoder_ and log_, and the calls made so far can be
        // inspected between fills.
        return Mp3Fill([this](const std::string& line) { log_.push_back(line); },
                       [this](const uint8_t* in, int isize, uint8_t* out, int osize, int* done) {
                           return decoder_(in, isize, out, osize, done);
                       });
    }

    int Count(const std::string& line) const {
        return int(std::count(log_.begin(), log_.end(), line));
    }

    std::unique_ptr<uint8_t[]> input_, play_, carry_;
    Mp3FillBuffers buffers_;
    ScriptedDecoder decoder_;
    std::vector<std::string> log_;
    int reads_ = 0;
};

TEST_F(Mp3FillTest, AnExactFillLeavesNothingToCarry) {
    Mp3Fill fill = MakeFill();
    // The pass cap starts at 97 and the first fill raises it to (442368 / 1152) * 2 = 768, checked
    // below.
    EXPECT_EQ(fill.MAXl0, 97);
    int64_t fileLen = 0;
    // 96 frames of 4608 bytes are exactly 442368, so the last frame ends on the boundary.
    EXPECT_EQ(fill.FirstFill(Reader(-1), buffers_, Mp3FillCaller::Play, {}, 0, fileLen),
              PLAYBACK_BUFFER_SIZE);
    ASSERT_GE(log_.size(), 3u);
    EXPECT_EQ(log_[0], "InitMP3 succeed");
    EXPECT_EQ(log_[1], " size0= 4608");
    EXPECT_EQ(log_[2], kFullFirstFill);
    EXPECT_EQ(log_.size(), 3u);
    EXPECT_EQ(fill.MAXl0, 768);
    EXPECT_EQ(fill.nCarryBytes, 0);
    EXPECT_EQ(fill.nLastDecodeResult, MP3_OK);
    EXPECT_FALSE(fill.bInputEof);
    // While input remains, the length is kept one byte past what has been delivered, so a caller
    // comparing its position with it sees that the track goes on.
    EXPECT_EQ(fileLen, PLAYBACK_BUFFER_SIZE + 1);
    EXPECT_TRUE(IsSequence(play_.get(), PLAYBACK_BUFFER_SIZE, 0));

    EXPECT_EQ(fill.Refill(buffers_, PLAYBACK_BUFFER_SIZE, fileLen), PLAYBACK_BUFFER_SIZE);
    EXPECT_TRUE(IsSequence(play_.get(), PLAYBACK_BUFFER_SIZE, PLAYBACK_BUFFER_SIZE));
    EXPECT_EQ(fileLen, 2 * PLAYBACK_BUFFER_SIZE + 1) << "a stream moves on by a fill plus one";
    EXPECT_EQ(log_.size(), 3u);
}

TEST_F(Mp3FillTest, AnOvershootIsCarriedIntoTheNextFill) {
    // Only the first frame has 4000 bytes. After 4000 + 95 * 4608 = 441760 bytes the fill is 608
    // short, so the next frame crosses the end and leaves 4608 - 608 = 4000 to carry.
    decoder_.frameSizes = {4000, 4608};
    Mp3Fill fill = MakeFill();
    int64_t fileLen = 0;
    EXPECT_EQ(fill.FirstFill(Reader(-1), buffers_, Mp3FillCaller::Play, {}, 0, fileLen),
              PLAYBACK_BUFFER_SIZE);
    EXPECT_EQ(log_[1], " size0= 4000");
    EXPECT_EQ(fill.nCarryBytes, 4000);
    EXPECT_TRUE(IsSequence(carry_.get(), 4000, PLAYBACK_BUFFER_SIZE));

    size_t position = 0;
    // Each refill starts with the 4000 carried bytes and adds 96 frames, 446368 bytes in all, so
    // it again ends 4000 over. The carry must be moved to the front before it is replaced by the
    // new one.
    for (int refill = 0; refill < 3; ++refill) {
        position += PLAYBACK_BUFFER_SIZE;
        EXPECT_EQ(fill.Refill(buffers_, position, fileLen), PLAYBACK_BUFFER_SIZE);
        EXPECT_TRUE(IsSequence(play_.get(), PLAYBACK_BUFFER_SIZE, position));
        EXPECT_EQ(fill.nCarryBytes, 4000);
    }
}

TEST_F(Mp3FillTest, TheEndOfInputFixesTheLengthAndTheNextRefillIsEmpty) {
    decoder_.frameSizes = {4000, 4608};
    decoder_.framesPerBlock = 50;
    Mp3Fill fill = MakeFill();
    int64_t fileLen = 0;
    // 50 + 50 frames fill the first buffer with 4000 bytes over; 50 more come from a short read.
    ASSERT_EQ(fill.FirstFill(Reader(2, 700), buffers_, Mp3FillCaller::Play, {}, 1000, fileLen),
              PLAYBACK_BUFFER_SIZE);
    ASSERT_EQ(fill.nCarryBytes, 4000);
    // The first fill used 97 of the 100 queued frames. This one gets the carry, the 3 left over
    // and the 50 of the 700-byte read: 4000 + 13824 + 230400 = 248224 bytes. A read shorter than
    // the buffer marks the end of input.
    const int last = fill.Refill(buffers_, 1000 + PLAYBACK_BUFFER_SIZE, fileLen);
    const int expectedLast = 4000 + 50 * 4608 + (100 - 97) * 4608;
    EXPECT_EQ(last, expectedLast);
    EXPECT_TRUE(IsSequence(play_.get(), size_t(last), PLAYBACK_BUFFER_SIZE));
    EXPECT_TRUE(fill.bInputEof);
    EXPECT_EQ(fill.nLastDecodeResult, MP3_NEED_MORE);
    EXPECT_EQ(fileLen, 1000 + PLAYBACK_BUFFER_SIZE + last) << "ends exactly at the new position";
    // A fill cut short by the end of input is normal and must not be logged as an error.
    EXPECT_EQ(Count(kShortRefill), 0);

    // The conversion refills once more and must see an empty fill, not the old carry again.
    const int64_t end = fileLen;
    EXPECT_EQ(fill.Refill(buffers_, end, fileLen), 0);
    EXPECT_EQ(fileLen, end);
}

TEST_F(Mp3FillTest, ADecodeErrorCostsTheRestOfTheFillThenDecodingResumes) {
    // Only call 5 fails, so the hundreds of error lines and the missing data come from the fill
    // giving up its remaining passes, not from further decoder errors.
    decoder_.errorAtCall = 5;
    Mp3Fill fill = MakeFill();
    int64_t fileLen = 777;
    EXPECT_EQ(fill.FirstFill(Reader(-1), buffers_, Mp3FillCaller::Play, {}, 0, fileLen), 4 * 4608);
    // Calls 0 to 3 give the four frames of the first block, call 4 asks for input, call 5 (pass
    // 4) fails; every pass from 5 to 767 logs the error.
    EXPECT_EQ(Count(kDecodeError), 768 - 5);
    EXPECT_EQ(log_.back(), kShortFirstFill);
    EXPECT_EQ(fileLen, 777) << "the length is not moved";
    // The failed result is cleared when the fill ends; otherwise the next refill would still see
    // the error and could not go on.
    EXPECT_EQ(fill.nLastDecodeResult, Mp3Fill::kNoResult);

    // The count of calls so far is the index of the next one, the first that the refill makes.
    const size_t calls = decoder_.inputSizes.size();
    EXPECT_EQ(fill.Refill(buffers_, 4 * 4608, fileLen), PLAYBACK_BUFFER_SIZE);
    EXPECT_EQ(decoder_.inputSizes[calls], 0) << "the refill resumes with a no-input call";
    EXPECT_TRUE(IsSequence(play_.get(), PLAYBACK_BUFFER_SIZE, 4 * 4608));
}

TEST_F(Mp3FillTest, AConversionStopsAtTheFirstDecodeError) {
    decoder_.errorAtCall = 3;
    Mp3Fill fill = MakeFill();
    int64_t fileLen = 0;
    // Unlike Play, which returns the bytes it has and logs the error on every remaining pass,
    // Conversion returns an error code after a single log line.
    EXPECT_EQ(fill.FirstFill(Reader(-1), buffers_, Mp3FillCaller::Conversion, {}, 0, fileLen),
              Mp3Fill::kConversionDecodeError);
    EXPECT_EQ(log_[1], " MP3 size0= 4608");
    EXPECT_EQ(Count(kDecodeError), 1);
    EXPECT_EQ(log_.back(), kDecodeError);
}

TEST_F(Mp3FillTest, InputWithoutFramesEndsAtTheEndOfInputOrAtTheCap) {
    decoder_.framesPerBlock = 0;
    {
        Mp3Fill fill = MakeFill();
        int64_t fileLen = 0;
        EXPECT_EQ(fill.FirstFill(Reader(30, 10), buffers_, Mp3FillCaller::Play, {}, 0, fileLen), 0);
        EXPECT_EQ(log_[1], " size0= 0");
        EXPECT_EQ(log_[2], kEmptyFirstFill);
        EXPECT_EQ(fileLen, 0);
        // 30 full reads and the one of 10 bytes: the short read already ends the input, so no
        // further read is made to see a 0.
        EXPECT_EQ(reads_, 31);
        EXPECT_EQ(Count(kShortFirstFill), 0);
    }
    log_.clear();
    reads_ = 0;
    {
        Mp3Fill fill = MakeFill();
        int64_t fileLen = 5;
        EXPECT_EQ(fill.FirstFill(Reader(-1), buffers_, Mp3FillCaller::Play, {}, 0, fileLen), 0);
        // The extra read is the one behind size0, made before the passes begin. Input that never
        // ends is given up at the cap, and fileLen keeps its 5 because no end was found.
        EXPECT_EQ(reads_, 1 + 768) << "one read per pass up to the cap";
        EXPECT_EQ(log_.back(), kShortFirstFill);
        EXPECT_EQ(fileLen, 5);
    }
}

// The real decoder on real files: fills of 442368 bytes until the input ends, delivering
// exactly what the decoder produces.
struct FillCase {
    const char* name;
    test::Tone tone;
    const char* lameArgs;
    int cutBytes; // taken off the end of the audio, cutting the last frame
};

TEST(Mp3FillFiles, FillsDeliverTheWholeTrackAndEndAtItsLength) {
    // Each track is longer than one fill, so Refill runs too: 12 s of 22050 Hz mono is about
    // 529200 bytes against 442368. The 150 bytes cut off are less than one 128 kbit/s frame of
    // about 417 bytes, so only the last frame is damaged.
    const FillCase cases[] = {
        {"fill_mono44", {44100, 1, 12.0, 500, 0.4}, "-m m -b 64", 0},
        {"fill_mono22", {22050, 1, 12.0, 500, 0.4}, "-m m -b 32", 0},
        {"fill_stereo44_cut", {44100, 2, 6.0, 500, 0.4}, "-b 128", 150},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = test::EncodeTone(c.name, c.tone, c.lameArgs);
        ASSERT_FALSE(path.empty());
        std::vector<uint8_t> audio = test::ReadBytes(path);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        const Mp3AudioRange range = FindMp3AudioRange(f);
        std::fclose(f);
        // The range is in bytes from the start of the file and leaves out what lies around the
        // audio. The new vector is built before the old contents are replaced, so copying from
        // itself works.
        audio = {audio.begin() + range.begin, audio.begin() + range.end - c.cutBytes};
        const Mp3Output output{c.tone.rate, c.tone.channels};
        const test::Decoded direct = test::DecodeBytes(audio, 16384, output);

        size_t readPos = 0;
        std::vector<std::string> log;
        Mp3Fill fill([&](const std::string& line) { log.push_back(line); });
        const OwnedFillBuffers owned;
        const Mp3FillBuffers buffers = owned.Get();

        std::vector<int16_t> pcm;
        int64_t position = 0;
        int64_t fileLen = 0;
        int n = fill.FirstFill(ReadFrom(audio, readPos), buffers, Mp3FillCaller::Play, output,
                               position, fileLen);
        EXPECT_EQ(n, PLAYBACK_BUFFER_SIZE) << "a full first fill within the pass cap";
        int fills = 0;
        // Until the input ends, fileLen is one past position and the loop goes on; at the end they
        // are equal and it stops. The limit of 50 only keeps a length that never settles from
        // looping forever.
        while (n > 0 && fills++ < 50) {
            const auto* samples = reinterpret_cast<const int16_t*>(owned.play.get());
            pcm.insert(pcm.end(), samples, samples + n / 2);
            position += n;
            if (position >= fileLen) {
                break;
            }
            n = fill.Refill(buffers, position, fileLen);
        }
        EXPECT_TRUE(pcm == direct.pcm) << pcm.size() << " vs " << direct.pcm.size();
        EXPECT_EQ(fileLen, int64_t(direct.pcm.size() * 2)) << "the length is the PCM produced";
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& l) { return l.starts_with("ERROR"); }),
                  0);
        fill.Release();
        EXPECT_FALSE(fill.Started());
        // Releasing twice has to be harmless, as the fill is already stopped here.
        fill.Release();
    }
}

// A short 8 kHz, 8 kbit/s MPEG-2.5 file of 42 frames behind an ID3v2.4 tag: one as lame made
// it, and one cut from the middle of a longer stream, whose first frames lean on a bit reservoir
// that is not there and give no sound. Both play whole in the first fill, which reaches the end
// of the input with its first read.
TEST(Mp3FillFiles, AShortLowRateFileWhoseFirstFramesGiveNothingStillPlays) {
    const std::string longPath =
        test::EncodeTone("low_long", {8000, 1, 12.0, 0, 0.3, true}, "-m m -b 8");
    const std::string shortPath =
        test::EncodeTone("low_short", {8000, 1, 2.85, 0, 0.3, true}, "-m m -b 8");
    ASSERT_FALSE(longPath.empty());
    ASSERT_FALSE(shortPath.empty());
    const std::vector<uint8_t> longAudio = test::AudioBytes(longPath);
    const std::vector<size_t> offsets = test::FrameOffsets(longAudio);
    ASSERT_GT(offsets.size(), 150u);
    // Frames 100 to 141, again 42. At 8 kbit/s a frame takes 72 bytes, so about 3 KB fit in one
    // read, and their 42 * 1152 = 48384 bytes of PCM fit in one fill.
    const std::vector<uint8_t> middle(longAudio.begin() + std::ptrdiff_t(offsets[100]),
                                      longAudio.begin() + std::ptrdiff_t(offsets[142]));
    const std::vector<uint8_t> whole = test::AudioBytes(shortPath);
    ASSERT_EQ(test::FrameOffsets(whole).size(), 42u) << "lame's frame count changed";

    // ID3v2.4 with one text frame, sizes syncsafe.
    const std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0, 0, 0,   0,   17,  'T', 'I', 'T', '2',
                                      0,   0,   0,   7, 0, 0, 3, 'T', 'i', 't', 'l', 'e', 0};
    for (const auto& [what, audio] : {std::pair{"whole", whole}, std::pair{"cut", middle}}) {
        SCOPED_TRACE(what);
        std::vector<uint8_t> file(tag.size() + audio.size());
        std::copy(audio.begin(), audio.end(), std::copy(tag.begin(), tag.end(), file.begin()));
        const std::string path = test::FixturePath(std::string("low_tagged_") + what + ".mp3");
        test::WriteBytes(path, file);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        const Mp3AudioRange range = FindMp3AudioRange(f);
        // The tag is 27 bytes: its 10-byte header, whose size field of 17 does not count itself,
        // then a 10-byte frame header and 7 bytes of text.
        EXPECT_EQ(range.begin, int64_t(tag.size()));
        // There is no seek here: reading starts where FindMp3AudioRange left the file, and ftell
        // tracks the progress. Capping at range.end keeps anything behind the audio from the
        // decoder.
        auto reader = [&](uint8_t* buffer, int maxBytes) {
            const int64_t left = range.end - int64_t(std::ftell(f));
            return left <= 0
                       ? 0
                       : int(std::fread(buffer, 1, size_t(std::min<int64_t>(left, maxBytes)), f));
        };
        std::vector<std::string> log;
        Mp3Fill fill([&](const std::string& line) { log.push_back(line); });
        const OwnedFillBuffers owned;
        int64_t fileLen = 0;
        const Mp3Output output{8000, 1};
        const int n =
            fill.FirstFill(reader, owned.Get(), Mp3FillCaller::Conversion, output, 0, fileLen);
        // The file can be closed already because the input ended within the first fill and no
        // Refill follows.
        std::fclose(f);
        EXPECT_TRUE(fill.bInputEof);

        const test::Decoded direct = test::DecodeBytes(audio, 16384, output);
        // Leaves room for two of the 42 frames to give no output.
        EXPECT_GE(direct.frames, 40);
        EXPECT_EQ(n, int(direct.pcm.size() * 2));
        EXPECT_EQ(fileLen, n) << "the end of input fixes the length";
        const auto* samples = reinterpret_cast<const int16_t*>(owned.play.get());
        EXPECT_TRUE(std::equal(direct.pcm.begin(), direct.pcm.end(), samples));
        // lame hears the same in the file as written.
        const std::vector<int16_t> lame = test::LameDecode(path);
        ASSERT_GT(lame.size(), direct.pcm.size() / 2) << "lame could not decode";
        EXPECT_GT(test::AlignedSnrDb(direct.pcm, lame, 1), 60.0);
        fill.Release();
    }
}

// 8 MB without a frame, as a file of zeros named .mp3 holds: the first frame search finds
// nothing, and the first fill reads to the end within its passes and ends the track.
TEST(Mp3FillFiles, EightMegabytesWithoutAFrameEndTheTrackInTheFirstFill) {
    // 8388608 bytes are exactly 512 full reads, so only the next read, which gives 0, shows the
    // end. That fits in the 768 passes, but would not fit in the starting cap of 97.
    const std::vector<uint8_t> zeros(8 << 20, 0);
    WaveFormatEx wfx;
    int nFrameSize = 0;
    EXPECT_FALSE(GetWaveformat0(wfx, zeros.data(), INPUT_BUFFER_SIZE, nFrameSize));
    size_t readPos = 0;
    std::vector<std::string> log;
    Mp3Fill fill([&](const std::string& line) { log.push_back(line); });
    const OwnedFillBuffers owned;
    // Starts far from 0 so that the check below proves the fill set the length itself.
    int64_t fileLen = INT32_MAX;
    EXPECT_EQ(
        fill.FirstFill(ReadFrom(zeros, readPos), owned.Get(), Mp3FillCaller::Play, {}, 0, fileLen),
        0);
    EXPECT_EQ(readPos, zeros.size());
    EXPECT_TRUE(fill.bInputEof);
    EXPECT_EQ(fileLen, 0);
    const std::vector<std::string> expected = {"InitMP3 succeed", " size0= 0", kEmptyFirstFill};
    EXPECT_EQ(log, expected);
}

} // namespace
} // namespace korvel
