// The parts of the waveOut layer around the queue: configuration and capabilities, format and
// handle checks, error texts, volume, the capture file's header and real-time pacing.

#include "WaveOutTestSupport.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sys/resource.h>
#include <thread>

namespace korvel::test {
namespace {

using namespace std::chrono_literals;

// Drives the waveOut functions with a configuration handed to each open or capability call, so
// that one test can repeat its steps on several kinds of device. Playback follows one order: open
// with the Recorder's callback, prepare and write each header, wait until the Recorder has seen
// the buffers come back, then close. Position and underruns are asked for before the close,
// because a closed handle is refused, and a capture file is compared with the queued bytes after
// it. The helpers return values, so they use EXPECT rather than ASSERT, which needs a void
// function.
std::string errorText(MMRESULT code) {
    char text[256];
    EXPECT_EQ(waveOutGetErrorTextA(code, text, sizeof text), MMSYSERR_NOERROR);
    return text;
}

class WaveOutApi : public ::testing::Test {
protected:
    TempDir dir_;
};

TEST_F(WaveOutApi, EveryCodeHasItsOwnText) {
    const MMRESULT codes[] = {MMSYSERR_NOERROR,   MMSYSERR_ERROR,       MMSYSERR_BADDEVICEID,
                              MMSYSERR_ALLOCATED, MMSYSERR_INVALHANDLE, MMSYSERR_NODRIVER,
                              MMSYSERR_NOMEM,     MMSYSERR_BADERRNUM,   MMSYSERR_INVALPARAM,
                              WAVERR_BADFORMAT,   WAVERR_STILLPLAYING,  WAVERR_UNPREPARED};
    // A set drops repeats, so it ends as large as the list of codes only if no two codes share a
    // text.
    std::set<std::string> texts;
    for (MMRESULT code : codes) {
        const std::string text = errorText(code);
        EXPECT_FALSE(text.empty()) << code;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), std::size(codes));

    char text[64];
    // An unknown code is refused, but the buffer is filled all the same with a text holding the
    // number, so a caller that ignores the result still has something to show.
    EXPECT_EQ(waveOutGetErrorTextA(4711, text, sizeof text), MMSYSERR_BADERRNUM);
    EXPECT_NE(std::strstr(text, "4711"), nullptr) << text;
}

TEST_F(WaveOutApi, ErrorTextIsTruncatedToTheBuffer) {
    const std::string full = errorText(WAVERR_STILLPLAYING);
    char text[12];
    // The filler makes a write past the given size visible: with size 8 the text may use indexes 0
    // to 7, so index 8 must still be 'x'.
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(waveOutGetErrorTextA(WAVERR_STILLPLAYING, text, 8), MMSYSERR_NOERROR);
    // The size counts the terminator, so 8 bytes hold 7 characters. Cutting a text short still
    // counts as success.
    EXPECT_EQ(std::string(text), full.substr(0, 7));
    EXPECT_EQ(text[8], 'x');
    // One byte has room for just the terminator, which is a valid empty text; with size 0 not even
    // that fits, so the next call is an error.
    ASSERT_EQ(waveOutGetErrorTextA(WAVERR_STILLPLAYING, text, 1), MMSYSERR_NOERROR);
    EXPECT_EQ(text[0], '\0');
    EXPECT_EQ(waveOutGetErrorTextA(WAVERR_STILLPLAYING, text, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutGetErrorTextA(WAVERR_STILLPLAYING, nullptr, 8), MMSYSERR_INVALPARAM);
}

TEST_F(WaveOutApi, CapsDescribeTheConfiguredDevice) {
    const struct {
        WaveOutConfig config;
        const char* name;
    } cases[] = {
        {{"alsa:default", false, {}}, "ALSA default"},
        {{"null", false, {}}, "Null output"},
        {{"capture:/tmp/x.wav", true, {}}, "Capture to /tmp/x.wav"},
    };
    for (const auto& c : cases) {
        // The count takes no configuration: there is one device, number 0, whichever output is
        // configured, which is why number 1 is refused below.
        EXPECT_EQ(waveOutGetNumDevs(), 1u);
        WaveOutCaps caps;
        ASSERT_EQ(waveOutGetDevCapsA(0, &caps, c.config), MMSYSERR_NOERROR);
        EXPECT_NE(caps.szPname.find(c.name), std::string::npos) << caps.szPname;
        // A bit test, not a comparison, as dwFormats is a mask that may hold other formats too.
        EXPECT_TRUE(caps.dwFormats & WAVE_FORMAT_4S16);
        EXPECT_EQ(caps.wChannels, 2);
        EXPECT_EQ(waveOutGetDevCapsA(1, &caps, c.config), MMSYSERR_BADDEVICEID);
    }
}

TEST_F(WaveOutApi, OpenRefusesWhatNoDeviceCanPlay) {
    const WaveOutConfig device = {"null", false, {}};
    // Each of these copies spoils one field of a format that is otherwise good, so a refusal can
    // only come from that field. The last two in the loop's list have 12-bit samples and a rate of
    // zero.
    WaveFormat notPcm = pcmFormat();
    notPcm.wFormatTag = 3;
    WaveFormat noChannels = pcmFormat();
    noChannels.nChannels = 0;
    WaveFormat badAlign = pcmFormat();
    badAlign.nBlockAlign = 3;
    WaveFormat badRate = pcmFormat();
    // The byte rate has to agree exactly with the other fields; a single byte a second too many is
    // enough to be refused.
    badRate.nAvgBytesPerSec += 1;
    for (const WaveFormat& format :
         {notPcm, noChannels, badAlign, badRate, pcmFormat(2, 44100, 12), pcmFormat(2, 0)}) {
        // Starts as a non-null dummy, so that the null check below proves that a failed open
        // clears the handle rather than leaving it alone.
        HWAVEOUT hwo = reinterpret_cast<HWAVEOUT>(1);
        EXPECT_EQ(waveOutOpen(&hwo, 0, &format, {}, device), WAVERR_BADFORMAT);
        EXPECT_EQ(hwo, nullptr);
        EXPECT_NE(errorText(WAVERR_BADFORMAT).find("format"), std::string::npos);
    }
    // With a good format, the errors that follow can only be about the device number or the
    // missing pointers.
    const WaveFormat good = pcmFormat();
    HWAVEOUT hwo = nullptr;
    EXPECT_EQ(waveOutOpen(&hwo, 1, &good, {}, device), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(waveOutOpen(nullptr, 0, &good, {}, device), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutOpen(&hwo, 0, nullptr, {}, device), MMSYSERR_INVALPARAM);
}

TEST_F(WaveOutApi, AnOpenDeviceSaysWhatItOpened) {
    const std::string capture = (dir_.path() / "opened.wav").string();
    const struct {
        WaveOutConfig config;
        // Pieces of the text rather than the whole of it: the period's length in frames is
        // alsa-lib's choice, so the ALSA case checks what stands on either side of the number.
        std::vector<std::string> parts;
    } cases[] = {
        {{"null", false, {}}, {"null output, 48000 Hz"}},
        {{"capture:" + capture, true, {}}, {"capture to " + capture + ", 48000 Hz, paced"}},
        // ALSA's own null PCM: no card behind it, but a real rate and period.
        {{"alsa:null", false, {}}, {"ALSA PCM \"null\", 48000 Hz, period ", " frames"}},
    };
    const WaveFormat format = pcmFormat(2, 48000);
    for (const auto& c : cases) {
        HWAVEOUT hwo = nullptr;
        ASSERT_EQ(waveOutOpen(&hwo, 0, &format, {}, c.config), MMSYSERR_NOERROR) << c.config.device;
        const std::string text = waveOutOpenedText(hwo);
        for (const std::string& part : c.parts) {
            EXPECT_NE(text.find(part), std::string::npos) << text << "\nlacks: " << part;
        }
        // The pieces alone would also match a period of zero frames, which would mean the text was
        // made before the real period was known.
        EXPECT_EQ(text.find("period 0 "), std::string::npos) << text;
        EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
        // Asking a closed handle is not an error here: it gives an empty text, unlike the volume,
        // position and underrun calls, which return a code.
        EXPECT_EQ(waveOutOpenedText(hwo), "") << "a closed handle";
    }
}

TEST_F(WaveOutApi, OpenFailuresNameTheDeviceAndTheReason) {
    const struct {
        WaveOutConfig config;
        std::vector<std::string> parts;
    } cases[] = {
        {{"speakers", false, {}}, {"\"speakers\"", "not known", "alsa:<pcm name>"}},
        {{"alsa:korvel_no_such_pcm", false, {}},
         {"ALSA", "\"korvel_no_such_pcm\"", "could not be opened", "No such file or directory"}},
        {{"capture:" + (dir_.path() / "missing" / "out.wav").string(), false, {}},
         {"capture file", "missing/out.wav", "could not be created", "No such file or directory"}},
    };
    const WaveFormat format = pcmFormat();
    for (const auto& c : cases) {
        HWAVEOUT hwo = nullptr;
        // The three failures need not share a code, so the test asks only that there is one and
        // checks the text it leads to.
        const MMRESULT rc = waveOutOpen(&hwo, 0, &format, {}, c.config);
        ASSERT_NE(rc, MMSYSERR_NOERROR) << c.config.device;
        EXPECT_EQ(hwo, nullptr);
        // The text is fetched by code alone yet has to name this device and its reason, so the
        // layer must remember the detail of the failed open. Fetch it before another call can
        // fail.
        const std::string text = errorText(rc);
        for (const std::string& part : c.parts) {
            EXPECT_NE(text.find(part), std::string::npos) << text << "\nlacks: " << part;
        }
    }
}

TEST_F(WaveOutApi, VolumeIsKeptPerDevice) {
    const WaveOutConfig device = {"null", false, {}};
    const WaveFormat format = pcmFormat();
    HWAVEOUT a = nullptr;
    HWAVEOUT b = nullptr;
    ASSERT_EQ(waveOutOpen(&a, 0, &format, {}, device), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutOpen(&b, 0, &format, {}, device), MMSYSERR_NOERROR);
    uint32_t volume = 0;
    ASSERT_EQ(waveOutGetVolume(a, &volume), MMSYSERR_NOERROR);
    // A new device starts with all bits set in both 16-bit halves.
    EXPECT_EQ(volume, 0xFFFFFFFFu);
    // The two halves differ, so a volume that came back with its halves swapped, or with one
    // copied over the other, would fail the comparison.
    ASSERT_EQ(waveOutSetVolume(a, 0x1000CCCC), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutGetVolume(a, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0x1000CCCCu);
    // The second device was open while the first was changed, so its untouched value shows that
    // the volume belongs to the handle and not to the layer.
    ASSERT_EQ(waveOutGetVolume(b, &volume), MMSYSERR_NOERROR);
    EXPECT_EQ(volume, 0xFFFFFFFFu);
    EXPECT_EQ(waveOutGetVolume(a, nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutClose(a), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(b), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutGetVolume(nullptr, &volume), MMSYSERR_INVALHANDLE);
}

// Plays one buffer on a capture device and returns the whole file.
std::vector<uint8_t> captureOne(const std::filesystem::path& path, const WaveFormat& format,
                                size_t bytes) {
    // The second member turns pacing off, so the file is written as fast as the device can and the
    // test does not wait for the playing time.
    const WaveOutConfig device = {"capture:" + path.string(), false, {}};
    Recorder recorder;
    HWAVEOUT hwo = nullptr;
    EXPECT_EQ(waveOutOpen(&hwo, 0, &format, recorder.callback(), device), MMSYSERR_NOERROR);
    Buffers buffers(1, bytes);
    EXPECT_EQ(waveOutPrepareHeader(hwo, buffers[0]), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(hwo, buffers[0]), MMSYSERR_NOERROR);
    EXPECT_TRUE(recorder.waitFor(1));
    EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    // The samples are checked here for each caller, which leaves the callers only the header and
    // the padding to look at.
    EXPECT_EQ(readCapture(path, format), concatenate(buffers.all()));
    return readFile(path);
}

TEST_F(WaveOutApi, CaptureHeaderFollowsTheOpenedFormat) {
    const std::vector<uint8_t> stereo =
        captureOne(dir_.path() / "stereo.wav", pcmFormat(2, 44100, 16), 400);
    // Sizes and rates are little-endian. 400 data bytes are 0x0190, and the RIFF size is 36 + 400
    // = 436, or 0x01B4. The rate 44100 is 0xAC44, and the byte rate 44100 × 4 = 176400 is
    // 0x0002B110. With the 44 header bytes the file has 444.
    const uint8_t expected[44] = {'R', 'I', 'F',  'F',  0xB4, 0x01, 0,    0,    'W',  'A', 'V',
                                  'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,   0,
                                  2,   0,   0x44, 0xAC, 0,    0,    0x10, 0xB1, 2,    0,   4,
                                  0,   16,  0,    'd',  'a',  't',  'a',  0x90, 0x01, 0,   0};
    ASSERT_EQ(stereo.size(), 444u);
    EXPECT_EQ(std::memcmp(stereo.data(), expected, 44), 0);

    // An odd data size gets the RIFF pad byte, counted in the RIFF size only.
    const std::vector<uint8_t> mono =
        captureOne(dir_.path() / "mono.wav", pcmFormat(1, 11025, 8), 5);
    // 44 header bytes, 5 samples and the pad make 50. Both sizes are below 256, so looking at
    // their low bytes, at offsets 4 and 40, is enough.
    ASSERT_EQ(mono.size(), 50u);
    EXPECT_EQ(mono[4], 36 + 5 + 1);
    EXPECT_EQ(mono[40], 5);
    EXPECT_EQ(mono[49], 0);
}

TEST_F(WaveOutApi, PacedDevicesTakeAtLeastThePlayingTime) {
    const WaveFormat format = pcmFormat(2, 48000);
    for (const WaveOutConfig& config :
         {WaveOutConfig{"null", false, {}},
          WaveOutConfig{"capture:" + (dir_.path() / "paced.wav").string(), true, {}}}) {
        Recorder recorder;
        HWAVEOUT hwo = nullptr;
        ASSERT_EQ(waveOutOpen(&hwo, 0, &format, recorder.callback(), config), MMSYSERR_NOERROR);
        // A fortieth of a second is 25 ms: 192000 / 40 = 4800 bytes a buffer, a whole number of
        // frames.
        Buffers buffers(4, format.nAvgBytesPerSec / 40); // 100 ms in all
        // Taken before the first write, so the measured span covers all the playing.
        const auto start = std::chrono::steady_clock::now();
        for (WaveHeader* h : buffers.all()) {
            ASSERT_EQ(waveOutPrepareHeader(hwo, h), MMSYSERR_NOERROR);
            ASSERT_EQ(waveOutWrite(hwo, h), MMSYSERR_NOERROR);
        }
        ASSERT_TRUE(recorder.waitFor(4));
        // Only a lower bound is checked, because a busy machine may take longer but a paced device
        // must not be quicker.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms) << config.device;
        EXPECT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
    }
}

// A period processed too slowly, once, is an underrun of the paced devices; a capture that does
// not pace cannot tell.
TEST_F(WaveOutApi, PacedDevicesCountAPeriodHandedLate) {
    const WaveFormat format = pcmFormat(2, 48000);
    const struct {
        WaveOutConfig config;
        bool counts;
    } cases[] = {
        {{"null", false, {}}, true},
        {{"capture:" + (dir_.path() / "paced.wav").string(), true, {}}, true},
        {{"capture:" + (dir_.path() / "unpaced.wav").string(), false, {}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config.device);
        WaveOutProcess process;
        process.periodBytes = 3840; // 20 ms
        int periods = 0;            // the device's thread's
        process.run = [&](uint8_t*, size_t, uintptr_t) {
            // The third period is held up for 100 ms, the length of five periods. That is well
            // beyond the one further period a paced device is taken to hold, so the delay cannot
            // be absorbed and must count.
            if (++periods == 3) {
                std::this_thread::sleep_for(100ms);
            }
        };
        Recorder recorder;
        HWAVEOUT hwo = nullptr;
        ASSERT_EQ(waveOutOpen(&hwo, 0, &format, recorder.callback(), c.config, process),
                  MMSYSERR_NOERROR);
        // Each buffer is exactly five periods, so none is padded, and there are seven more periods
        // to hand over after the slow one.
        Buffers buffers(2, 5 * 3840);
        for (WaveHeader* h : buffers.all()) {
            ASSERT_EQ(waveOutPrepareHeader(hwo, h), MMSYSERR_NOERROR);
            ASSERT_EQ(waveOutWrite(hwo, h), MMSYSERR_NOERROR);
        }
        // The count is read once both buffers are back, when the slow period is sure to have been
        // handled.
        ASSERT_TRUE(recorder.waitFor(2));
        uint64_t underruns = 0;
        ASSERT_EQ(waveOutGetUnderruns(hwo, &underruns), MMSYSERR_NOERROR);
        if (c.counts) {
            EXPECT_GE(underruns, 1u) << "other stalls of a loaded machine may add to it";
        } else {
            EXPECT_EQ(underruns, 0u);
        }
        EXPECT_EQ(waveOutGetUnderruns(hwo, nullptr), MMSYSERR_INVALPARAM);
        ASSERT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
        EXPECT_EQ(waveOutGetUnderruns(hwo, &underruns), MMSYSERR_INVALHANDLE);
    }
}

// The processing runs over each buffer in periods from its start, the last one padded with
// zeros, just before the back-end takes the bytes: the capture holds what it made of them, also
// where a period ends inside a frame (five channels of 16 bits, 10 bytes a frame).
TEST_F(WaveOutApi, TheProcessingRunsPeriodByPeriodOverWhatIsPlayed) {
    // Two channels make 4-byte frames, and a period of 4096 bytes holds 1024 of them. Five
    // channels make 10-byte frames, so a period ends 6 bytes into the 410th. Both buffer sizes are
    // whole frames in either case.
    for (const uint16_t channels : {2, 5}) {
        SCOPED_TRACE(channels);
        const WaveFormat format = pcmFormat(channels, 44100);
        const auto path = dir_.path() / ("processed" + std::to_string(channels) + ".wav");
        struct Call {
            size_t valid;
            uintptr_t user;
            bool paddedWithZeros;
        };
        std::vector<Call> calls; // the device's thread's until the buffers are back
        WaveOutProcess process;
        process.periodBytes = 4096;
        process.run = [&](uint8_t* period, size_t valid, uintptr_t user) {
            // The padding is looked at before any byte is changed. For a full period the range is
            // empty and the check is true by itself.
            calls.push_back({valid, user, std::all_of(period + valid, period + 4096, [](uint8_t b) {
                                 return b == 0;
                             })});
            // Flipping all bits changes every byte whatever its value, so a byte that missed the
            // processing, or met it twice, shows in the capture. The padding is left alone.
            for (size_t i = 0; i < valid; ++i) {
                period[i] ^= 0xFF;
            }
        };
        Recorder recorder;
        HWAVEOUT hwo = nullptr;
        ASSERT_EQ(waveOutOpen(&hwo, 0, &format, recorder.callback(),
                              {"capture:" + path.string(), false, {}}, process),
                  MMSYSERR_NOERROR);
        Buffers first(1, 10000);
        Buffers second(1, 3000);
        // Different marks show that each period comes with the dwUser of the buffer it was cut
        // from.
        first[0]->dwUser = 7;
        second[0]->dwUser = 9;
        for (WaveHeader* h : {first[0], second[0]}) {
            ASSERT_EQ(waveOutPrepareHeader(hwo, h), MMSYSERR_NOERROR);
            ASSERT_EQ(waveOutWrite(hwo, h), MMSYSERR_NOERROR);
        }
        ASSERT_TRUE(recorder.waitFor(2));
        uint64_t heard = 0;
        ASSERT_EQ(waveOutGetPosition(hwo, &heard), MMSYSERR_NOERROR);
        // The position counts the 10000 + 3000 bytes of the buffers, not the four periods of 4096
        // with their padding, which would be 16384.
        EXPECT_EQ(heard, 13000u) << "a capture as fast as it can holds nothing back";
        ASSERT_EQ(waveOutClose(hwo), MMSYSERR_NOERROR);
        EXPECT_EQ(waveOutGetPosition(hwo, &heard), MMSYSERR_INVALHANDLE);

        // 10000 = 4096 + 4096 + 1808. The second buffer does not fill up the 2288 bytes left in
        // the third period but starts one of its own, with 3000 bytes.
        const size_t valids[] = {4096, 4096, 1808, 3000};
        const uintptr_t users[] = {7, 7, 7, 9};
        ASSERT_EQ(calls.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(calls[i].valid, valids[i]) << i;
            EXPECT_EQ(calls[i].user, users[i]) << i;
            EXPECT_TRUE(calls[i].paddedWithZeros) << i;
        }
        // Built from the caller's buffers after playing, so this also shows that the processing
        // worked on a copy: had it changed them in place, the flip below would undo it and the
        // comparison would fail.
        std::vector<uint8_t> expected = concatenate({first[0], second[0]});
        for (uint8_t& b : expected) {
            b ^= 0xFF;
        }
        EXPECT_EQ(readCapture(path, format), expected);
    }
}

// Plays the buffers to a capture file under a file-size limit, telling on standard error what the
// device said; the exit status says whether it stopped as a full disk should.
int playOverTheLimit(const std::filesystem::path& path, const WaveFormat& format, Buffers& buffers,
                     rlim_t limit) {
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with "File too large", an error the device can report.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit size{limit, limit};
    // The limit holds for the whole process, and the hard limit is lowered with the soft one, so
    // an ordinary process could not raise it again. Call this only in a child that is about to
    // exit.
    setrlimit(RLIMIT_FSIZE, &size);
    const WaveOutConfig device = {"capture:" + path.string(), false, [](const std::string& line) {
                                      // The line goes to standard error because that is the stream
                                      // the parent matches its pattern against.
                                      std::fprintf(stderr, "told: %s\n", line.c_str());
                                  }};
    Recorder recorder;
    HWAVEOUT hwo = nullptr;
    bool ok = waveOutOpen(&hwo, 0, &format, recorder.callback(), device) == MMSYSERR_NOERROR;
    for (WaveHeader* h : buffers.all()) {
        // Once a step has failed, ok stays false and the remaining headers are neither prepared
        // nor written.
        ok = ok && waveOutPrepareHeader(hwo, h) == MMSYSERR_NOERROR &&
             waveOutWrite(hwo, h) == MMSYSERR_NOERROR;
    }
    // Waits for all the buffers, also those behind the one where the disk filled up, which must
    // come back without being played.
    ok = ok && recorder.waitFor(buffers.size());
    // The header is still prepared and no longer queued, so the refusal is about the stopped
    // device and not about the buffer.
    const MMRESULT again = waveOutWrite(hwo, buffers[0]);
    char text[256];
    waveOutGetErrorTextA(again, text, sizeof text);
    std::fprintf(stderr, "write: %u %s\n", again, text);
    // The close has to report the failure as well, so a caller that looks only at its result
    // learns that the capture is cut short.
    ok = ok && waveOutClose(hwo) == MMSYSERR_ERROR;
    return ok && again == MMSYSERR_ERROR ? 0 : 1;
}

// The capture file's disk fills up (a file-size limit stands in for it, in a child process): the
// device stops at once, hands every buffer back, refuses more with a message naming the file, and
// the file is a complete WAV of the whole frames that reached it.
TEST_F(WaveOutApi, CaptureOnAFullDiskStopsWithACompleteFile) {
    const std::filesystem::path path = dir_.path() / "full.wav";
    const WaveFormat format = pcmFormat(2, 48000, 16);
    // 4000 bytes are 1000 frames. The limit leaves room for 10002 bytes after the header, which is
    // 2002 into the third buffer: 2500 whole frames and 2 bytes of the next.
    Buffers buffers(4, 4000);
    // Inside the third buffer, inside a frame.
    EXPECT_EXIT(std::exit(playOverTheLimit(path, format, buffers, 44 + 10002)),
                ::testing::ExitedWithCode(0),
                "told: The capture file \".*full.wav\" could not be written: File too large; "
                "playback stopped.\n(.|\n)*write: 1 The capture file \".*full.wav\" could not be "
                "written");
    // The child has exited by now but its file is still there, and the parent's own copy of the
    // buffers serves for the comparison.
    const std::vector<uint8_t> data = readCapture(path, format);
    const std::vector<uint8_t> queued = concatenate(buffers.all());
    // The 2 bytes of the broken frame must be gone. Stopping here on a wrong size also keeps the
    // comparison below within the 16000 queued bytes.
    ASSERT_EQ(data.size(), 10000u) << "the whole frames under the limit";
    EXPECT_TRUE(std::equal(data.begin(), data.end(), queued.begin()));
}

} // namespace
} // namespace korvel::test
