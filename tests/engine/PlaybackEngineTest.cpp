/*
 * Plays generated WAV files through a real engine and compares what comes out, often byte for
 * byte, with what should have been heard. A test writes a song, loads and starts it, then pumps
 * the scripted host, because returned buffers are handled in callbacks the host runs; the host
 * also collects log lines, message boxes and counts of its notifications. The output device is a
 * capture file, so the played audio can be read back and set against the input or a separately
 * computed equalizer result. Several expectations on state depend on whether the host has been
 * pumped yet.
 */
#include "engine/PlaybackEngine.h"

#include "engine/LogFormat.h"
#include "support/CaptureFile.h"
#include "support/ChainReference.h"
#include "support/ScriptedHost.h"
#include "support/WavBytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using test::CaptureData;
using test::PatternBytes;
using test::ScriptedHost;
using test::WavBytes;

class PlaybackEngineTest : public testing::Test {
protected:
    // The process id and the test's name go into the directory name, so tests run in parallel
    // processes do not share files. The write path is set for every test, but a file appears there
    // only when the switch is on at Play.
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("korvel-engine-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        capture = (dir / "capture.wav").string();
        engine.SetOutputDevice({"capture:" + capture, false, {}});
        engine.SetSimultaneousWritePath((dir / "outtest.wav").string());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The counter gives each song of a test its own file name, so a second one does not overwrite
    // the first. trailer lands after the data chunk as raw bytes.
    std::string Song(const std::vector<uint8_t>& samples, uint16_t channels = 2,
                     uint32_t rate = 44100, const std::vector<uint8_t>& trailer = {}) {
        WavBytes w;
        w.Header(channels, rate, 16).Data(samples).Raw(trailer);
        const std::string path = (dir / ("song" + std::to_string(songs++) + ".wav")).string();
        w.Save(path);
        return path;
    }

    bool PlayToEnd() {
        return host.Pump([this] {
            busiest = std::max(busiest, engine.State().refills);
            return !engine.State().Active();
        });
    }

    void SetSwitch(bool PlaybackSwitches::*which, bool on) {
        PlaybackSwitches switches = engine.Switches();
        switches.*which = on;
        engine.SetSwitches(switches);
    }

    std::filesystem::path dir;
    std::string capture;
    int songs = 0;
    int busiest = 0; // the most refills the engine reported while a track played
    // host and equalizer are declared before the engine because its initializer uses them; they
    // are also destroyed after it.
    ScriptedHost host;
    Equalizer equalizer;
    PlaybackEngine engine{host, equalizer};
};

TEST_F(PlaybackEngineTest, SeveralFillsArriveByteIdenticalWithTheLogInOrder) {
    // Three fills and a bit, not a multiple of the block size.
    const auto samples = PatternBytes(2 * PLAYBACK_BUFFER_SIZE + 5 * OUTPUT_BLOCK_SIZE + 1236);
    ASSERT_TRUE(engine.Load(Song(samples)));
    engine.Play();
    ASSERT_TRUE(PlayToEnd());

    EXPECT_EQ(CaptureData(capture), samples);
    EXPECT_EQ(host.endOfTrack, 1);
    EXPECT_EQ(engine.State().transport, Transport::Stopped);
    EXPECT_TRUE(host.boxes.empty());

    const std::vector<std::string> inOrder = {
        "+File Open",
        "nPlaybackFileLen " + std::to_string(samples.size()),
        "AllocBuffer",
        "AllocBuffer complete",
        "   wbit= 16",
        " TestOpenOutputDevice",
        " wBitsPerSample 16",
        " nSamplesPerSec 44100",
        "output device: capture to " + capture + ", 44100 Hz",
        "StartPlayBackTest",
        "StartPlayBackTest complete",
        "eStatus == StatusDone at case USR_OUTBLOCK",
        "Into StopPlayBackTest  at case USR_OUTBLOCK",
        "StopPlayBackTest",
        "CleanUpBuffers",
        "CleanUpBuffers Complete",
        "StopPlayBackTest complete",
    };
    // Each search begins at the previous hit, so the lines must come in this order while other
    // lines may lie between them.
    size_t at = 0;
    for (const auto& line : inOrder) {
        at = host.IndexOf(line, at);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line;
    }
    // The stop comes once, from whichever notification finds no buffer queued any more.
    EXPECT_EQ(host.Count("Into StopPlayBackTest  at case USR_OUTBLOCK"), 1u);
    EXPECT_EQ(host.Count("output device: capture to " + capture + ", 44100 Hz"), 1u);
    EXPECT_EQ(host.position, "0 : 7");
    EXPECT_EQ(busiest, 0) << "WAV refills do not hold the playlist back";
}

TEST_F(PlaybackEngineTest, EveryBlockPassesTheEqualizerOnceFromResetStates) {
    test::AudibleBand(equalizer);
    // Three fills and a bit: the equalizing ahead of the device crosses two refills.
    const auto samples = PatternBytes(2 * PLAYBACK_BUFFER_SIZE + 5 * OUTPUT_BLOCK_SIZE + 1236);
    const auto expected = test::ChainReference(equalizer.chain(), samples);
    // If the band left the samples alone, a skipped equalizer would pass too.
    ASSERT_NE(expected, samples);
    const std::string song = Song(samples);
    // The second round plays the same song again: filter memories left over from the first would
    // change its opening samples.
    for (int play = 0; play < 2; ++play) {
        SCOPED_TRACE(play);
        engine.Load(song);
        engine.Play();
        ASSERT_TRUE(PlayToEnd());
        EXPECT_EQ(CaptureData(capture), expected);
    }
}

TEST_F(PlaybackEngineTest, ShortFileQueuesFourBuffersThreeOfThemSilent) {
    const auto samples = PatternBytes(1000);
    engine.Load(Song(samples));
    engine.Play();
    ASSERT_TRUE(PlayToEnd());
    auto expected = samples;
    // The first buffer carries just the 1000 bytes of the song, while the three behind it go out
    // as full blocks of zeros, so the capture is longer than the file.
    expected.resize(samples.size() + 3 * OUTPUT_BLOCK_SIZE, 0);
    EXPECT_EQ(CaptureData(capture), expected);
    EXPECT_EQ(host.endOfTrack, 1);
}

TEST_F(PlaybackEngineTest, ChunksAfterTheDataAreNotPlayed) {
    const auto samples = PatternBytes(OUTPUT_BLOCK_SIZE * 4 + 100);
    WavBytes list;
    // Eight bytes of chunk header and 26 of payload follow the samples; reading on to the end of
    // the file would play these 34 bytes as well.
    list.Id("LIST").U32(26).Raw(std::vector<uint8_t>(26, 'L'));
    engine.Load(Song(samples, 2, 44100, list.bytes));
    engine.Play();
    ASSERT_TRUE(PlayToEnd());
    EXPECT_EQ(CaptureData(capture), samples);
}

TEST_F(PlaybackEngineTest, HeaderClaimingMoreThanTheFileHoldsPlaysWhatIsThere) {
    WavBytes w;
    // The data chunk claims ten play buffers but five output blocks follow, so the end has to come
    // from the bytes really read.
    w.Header(2, 44100, 16).Id("data").U32(10 * PLAYBACK_BUFFER_SIZE);
    const auto samples = PatternBytes(OUTPUT_BLOCK_SIZE * 5);
    w.Raw(samples);
    const std::string path = (dir / "liar.wav").string();
    w.Save(path);
    engine.Load(path);
    engine.Play();
    ASSERT_TRUE(PlayToEnd());
    EXPECT_EQ(CaptureData(capture), samples);
}

TEST_F(PlaybackEngineTest, PauseHoldsTheDeviceAndStopWhilePausedDoesNotAdvance) {
    const auto samples = PatternBytes(PLAYBACK_BUFFER_SIZE * 3);
    engine.Load(Song(samples));
    engine.Play();
    engine.Pause();
    ASSERT_TRUE(engine.State().Paused());
    host.PumpFor(100ms); // buffers that returned before the pause are queued again
    const auto held = test::ReadFile(capture).size();
    host.PumpFor(200ms);
    EXPECT_EQ(test::ReadFile(capture).size(), held);
    // Less than the whole song shows that the pause caught the track midway, and that the size did
    // not settle because the track had ended.
    EXPECT_LT(held, samples.size());
    EXPECT_TRUE(engine.State().Active());

    engine.Stop();
    EXPECT_TRUE(engine.State().Active()) << "the stop completes in the buffer cycle";
    ASSERT_TRUE(PlayToEnd());
    EXPECT_FALSE(engine.State().Paused());
    // A requested stop is not an end of track: endOfTrack stays 0, and the owner hears of it
    // through playbackStopped instead.
    EXPECT_EQ(host.endOfTrack, 0);
    EXPECT_EQ(engine.State().transport, Transport::Stopped);
    EXPECT_TRUE(engine.State().stopRequested);
    EXPECT_EQ(host.playbackStopped, 1) << "the owner lets go of what fed the track";
}

TEST_F(PlaybackEngineTest, PlayWhilePausedResumesAndPlayWhilePlayingDoesNothing) {
    engine.Load(Song(PatternBytes(PLAYBACK_BUFFER_SIZE)));
    engine.Play();
    engine.Play();
    EXPECT_EQ(engine.State().transport, Transport::Playing);
    engine.Pause();
    EXPECT_EQ(engine.State().transport, Transport::Paused);
    engine.Play();
    EXPECT_EQ(engine.State().transport, Transport::Playing);
    // One start line for three calls of Play: the second was ignored and the third resumed the
    // paused track without starting it anew.
    EXPECT_EQ(host.Count("StartPlayBackTest"), 1u);
    ASSERT_TRUE(PlayToEnd());
    EXPECT_EQ(host.endOfTrack, 1);
}

TEST_F(PlaybackEngineTest, NotificationsAfterTheStopOnlyLog) {
    engine.Load(Song(PatternBytes(PLAYBACK_BUFFER_SIZE * 2)));
    engine.Play();
    engine.Stop();
    ASSERT_TRUE(PlayToEnd());
    const auto before = host.log.size();
    // A notification of the closed device arriving late.
    ASSERT_FALSE(host.posted.empty());
    const std::function<void()> late = host.posted.front();
    late();
    host.PumpFor(50ms);
    for (size_t i = before; i < host.log.size(); ++i) {
        EXPECT_EQ(host.log[i], "eStatus == StatusStop at case USR_OUTBLOCK");
    }
    // The one extra line is from the direct call; the pump afterwards adds none.
    EXPECT_EQ(host.log.size(), before + 1);
}

TEST_F(PlaybackEngineTest, StaleNotificationsOfAnEarlierTrackDoNotTouchTheNewOne) {
    engine.Load(Song(PatternBytes(OUTPUT_BLOCK_SIZE * 5)));
    engine.Play();
    engine.Stop();
    ASSERT_TRUE(PlayToEnd());
    ASSERT_FALSE(host.posted.empty());
    const std::function<void()> old = host.posted.front(); // its header has been freed

    const auto samples = PatternBytes(OUTPUT_BLOCK_SIZE * 5, 7);
    engine.Load(Song(samples));
    engine.Play();
    // Called while the new track's first buffers are queued and before any pump. Taken for one of
    // them, it would upset the buffer cycle and the capture could differ from the song.
    old();
    ASSERT_TRUE(PlayToEnd());
    EXPECT_EQ(CaptureData(capture), samples);
}

// The owner's end: the track stops at once, what the device still hands back is dropped, and
// nothing opens afterwards.
TEST_F(PlaybackEngineTest, ShutdownStopsAtOnceAndLeavesNothingToRun) {
    const std::string song = Song(PatternBytes(PLAYBACK_BUFFER_SIZE * 2));
    engine.Load(song);
    engine.Play();
    // No pump follows before the checks, so everything must be finished when Shutdown returns.
    // Stop differs: it leaves the track active until the buffer cycle completes it.
    engine.Shutdown();
    EXPECT_TRUE(engine.IsShutDown());
    EXPECT_FALSE(engine.State().Active());
    EXPECT_FALSE(engine.State().fileOpen);
    EXPECT_NE(host.IndexOf("StopPlayBackTest complete"), std::string::npos);
    EXPECT_EQ(host.endOfTrack, 0);
    const auto before = host.log.size();
    host.PumpFor(50ms);
    EXPECT_EQ(host.log.size(), before) << "the device's late notifications do nothing";
    // Shutdown is final: the same song that loaded before is refused, and Play does not even log.
    EXPECT_FALSE(engine.Load(song));
    engine.Play();
    EXPECT_EQ(host.log.size(), before);
}

TEST_F(PlaybackEngineTest, StopWhenIdleOnlyLogs) {
    engine.Stop();
    EXPECT_EQ(host.log, std::vector<std::string>{"STOP key was Clicked "});
    EXPECT_EQ(host.playbackStopped, 0);
}

TEST_F(PlaybackEngineTest, PlayWithNothingLoadedDoesNothing) {
    engine.Play();
    engine.Pause();
    EXPECT_TRUE(host.log.empty());
    EXPECT_FALSE(engine.State().Active());
}

TEST_F(PlaybackEngineTest, MissingFileShowsTheOpenError) {
    EXPECT_FALSE(engine.Load((dir / "nothing.wav").string()));
    engine.Play();
    // Comparing the whole list also shows that Play after the failed load adds no second box.
    EXPECT_EQ(host.boxes, std::vector<std::string>{"ErrorMessage: Cannot Open wave file 01"});
    EXPECT_FALSE(engine.State().fileOpen);
    EXPECT_FALSE(engine.State().Active());
}

TEST_F(PlaybackEngineTest, DeviceThatCannotOpenReturnsToIdle) {
    engine.SetOutputDevice({"alsa:korvel_no_such_pcm", false, {}});
    engine.Load(Song(PatternBytes(1000)));
    engine.Play();
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].rfind("#ERROR: ", 0), 0u);
    const size_t failed = host.IndexOf(" TestOpenOutputDevice(hWnd) failed");
    ASSERT_NE(failed, std::string::npos);
    // The search starts at the failure line, so a cleanup logged earlier does not count.
    EXPECT_NE(host.IndexOf("CleanUpBuffers Complete", failed), std::string::npos)
        << "the buffers go again";
    EXPECT_FALSE(engine.State().Active());
}

TEST_F(PlaybackEngineTest, ANewRateIsAdoptedOnceAndShown) {
    ASSERT_TRUE(engine.Load(Song(PatternBytes(400), 2, 48000)));
    ASSERT_TRUE(engine.Load(Song(PatternBytes(400), 2, 48000)));
    EXPECT_EQ(engine.Format().samplesPerSec, 48000);
    // The second load finds the rate already in place, so the host hears of one change, though the
    // log line comes with both loads.
    EXPECT_EQ(host.rateChanges, std::vector<int>{48000});
    EXPECT_EQ(host.Count(" freq=48000"), 2u);
    EXPECT_EQ(equalizer.SampleRate(), 48000) << "the equalizer is designed for the new rate";
}

// The rate the bands are designed for is the equalizer's: an engine starts at it.
TEST_F(PlaybackEngineTest, AnEngineStartsAtTheEqualizersRate) {
    Equalizer at48;
    at48.SetSampleRate(48000);
    PlaybackEngine other(host, at48);
    EXPECT_EQ(other.Format().samplesPerSec, 48000);
    ASSERT_TRUE(other.Load(Song(PatternBytes(400), 2, 48000)));
    EXPECT_TRUE(host.rateChanges.empty()) << "a source at that rate redesigns nothing";
}

// Where the bytes tell no kind, the extension decides (any case), anything else is WAV; where
// they tell one, they decide, and a name that says otherwise is logged.
TEST_F(PlaybackEngineTest, TheContentOrElseTheExtensionDecidesTheKind) {
    WavBytes wav;
    wav.Header(2, 44100, 16).Data(PatternBytes(8));
    const std::vector<uint8_t> unknown = PatternBytes(64);
    std::vector<uint8_t> mp3 = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    struct Case {
        std::string name;
        const std::vector<uint8_t>& bytes;
        SourceKind kind;
        const char* warning;
    };
    // In dir.mp3/file the dot belongs to the directory, so the name counts as having no extension.
    // The unknown bytes cause no warning because they contradict no name.
    const std::vector<Case> cases = {
        {"a.MP3", unknown, SourceMp3, nullptr},
        {"a.wma", unknown, SourceWma, nullptr},
        {"a.mpga", unknown, SourceMp3, nullptr},
        {"a.mp4", unknown, SourceWav, nullptr},
        {"noext", unknown, SourceWav, nullptr},
        {"dir.mp3/file", unknown, SourceWav, nullptr},
        {"b.wav", wav.bytes, SourceWav, nullptr},
        {"wav.mp3", wav.bytes, SourceWav,
         "warning: the file holds WAV, not MP3 as its name says; it plays as WAV"},
        {"mp3.wav", mp3, SourceMp3,
         "warning: the file holds MP3, not WAV as its name says; it plays as MP3"},
        {"mp3-without-extension", mp3, SourceMp3, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories((dir / c.name).parent_path());
        // The stream is a temporary that closes at the end of the statement, so the bytes are
        // written out before Load reads them.
        std::ofstream((dir / c.name), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        host.log.clear();
        // The return value is left aside: some of these files hold no playable audio, and only the
        // recognised kind and the warning matter.
        engine.Load((dir / c.name).string());
        EXPECT_EQ(engine.State().sourceKind, c.kind);
        const auto warned = std::count_if(host.log.begin(), host.log.end(), [](const auto& l) {
            return l.starts_with("warning: the file holds");
        });
        EXPECT_EQ(warned, c.warning ? 1 : 0);
        if (c.warning) {
            EXPECT_NE(host.IndexOf(c.warning), std::string::npos);
        }
    }
    // No stream source has been set, so nothing can open, but the kind follows from the address
    // alone.
    engine.Load("http://example.invalid/stream");
    EXPECT_EQ(engine.State().sourceKind, SourceStream);
}

TEST_F(PlaybackEngineTest, SimultaneousWritingRecordsWhatIsPlayed) {
    SetSwitch(&PlaybackSwitches::simultaneousWrite, true);
    const auto samples = PatternBytes(100000);
    engine.Load(Song(samples));
    engine.Play();
    ASSERT_TRUE(PlayToEnd());
    const auto written = CaptureData(engine.SimultaneousWritePath());
    EXPECT_EQ(written, samples);
    // 46 bytes of header precede the samples in this file; the capture file of the device has 44.
    EXPECT_EQ(test::ReadFile(engine.SimultaneousWritePath()).size(), 46u + samples.size());
}

// The sleep timer's fade is for the ears: the device gets the faded samples, while the
// simultaneous-write file and an export made meanwhile keep the equalized ones.
TEST_F(PlaybackEngineTest, TheFadeReachesTheDeviceOnly) {
    SetSwitch(&PlaybackSwitches::simultaneousWrite, true);
    const auto samples = PatternBytes(100000);
    const std::string song = Song(samples);
    engine.Load(song);
    engine.SetOutputFade(0.25f);
    engine.Play();
    ASSERT_TRUE(PlayToEnd());
    EXPECT_EQ(CaptureData(engine.SimultaneousWritePath()), samples);
    const auto heard = CaptureData(capture);
    ASSERT_GE(heard.size(), samples.size());
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        // Joins two bytes, low one first, and reads them as signed: 0x34 and 0x12 give 4660, which
        // a fade of 0.25 turns into 1165. Halves go to the even neighbour under the default
        // rounding mode, so 2 becomes 0 and 6 becomes 2.
        const auto v = int16_t(uint16_t(samples[i] | samples[i + 1] << 8));
        const auto h = int16_t(uint16_t(heard[i] | heard[i + 1] << 8));
        ASSERT_EQ(h, int16_t(std::lrint(float(v) * 0.25f))) << "sample " << i / 2;
    }
    // The fade of 0.25 is still set here, so the export would carry it if it went through the
    // device's scaling.
    ASSERT_TRUE(engine.Load(song));
    const std::string exported = (dir / "export.wav").string();
    ASSERT_EQ(engine.Export(exported), 0);
    EXPECT_EQ(CaptureData(exported), samples);
}

// A change while the track plays reaches the device's chain: the track ends at the new volume,
// and the simultaneous-write file holds what the device played.
TEST_F(PlaybackEngineTest, AChangeWhilePlayingReachesTheDevice) {
    SetSwitch(&PlaybackSwitches::simultaneousWrite, true);
    const auto samples = PatternBytes(2 * PLAYBACK_BUFFER_SIZE);
    engine.Load(Song(samples));
    engine.Play();
    // Comes after Play has queued its first buffers at 0 dB and before any pump, so the new volume
    // has to reach a running chain.
    equalizer.SetVolume(-6);
    ASSERT_TRUE(PlayToEnd());
    const auto heard = CaptureData(capture);
    ASSERT_EQ(heard.size(), samples.size());
    EXPECT_EQ(CaptureData(engine.SimultaneousWritePath()), heard);
    // The whole song at -6 dB. The capture starts louder and crosses over, so only the last block
    // is compared for equality.
    const auto quieter = test::ChainReference(equalizer.chain(), samples);
    const size_t lastBlock = samples.size() - OUTPUT_BLOCK_SIZE;
    EXPECT_TRUE(std::equal(heard.begin() + long(lastBlock), heard.end(),
                           quieter.begin() + long(lastBlock)));
    EXPECT_NE(heard, quieter) << "the track began at 0 dB";
}

// The clip count the window shows comes from the audio the device played.
TEST_F(PlaybackEngineTest, TheClipCountIsThePlayedAudios) {
    equalizer.SetVolume(20);
    const auto samples = PatternBytes(PLAYBACK_BUFFER_SIZE + 1000);
    // A copy, so this trial run does not advance the states of the equalizer the engine uses.
    EqualizerChain chain = equalizer.chain();
    ClipCount expected;
    auto blocks = samples;
    // Zeros fill up to two play buffers, leaving a full block of memory behind the last block's
    // start although valid covers only its real bytes.
    blocks.resize(2 * PLAYBACK_BUFFER_SIZE);
    for (size_t at = 0; at < samples.size(); at += OUTPUT_BLOCK_SIZE) {
        const int valid = int(std::min<size_t>(OUTPUT_BLOCK_SIZE, samples.size() - at));
        chain.EqualizeBlock(blocks.data() + at, 4, 2, {}, valid, &expected);
    }
    // 20 dB is a factor of 10, so a sample of 4000 would reach 40000, past the 16-bit limit of
    // 32767. Without clipping in the reference, the comparison below would be 0 with 0.
    ASSERT_GT(expected.clipped, 0);
    engine.Load(Song(samples));
    engine.Play();
    ASSERT_TRUE(PlayToEnd());
    EXPECT_EQ(engine.Clips().clipped, expected.clipped);
    EXPECT_EQ(engine.Clips().peak, expected.peak);
    EXPECT_NE(host.IndexOf(expected.Text()), std::string::npos);
}

TEST_F(PlaybackEngineTest, TickingSimultaneousWritingMidTrackWritesNothing) {
    engine.Load(Song(PatternBytes(PLAYBACK_BUFFER_SIZE * 2)));
    engine.Play();
    SetSwitch(&PlaybackSwitches::simultaneousWrite, true); // after PLAY: nothing was created
    ASSERT_TRUE(PlayToEnd());
    // The file is created by Play, so a switch set later finds none to append to, and none is made
    // midway.
    EXPECT_FALSE(std::filesystem::exists(engine.SimultaneousWritePath()));
}

TEST_F(PlaybackEngineTest, UntickingSimultaneousWritingMidTrackLeavesTheFileUnfinished) {
    SetSwitch(&PlaybackSwitches::simultaneousWrite, true);
    const auto samples = PatternBytes(PLAYBACK_BUFFER_SIZE * 2);
    engine.Load(Song(samples));
    engine.Play(); // creates the file; the device appends what it plays
    SetSwitch(&PlaybackSwitches::simultaneousWrite, false);
    ASSERT_TRUE(PlayToEnd());
    // What played before the switch reached the device (nothing, if it came first): at most the
    // four buffers queued at PLAY and the four queued as they came back, and the period after.
    const auto file = test::ReadFile(engine.SimultaneousWritePath());
    ASSERT_GE(file.size(), 46u);
    ASSERT_LE(file.size(), 46u + 9u * OUTPUT_BLOCK_SIZE);
    EXPECT_TRUE(std::equal(file.begin() + 46, file.end(), samples.begin()));
    // Starts at 1 so the 0 expected below must come from the file. The field is the last four
    // bytes of the 46-byte header, and memcpy reads it from an offset not aligned for a uint32_t.
    uint32_t dataSize = 1;
    std::memcpy(&dataSize, &file[42], 4);
    EXPECT_EQ(dataSize, 0u) << "the sizes stay as written at creation";
}

// What has been heard: the device's bytes taken by the paced capture, which holds none back;
// the position box still shows what was handed to the device.
TEST_F(PlaybackEngineTest, ThePositionIsWhatWasHeard) {
    const auto samples = PatternBytes(PLAYBACK_BUFFER_SIZE + OUTPUT_BLOCK_SIZE / 2);
    engine.Load(Song(samples, 2, 44100));
    engine.SetOutputDevice({"capture:" + capture, true, {}});
    EXPECT_EQ(engine.Position(), 0);
    // In microseconds: at 176400 bytes a second, 176400 bytes give exactly 1000000.
    EXPECT_EQ(engine.Duration(), int64_t(samples.size()) * 1000000 / (44100 * 4));
    engine.Play();
    int checks = 0;
    ASSERT_TRUE(host.Pump([&] {
        if (engine.State().Active()) {
            const int64_t position = engine.Position();
            // Less the 44-byte header. The tolerance below, 250000 microseconds, is worth 44100
            // bytes at this rate.
            const auto received = int64_t(std::filesystem::file_size(capture)) - 44;
            // The file lags the device by what stdio still buffers.
            EXPECT_NEAR(double(position), double(received) * 1000000 / (44100 * 4), 250000.0);
            ++checks;
        }
        return !engine.State().Active();
    }));
    // Guards against a track that ended before the predicate had compared anything.
    EXPECT_GT(checks, 3);
    EXPECT_EQ(engine.Position(), int64_t(samples.size()) * 1000000 / (44100 * 4));
    // The minute is written as 0, so the song has to stay under 60 seconds.
    EXPECT_EQ(host.position, "0 : " + std::to_string(samples.size() / (44100 * 4)));
}

TEST(PositionText, IsWholeMinutesAndSeconds) {
    struct Case {
        int64_t bytes;
        int64_t perSecond;
        const char* text;
    };
    // One byte short of eight seconds still shows 7; 61 seconds show as 1 : 1, without a leading
    // zero. A rate of 0 must give 0 : 0 instead of a division by zero.
    const std::vector<Case> cases = {
        {0, 176400, "0 : 0"},
        {176400 * 7 + 176399, 176400, "0 : 7"},
        {176400 * 61, 176400, "1 : 1"},
        {16000 * 600, 16000, "10 : 0"},
        {5000, 0, "0 : 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PositionText(c.bytes, c.perSecond), c.text) << c.bytes << " at " << c.perSecond;
    }
}

} // namespace
} // namespace korvel
