// korvel-convert run as a user runs it: exit status, its message, and the file it writes.
#include "AsfRepack.h"
#include "eq/Equalizer.h"
#include "settings/EqualizerSession.h"
#include "settings/IniFile.h"
#include "support/CaptureFile.h"
#include "support/WavBytes.h"
#include "wma/Asf_read2.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel {
namespace {

namespace fs = std::filesystem;

// What one run of the program left behind: its exit status, or -1 when it did not end by a normal
// exit, and everything it wrote to standard error.
struct Outcome {
    int status = -1;
    std::string err;
};

// Gives each test a folder of its own and a flat settings file in it, and runs the built program
// through the shell. The process id and the test's name make up the folder's name, so tests
// running at the same time in several processes do not meet.
class KorvelConvert : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("korvel-convert-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        ini = (dir / "korvel.INI").string();
        // No band sections and a gain of 0: a conversion with this file must hand the samples
        // through unchanged, which is what lets tests compare output with input byte for byte.
        // Tests that need bands open the same path again, which truncates it first.
        std::ofstream(ini) << "[GAIN]\ngain_adj=0\n";
    }
    void TearDown() override { fs::remove_all(dir); }

    // `prefix` goes in front of the program (environment settings, setpriv); `program`
    // replaces the built one.
    Outcome Convert(const std::string& args, const std::string& prefix = "",
                    const std::string& program = kProgram) {
        // The shell parses the whole line, so args may hold redirections and quotes of its own,
        // such as "--export sox >/dev/null". For the same reason a path with a space in it would
        // fall apart into two arguments.
        const std::string command =
            prefix + program + " " + args + " 2>" + (dir / "stderr.txt").string();
        Outcome r;
        const int raw = std::system(command.c_str());
        // WEXITSTATUS means something only after a normal exit. Any other end becomes -1, a status
        // none of the tests expects.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        const auto bytes = test::ReadFile((dir / "stderr.txt").string());
        r.err.assign(bytes.begin(), bytes.end());
        return r;
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    // ffmpeg's exit status, run quietly and overwriting its output.
    static int Ffmpeg(const std::string& args) {
        // This is the raw result of std::system, where an exit code of 1 shows up as 256 on Linux;
        // compare it with 0 and nothing else. -nostdin keeps ffmpeg from reading the test's own
        // input.
        return std::system(("ffmpeg -nostdin -v error -y " + args).c_str());
    }
    // Writes 16-bit PCM behind the 44-byte header of WavBytes (12 bytes RIFF, 24 fmt, 8 data) and
    // returns the full path. The converter's own files start with 46 bytes, so sizes of input and
    // output differ by 2 even when the samples are equal.
    std::string Wav(const std::string& name, const std::vector<uint8_t>& pcm, uint32_t rate = 44100,
                    uint16_t channels = 2) {
        test::WavBytes w;
        w.Header(channels, rate, 16).Data(pcm);
        w.Save(Path(name));
        return Path(name);
    }

    // Static because it is the default argument of Convert, where a non-static member is not
    // allowed.
    static inline const std::string kProgram =
        std::string(KORVEL_BINARY_DIR) + "/tools/korvel-convert/korvel-convert";
    fs::path dir;
    std::string ini;
};

// Root passes over file permissions; without the capabilities that allow it, root meets them
// as any owner does. Empty when that cannot be arranged (the test then skips).
std::optional<std::string> AsOrdinaryUser() {
    // Two results must be kept apart: an empty string means that no prefix is needed, nullopt
    // means that the test cannot be run here at all.
    if (::geteuid() != 0) {
        return "";
    }
    // On exec, root gains only capabilities that are in the bounding set, so the program started
    // this way lacks both overrides. The closing "-- " ends setpriv's options, so a program's path
    // can follow directly.
    const std::string setpriv = "setpriv --bounding-set -dac_override,-dac_read_search -- ";
    // Tried on a harmless command first: setpriv may not be installed, or may not be allowed to
    // change the set.
    if (std::system((setpriv + "true 2>/dev/null").c_str()) != 0) {
        return std::nullopt;
    }
    return setpriv;
}

// The last line of a text.
std::string LastLine(std::string text) {
    // The trailing line breaks go first, or the last line would come out empty.
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    // With a single line find_last_of gives npos, and npos + 1 wraps round to 0, so the whole text
    // is returned.
    return text.substr(text.find_last_of('\n') + 1);
}

TEST_F(KorvelConvert, ConvertsAWavWithTheSettingsFile) {
    // 300,000 bytes are 75,000 stereo frames, about 1.7 s at 44.1 kHz.
    const auto pcm = test::PatternBytes(300000);
    const std::string in = Wav("in.wav", pcm);
    const Outcome r = Convert("--ini " + ini + " " + in + " " + Path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::CaptureData(Path("out.wav")), pcm) << "levels 0 leave the sound as it is";
}

// By default one line per conversion and the warnings, each naming its file; -v adds the
// player's log, -q leaves errors only.
TEST_F(KorvelConvert, VerbosityDecidesWhatIsSaid) {
    const std::string in = Wav("in.wav", test::PatternBytes(30000));
    // A data chunk that states more than the file holds plays what is there, with a warning.
    test::WavBytes cut;
    // The chunk claims 1,000,000 bytes and 30,000 follow.
    cut.Header(2, 44100, 16).Id("data").U32(1000000).Raw(test::PatternBytes(30000));
    const std::string short_ = Path("short.wav");
    cut.Save(short_);
    // Cut off before the peak's value, which depends on the samples; lines are compared by their
    // beginning only.
    const std::string summary =
        "korvel-convert: " + in + " -> " + Path("out.wav") + ": clipped 0 samples, peak ";
    const std::string warning =
        "korvel-convert: " + short_ + ": warning: the data chunk states 1000000 bytes; ";
    // starts has one entry for each expected line, in order, so an empty list demands silence. It
    // is not looked at when log is true.
    struct Case {
        std::string flags;
        std::string input;
        std::vector<std::string> starts; // how each line of stderr begins
        bool log;
    } cases[] = {
        {"", in, {summary}, false},
        {"", short_, {warning, "korvel-convert: " + short_ + " -> "}, false},
        {"-q", short_, {}, false},
        {"--quiet", in, {}, false},
        {"-v", in, {}, true},
        {"--verbose", short_, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags + " " + c.input);
        const Outcome r =
            Convert("--force --ini " + ini + " " + c.flags + " " + c.input + " " + Path("out.wav"));
        ASSERT_EQ(r.status, 0) << r.err;
        // The log is not compared line by line. Two of its lines are looked for, each with the
        // line break before it, so that a match begins at the start of a line.
        if (c.log) {
            EXPECT_NE(r.err.find("\n+File Open\n"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("\nclipped 0 samples, peak "), std::string::npos) << r.err;
            continue;
        }
        // Collects lines that end in a line break. Text after the last one would not be counted.
        std::vector<std::string> lines;
        for (size_t from = 0, to; (to = r.err.find('\n', from)) != std::string::npos;
             from = to + 1) {
            lines.push_back(r.err.substr(from, to - from));
        }
        ASSERT_EQ(lines.size(), c.starts.size()) << r.err;
        for (size_t i = 0; i < lines.size(); ++i) {
            // rfind with position 0 can only match at the very start, so this is a starts-with
            // test.
            EXPECT_EQ(lines[i].rfind(c.starts[i], 0), 0u) << lines[i];
        }
    }
    // Errors are said even when quiet.
    const Outcome missing =
        Convert("-q --ini " + ini + " " + Path("none.wav") + " " + Path("x.wav"));
    // Status 4 stands for trouble with the input, as in the table of failures further down.
    EXPECT_EQ(missing.status, 4);
    EXPECT_EQ(missing.err, "korvel-convert: input not found: " + Path("none.wav") + "\n");
}

// On a terminal the progress counts up to the track's length: for an MP3 that is what its
// frames play for, so it rises steadily from the start to 100 %.
TEST_F(KorvelConvert, ProgressOfAnMp3RisesSteadilyToAHundredPercent) {
    // 44,100 frames of 4 bytes for 40 seconds, long enough for many progress updates.
    const std::string in = Wav("in.wav", test::PatternBytes(size_t(44100) * 4 * 40));
    ASSERT_EQ(std::system(("lame --quiet -b 128 '" + in + "' '" + Path("in.mp3") + "'").c_str()),
              0);
    // script gives the converter a terminal for its standard error.
    const Outcome r = Convert("-qc \"" + kProgram + " --ini " + ini + " " + Path("in.mp3") + " " +
                                  Path("out.wav") + "\" /dev/null >" + Path("terminal.txt"),
                              "", "script");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto bytes = test::ReadFile(Path("terminal.txt"));
    const std::string text(bytes.begin(), bytes.end());
    std::vector<int> percents;
    // Each update begins with a carriage return that takes the cursor back to the start of the
    // line, so a number is looked for right after each one. The terminal also turns a line break
    // into "\r\n"; what follows there is text, sscanf reads no number from it and the entry is
    // skipped.
    for (size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1)) {
        int percent = 0;
        if (std::sscanf(text.c_str() + at + 1, "%d%%", &percent) == 1) {
            percents.push_back(percent);
        }
    }
    // Guards the checks below: with only a few readings, a sorted list would prove little.
    ASSERT_GE(percents.size(), 10u);
    EXPECT_LE(percents.front(), 10);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    // A total taken too short would make the display reach 99 early and repeat it until the end;
    // up to two readings of 99 are accepted.
    EXPECT_LT(std::count(percents.begin(), percents.end(), 99), 3) << "stuck at 99 %";
}

// A band the rate cannot hold, from the settings file on a 22.05 kHz input and from a preset:
// bypassed with its line, the output that of the set-up without it.
TEST_F(KorvelConvert, ABandTheRateCannotHoldIsBypassed) {
    // One block of samples serves both rates: 50,000 frames last 2.3 s at 22.05 kHz and 1.1 s at
    // 44.1 kHz.
    const auto pcm = test::PatternBytes(200000, 5);
    const std::string peaking = "[EQ2]\ndB=1\ngain=4\nfrequecny=1000\nq=1.2\nftype=5\n";
    // Ends inside [preset2] with EQ1_ftype left out. Whatever is written right after it belongs to
    // that section, which is how the two files below give the preset's first band type 6 or type
    // 0.
    const std::string preset = "[preset2]\nEQ1_dB=1\nEQ1_gain=3\nEQ1_frequecny=16000\n"
                               "EQ2_dB=1\nEQ2_gain=4\nEQ2_frequecny=1000\nEQ2_q=1.2\nEQ2_ftype=5\n";
    // The preset text has to come last, after [EQ1], or the EQ1_ftype line added here would land
    // in another section.
    std::ofstream(ini) << peaking << "[EQ1]\ndB=6\nfrequecny=12000\nq=0.707\nftype=1\n"
                       << preset << "EQ1_ftype=6\n";
    // The reference file: no [EQ1] section at all, and type 0 for the preset's first band. All
    // else is the same, so equal outputs mean that the band was left out and nothing more.
    const std::string without = Path("without.INI");
    std::ofstream(without) << peaking << preset << "EQ1_ftype=0\n";
    // 12,000 Hz lies above half of 22,050, which is 11,025. 16,000 Hz lies below half of 44,100
    // and is still refused for a high shelf, so the limit depends on the filter type and not on
    // the half rate alone.
    struct Case {
        uint32_t rate;
        std::string options, warning;
    } cases[] = {
        {22050, "", "warning: band 1 (12000 Hz) is above what LPF can do at 22050 Hz"},
        {44100, "--preset 2 ",
         "warning: band 1 (16000 Hz) is above what HIGHSHELF can do at "
         "44100 Hz"},
    };
    for (const Case& c : cases) {
        const std::string in = Wav("in.wav", pcm, c.rate);
        const Outcome r =
            Convert("--ini " + ini + " --force " + c.options + in + " " + Path("out.wav"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.warning + "; the band is bypassed"), std::string::npos) << r.err;
        const Outcome ref =
            Convert("--ini " + without + " --force " + c.options + in + " " + Path("ref.wav"));
        ASSERT_EQ(ref.status, 0) << ref.err;
        const auto out = test::CaptureData(Path("out.wav"));
        EXPECT_EQ(out, test::CaptureData(Path("ref.wav"))) << c.rate;
        // Without this, bypassing every band would pass as well: both outputs would equal the
        // input.
        EXPECT_NE(out, pcm) << "the peaking band still works";
    }
}

TEST_F(KorvelConvert, HelpNeedsNothingElse) {
    const Outcome r = Convert("--help");
    EXPECT_EQ(r.status, 0);
    // Status 2 is for a command line that cannot be understood: an unknown option, or a value
    // given to an option that takes none.
    const Outcome bad = Convert("--bogus a b");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("unknown option --bogus"), std::string::npos);
    EXPECT_NE(bad.err.find("usage: korvel-convert"), std::string::npos);
    const Outcome flagged = Convert("--force=yes a b");
    EXPECT_EQ(flagged.status, 2);
    EXPECT_NE(flagged.err.find("--force takes no value"), std::string::npos) << flagged.err;
    // The pipeline's status is grep's. -x makes the pattern match the whole line, so nothing may
    // stand before the name or after the version.
    EXPECT_EQ(std::system((kProgram + " --version | grep -qx 'korvel-convert [0-9.]*'").c_str()),
              0);
}

// "-" is standard input or output: what a pipe brings converts as the file would, and the WAV
// written to a pipe has the sizes other programs write there ("unknown"), to a file the true ones.
TEST_F(KorvelConvert, StandardInputAndOutputServeAsFiles) {
    const auto pcm = test::PatternBytes(300000, 3);
    const std::string in = Wav("in.wav", pcm);
    std::ofstream(ini)
        << "[GAIN]\ngain_adj=0\n[EQ2]\ndB=1\ngain=6\nfrequecny=1000\nq=1.2\nftype=5\n";
    // Written with "--ini=" here and with a space everywhere else, so both spellings are
    // exercised.
    ASSERT_EQ(Convert("--ini=" + ini + " " + in + " " + Path("file.wav")).status, 0);
    const std::vector<uint8_t> expected = test::ReadFile(Path("file.wav"));
    // A 46-byte header and then as many data bytes as came in.
    ASSERT_EQ(expected.size(), 46u + pcm.size());

    const std::string run = kProgram + " --ini " + ini + " ";
    const std::string quiet = " 2>" + Path("err");
    // A pipe has no length and cannot be rewound, so this output being equal to the file's shows
    // that reading needs neither.
    ASSERT_EQ(
        std::system(("cat " + in + " | " + run + "- " + Path("piped-in.wav") + quiet).c_str()), 0);
    EXPECT_EQ(test::ReadFile(Path("piped-in.wav")), expected);
    // Standard output is a regular file here: the sizes in the header can still be filled in at
    // the end, and the result must equal the named output byte for byte.
    ASSERT_EQ(std::system((run + in + " - >" + Path("redirected.wav") + quiet).c_str()), 0);
    EXPECT_EQ(test::ReadFile(Path("redirected.wav")), expected);

    // A pipeline reports only the status of its last command, cat. A converter that failed would
    // show up in the bytes compared below.
    ASSERT_EQ(std::system((run + in + " -" + quiet + " | cat >" + Path("piped-out.wav")).c_str()),
              0);
    std::vector<uint8_t> piped = test::ReadFile(Path("piped-out.wav"));
    ASSERT_EQ(piped.size(), expected.size());
    // The RIFF size is at offset 4 and the data size at offset 42 of the 46-byte header. Both must
    // be all ones in the piped file; they are then overwritten with the true values, so that one
    // comparison covers every other byte.
    for (size_t at : {4, 42}) {
        EXPECT_EQ(std::vector<uint8_t>(piped.begin() + long(at), piped.begin() + long(at) + 4),
                  std::vector<uint8_t>(4, 0xFF));
        std::copy(expected.begin() + long(at), expected.begin() + long(at) + 4,
                  piped.begin() + long(at));
    }
    EXPECT_EQ(piped, expected) << "all else is the file's";
    // And it goes on down a pipe: a WAV of unknown size into korvel-convert again.
    ASSERT_EQ(std::system(
                  ("cat " + Path("piped-out.wav") + " | " + run + "- " + Path("twice.wav") + quiet)
                      .c_str()),
              0);
    // Only the length is compared: the band has been applied twice by now, so the samples differ
    // from the first output.
    EXPECT_EQ(test::CaptureData(Path("twice.wav")).size(), pcm.size());
}

// Conversions run side by side (xargs -P) into one error stream write whole lines: each line
// there is one that a conversion run alone writes.
TEST_F(KorvelConvert, ABatchRunSideBySideWritesWholeLines) {
    // Lines seen when each file is converted by itself. The batch uses the same input and output
    // names, so its lines must all be members of this set.
    std::set<std::string> alone;
    std::string list;
    for (int i = 0; i < 8; ++i) {
        // A seed of its own for each file, so that figures such as the peak can differ and a line
        // can be told from another file's.
        const std::string in =
            Wav("in" + std::to_string(i) + ".wav", test::PatternBytes(400000, i));
        const Outcome r = Convert("-v --ini " + ini + " --force " + in + " " + in + ".out");
        ASSERT_EQ(r.status, 0) << r.err;
        for (size_t from = 0, to; (to = r.err.find('\n', from)) != std::string::npos;
             from = to + 1) {
            alone.insert(r.err.substr(from, to - from));
        }
        list += in + "\n";
    }
    std::ofstream(Path("list")) << list;
    for (int round = 0; round < 5; ++round) {
        // xargs takes one name per line and keeps up to eight converters running. They all inherit
        // one error stream, opened for appending, which is where pieces of lines could mix.
        const std::string command = "xargs -P8 -I{} " + kProgram + " -v --ini " + ini +
                                    " --force {} {}.out <" + Path("list") + " 2>>" + Path("batch");
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    const auto batch = test::ReadFile(Path("batch"));
    const std::string text(batch.begin(), batch.end());
    int lines = 0;
    for (size_t from = 0, to; (to = text.find('\n', from)) != std::string::npos; from = to + 1) {
        const std::string line = text.substr(from, to - from);
        // A line that was split, or run together with another, is not in the set.
        EXPECT_EQ(alone.count(line), 1u) << "a broken line: " << line;
        ++lines;
    }
    // Five rounds of eight files with more than ten lines each, so over 400 in all. An empty log
    // would otherwise pass without a single comparison.
    EXPECT_GT(lines, 5 * 8 * 10);
}

TEST_F(KorvelConvert, FailuresNameTheirCauseAndLeaveNoOutput) {
    const std::string in = Wav("in.wav", test::PatternBytes(1000));
    const std::string empty = Wav("empty.wav", {});
    const std::string text = Path("notes.txt");
    std::ofstream(text) << "hello";
    const std::string garbage = Path("garbage.mp3");
    std::ofstream(garbage) << std::string(50000, 'x');
    const std::string notWav = Path("fake.wav");
    std::ofstream(notWav) << std::string(100, 'x');
    const std::string existing = Path("exists.wav");
    std::ofstream(existing) << "old";
    // Built by hand because everything in it is well formed except the rate: 0 samples and 0 bytes
    // per second, with 2 channels, 4 bytes per frame and 16 bits.
    test::WavBytes rate0;
    rate0.Id("RIFF").U32(0).Id("WAVE").Id("fmt ").U32(16).U16(1).U16(2).U32(0).U32(0).U16(4);
    rate0.U16(16).Data(test::PatternBytes(1000));
    const std::string impossible = Path("rate0.wav");
    rate0.Save(impossible);

    // output is the path that must not exist after the run. It is empty where the output was there
    // before; that file's content is checked after the loop.
    struct Case {
        std::string name;
        std::string args;
        int status;
        std::string message;
        std::string output;
    };
    const std::string out = Path("out.wav");
    // The statuses group the causes: 4 for the input, 3 for the settings and presets, 5 for the
    // output. All cases but two share out.wav, so a case that left it behind would make the
    // following ones fail too.
    const std::vector<Case> cases = {
        {"input missing", Path("none.wav") + " " + out, 4, "input not found", out},
        {"input a directory", dir.string() + " " + out, 4,
         "input " + dir.string() + " is a directory", out},
        {"unsupported kind", text + " " + out, 4, "unsupported kind", out},
        {"stream", "http://radio.example/live " + out, 4, "unsupported kind", out},
        {"not a WAV file", notWav + " " + out, 4, "cannot open input", out},
        {"impossible WAV header", impossible + " " + out, 4, "cannot open input", out},
        {"no sound", empty + " " + out, 4, "decode failure", out},
        {"no frames", garbage + " " + out, 4, "decode failure", out},
        {"preset out of range", "--preset 7 " + in + " " + out, 3, "no such preset 7", out},
        {"preset never stored", "--preset 3 " + in + " " + out, 3, "no such preset 3", out},
        {"settings missing", "--ini " + Path("missing.INI") + " " + in + " " + out, 3,
         "cannot read settings file " + Path("missing.INI") + ": no such file", out},
        {"settings a directory", "--ini " + dir.string() + " " + in + " " + out, 3,
         "cannot read settings file " + dir.string() + ": it is a directory", out},
        {"output exists", in + " " + existing, 5, "output exists", ""},
        {"output not creatable", in + " " + Path("no/such/dir/out.wav"), 5, "cannot create output",
         Path("no/such/dir/out.wav")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases that test the settings path bring their own --ini; the others get the fixture's
        // file.
        const std::string args =
            c.args.rfind("--ini", 0) == 0 ? c.args : "--ini " + ini + " " + c.args;
        const Outcome r = Convert(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Only the last line is checked, as warnings may come before the error.
        EXPECT_EQ(LastLine(r.err).rfind("korvel-convert: " + c.message, 0), 0u) << r.err;
        if (!c.output.empty()) {
            EXPECT_FALSE(fs::exists(c.output));
        }
    }
    EXPECT_EQ(test::ReadFile(existing).size(), 3u) << "an existing output is kept";
    EXPECT_EQ(Convert("--ini " + ini + " --force " + in + " " + existing).status, 0);
    // The three bytes "old" have given way to a 46-byte header and the 1,000 bytes of in.wav.
    EXPECT_EQ(test::ReadFile(existing).size(), 46u + 1000u);
}

// A 24-bit file (ffmpeg writes it WAVE_FORMAT_EXTENSIBLE) becomes a 16-bit file of as many
// frames, each sample ffmpeg's decoding rounded to 16 bits.
TEST_F(KorvelConvert, A24BitWavConvertsToSixteenBitsOfTheSameLength) {
    const std::string in = Path("in24.wav");
    // Left and right have different tones, so swapped channels would be noticed. The left one's
    // peak of 1.2 is above full scale.
    const std::string tones = "aevalsrc=1.2*sin(2*PI*997*t)|0.7*sin(2*PI*500*t):s=48000:d=3";
    ASSERT_EQ(Ffmpeg("-f lavfi -i '" + tones + "' -c:a pcm_s24le " + in), 0);
    // The reference keeps more precision than the output: each 24-bit sample sits in the upper
    // three bytes of a 32-bit one.
    ASSERT_EQ(Ffmpeg("-i " + in + " -f s32le -c:a pcm_s32le " + Path("ref.raw")), 0);
    const Outcome r = Convert("--ini " + ini + " " + in + " " + Path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;

    const auto out = test::ReadFile(Path("out.wav"));
    ASSERT_GE(out.size(), 44u);
    uint16_t channels = 0;
    uint16_t bits = 0;
    // Channels at offset 22 and bits per sample at offset 34 of a WAV header whose fmt chunk comes
    // first. The size check above keeps these reads inside the buffer.
    std::memcpy(&channels, &out[22], 2);
    std::memcpy(&bits, &out[34], 2);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bits, 16);
    const auto samples = test::CaptureData(Path("out.wav"));
    const auto ref = test::ReadFile(Path("ref.raw"));
    // 48,000 frames for 3 seconds, 4 bytes each: 576,000 bytes. The reference takes 4 bytes per
    // sample instead of 2, hence twice that.
    ASSERT_EQ(samples.size(), 48000u * 3 * 2 * 2) << "three seconds of 16-bit stereo";
    ASSERT_EQ(ref.size(), samples.size() * 2);
    // Misses are counted and reported once; a check inside the loop could print a message for each
    // of the 288,000 samples.
    size_t wrong = 0;
    size_t clipped = 0;
    for (size_t i = 0; i < samples.size() / 2; ++i) {
        int16_t ours = 0;
        int32_t exact = 0;
        std::memcpy(&ours, &samples[2 * i], 2);
        std::memcpy(&exact, &ref[4 * i], 4);
        // Dividing by 65,536 brings 32 bits to the 16-bit scale: 98,304 becomes 1.5, for which 1
        // and 2 are both accepted below. The largest 24-bit sample becomes 32,767.996, which would
        // round to 32,768 and not fit, so the range is clamped.
        const double expected = std::clamp(double(exact) / 65536.0, -32768.0, 32767.0);
        wrong += std::abs(ours - expected) > 0.5;
        clipped += ours == 32767 || ours == -32768;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(clipped, 0u) << "the left tone overshoots, so clipping is exercised";
}

// An 8-bit file becomes a 16-bit file of as many frames, each sample ffmpeg's 16-bit decoding;
// equalized, it is the 16-bit file ffmpeg converts it to, equalized.
TEST_F(KorvelConvert, An8BitWavConvertsAndEqualizesAsItsSixteenBitConversion) {
    const std::string tones = "aevalsrc=0.9*sin(2*PI*997*t)|0.5*sin(2*PI*3100*t):s=22050:d=3";
    const std::string in = Path("in8.wav");
    const std::string in16 = Path("in16.wav");
    ASSERT_EQ(Ffmpeg("-f lavfi -i '" + tones + "' -c:a pcm_u8 " + in), 0);
    ASSERT_EQ(Ffmpeg("-i " + in + " -c:a pcm_s16le " + in16), 0);
    ASSERT_EQ(Ffmpeg("-i " + in + " -f s16le -c:a pcm_s16le " + Path("ref.raw")), 0);
    const Outcome r = Convert("--ini " + ini + " " + in + " " + Path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;

    const auto out = test::ReadFile(Path("out.wav"));
    const auto ref = test::ReadFile(Path("ref.raw"));
    // 22,050 frames for 3 seconds, 4 bytes each: 264,600 bytes. The 8-bit input itself holds half
    // as many.
    ASSERT_EQ(ref.size(), 22050u * 3 * 2 * 2) << "three seconds of 16-bit stereo";
    ASSERT_EQ(out.size(), 46 + ref.size());
    // Reads little-endian numbers at any offset without regard to alignment, which matters for the
    // data size at 42.
    const auto at16 = [&out](size_t i) { return uint16_t(out[i] | out[i + 1] << 8); };
    // The upper half is widened before the shift: as a plain int, a value with its top bit set
    // would overflow when moved up by 16.
    const auto at32 = [&](size_t i) { return uint32_t(at16(i) | uint32_t(at16(i + 2)) << 16); };
    EXPECT_EQ(std::memcmp(out.data(), "RIFF", 4), 0);
    // The RIFF size leaves out the 8 bytes of the chunk's own name and size.
    EXPECT_EQ(at32(4), out.size() - 8);
    EXPECT_EQ(std::memcmp(&out[8], "WAVEfmt ", 8), 0);
    EXPECT_EQ(at16(22), 2) << "channels";
    EXPECT_EQ(at32(24), 22050u);
    EXPECT_EQ(at32(28), 22050u * 4) << "byte rate";
    EXPECT_EQ(at16(32), 4) << "block align";
    EXPECT_EQ(at16(34), 16) << "bits per sample";
    EXPECT_EQ(at32(42), ref.size()) << "data size";
    EXPECT_EQ(test::CaptureData(Path("out.wav")), ref) << "levels 0 leave the sound as it is";

    // Replaces the flat settings only after the samples have been compared with the reference,
    // which needs levels of 0.
    std::ofstream(ini)
        << "[GAIN]\ngain_adj=0\n[EQ2]\ndB=1\ngain=6\nfrequecny=1000\nq=1.2\nftype=5\n";
    ASSERT_EQ(Convert("--ini " + ini + " " + in + " " + Path("eq8.wav")).status, 0);
    ASSERT_EQ(Convert("--ini " + ini + " " + in16 + " " + Path("eq16.wav")).status, 0);
    const auto equalized = test::ReadFile(Path("eq8.wav"));
    // Whole files are compared, headers included. The 8-bit samples must therefore be widened
    // before the band is applied, in the same way as ffmpeg widens them.
    EXPECT_EQ(equalized, test::ReadFile(Path("eq16.wav")));
    EXPECT_NE(test::CaptureData(Path("eq8.wav")), ref) << "the band works";
}

// --force replaces an output, never the input itself, whatever name reaches it.
TEST_F(KorvelConvert, TheInputIsNeverItsOwnOutput) {
    const auto pcm = test::PatternBytes(2000);
    const std::string in = Wav("in.wav", pcm);
    const std::vector<uint8_t> original = test::ReadFile(in);
    fs::create_symlink(in, Path("link.wav"));
    fs::create_hard_link(in, Path("hard.wav"));
    // Four ways to the same file: its own path, another spelling, a symbolic link and a hard link.
    // Resolving paths reveals the first three, but a hard link is a name in its own right, and
    // only comparing the files themselves shows that it is the input.
    for (const std::string& out : {in, Path("./in.wav"), Path("link.wav"), Path("hard.wav")}) {
        SCOPED_TRACE(out);
        const Outcome r = Convert("--ini " + ini + " --force " + in + " " + out);
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_EQ(LastLine(r.err),
                  "korvel-convert: output is the input file: " + out + " (choose another name)");
        EXPECT_EQ(r.err.find("+File Open"), std::string::npos) << "refused before opening";
        EXPECT_TRUE(fs::exists(out));
        // Compared in every round: the input must survive each refusal, as later rounds convert
        // from it again.
        EXPECT_EQ(test::ReadFile(in), original);
    }
    // Through the link the other way round, too.
    EXPECT_EQ(Convert("--ini " + ini + " --force " + Path("link.wav") + " " + in).status, 4);
    EXPECT_EQ(test::ReadFile(in), original);
    // The same input with a different output name still converts, so the refusal depends on the
    // pair of names and not on the links made beside it.
    ASSERT_EQ(Convert("--ini " + ini + " " + in + " " + Path("out.wav")).status, 0);
    EXPECT_EQ(test::CaptureData(Path("out.wav")), pcm);
}

// Names the file system refuses end with the documented exit status and the system's reason,
// not an abort.
TEST_F(KorvelConvert, FileSystemRefusalsEndWithTheirExitStatus) {
    const std::string in = Wav("in.wav", test::PatternBytes(1000));
    // 304 characters, above the 255 that common Linux file systems allow for one name.
    const std::string longName = Path(std::string(300, 'n') + ".wav");
    // The link's target is relative and so leads back to the link itself. Any path through it
    // fails with a system error that is not "no such file".
    fs::create_directory_symlink("loop", dir / "loop"); // loop -> loop
    struct Case {
        std::string name;
        std::string args;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"input name too long", longName + " " + Path("out.wav"), 4,
         "cannot read input " + longName + ": File name too long"},
        {"output name too long", in + " " + longName, 5,
         "cannot create output " + longName + ": File name too long"},
        {"output through a symlink loop", in + " " + Path("loop/out.wav"), 5,
         "cannot create output " + Path("loop/out.wav") + ": Too many levels of symbolic links"},
        {"settings through a symlink loop",
         "--ini " + Path("loop/korvel.INI") + " " + in + " " + Path("out.wav"), 3,
         "cannot read settings file " + Path("loop/korvel.INI")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string args =
            c.args.rfind("--ini", 0) == 0 ? c.args : "--ini " + ini + " " + c.args;
        const Outcome r = Convert(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(LastLine(r.err).rfind("korvel-convert: " + c.message, 0), 0u) << r.err;
        EXPECT_FALSE(fs::exists(Path("out.wav")));
    }
}

// --force replaces a regular file and nothing else: a node under the name survives, named in
// the message; through a link the target is written and the link stays.
TEST_F(KorvelConvert, ForceReplacesOnlyARegularFile) {
    const std::string in = Wav("in.wav", test::PatternBytes(4000));
    // Nothing reads from this pipe, and opening such a pipe for writing waits for a reader. A
    // converter that opened the output before looking at its kind would hang here.
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    fs::create_directory(dir / "folder");
    // Making a device node takes root, so those two cases are added only then.
    const bool root = ::geteuid() == 0;
    // The null device's numbers, made here: a test never risks the system's own.
    if (root) {
        ASSERT_EQ(::mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        fs::create_symlink(Path("null"), dir / "to-null");
    }
    struct Case {
        std::string output;
        std::string kind;
    };
    std::vector<Case> cases = {{Path("fifo"), "a named pipe"}, {Path("folder"), "a directory"}};
    if (root) {
        cases.push_back({Path("null"), "a character device"});
        cases.push_back({Path("to-null"), "a character device"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        // fs::status follows links, so for to-null this is the type of the device behind the link,
        // the same kind the message has to name.
        const fs::file_type before = fs::status(c.output).type();
        const Outcome r = Convert("--ini " + ini + " --force " + in + " " + c.output);
        EXPECT_EQ(r.status, 5) << r.err;
        EXPECT_EQ(LastLine(r.err), "korvel-convert: output " + c.output + " is " + c.kind +
                                       "; only a regular file is written or replaced (- writes "
                                       "to standard output)");
        EXPECT_EQ(fs::status(c.output).type(), before);
    }
    if (!root) {
        std::cout << "character devices not tried: making one needs root\n";
    }

    // Through links: an existing target is replaced with --force, a missing one is made.
    const std::string old = Wav("old.wav", test::PatternBytes(100, 9));
    fs::create_symlink("old.wav", dir / "link");
    // Its target does not exist yet. Both targets are relative and are looked up in the link's own
    // folder.
    fs::create_symlink("made.wav", dir / "dangling");
    for (const std::string& link : {Path("link"), Path("dangling")}) {
        SCOPED_TRACE(link);
        const Outcome r = Convert("--ini " + ini + " --force " + in + " " + link);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(link));
        // canonical throws when the path leads nowhere, so this also requires that the dangling
        // link's target has been made.
        EXPECT_EQ(test::CaptureData(fs::canonical(link).string()).size(), 4000u);
    }
    // Nothing but what the cases made is left in the folder: no temporaries.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    // stderr.txt comes from Convert and korvel.INI from SetUp; the rest are the files, links and
    // nodes made above, and made.wav from the conversion.
    std::set<std::string> expected = {"in.wav",   "fifo",     "folder",     "old.wav",   "link",
                                      "made.wav", "dangling", "stderr.txt", "korvel.INI"};
    if (root) {
        expected.insert({"null", "to-null"});
    }
    EXPECT_EQ(names, expected);
}

// A conversion killed in mid-write leaves the output it was to replace as it was; stopped by a
// signal it can handle, it also takes its temporary away.
TEST_F(KorvelConvert, AConversionKilledMidwayLeavesTheOldOutputAsItWas) {
    // Long enough to be caught in the middle: a sparse WAV of silence, 600 MB of data.
    const std::string in = Path("long.wav");
    {
        // The 44-byte header is written with a data size of 0 first, and the two size fields are
        // then patched in place.
        test::WavBytes w;
        w.Header(2, 44100, 16).Data({});
        w.Save(in);
        // 629,145,600 bytes, almost an hour of sound. The RIFF size is 36 more: the 44-byte header
        // without its first 8 bytes.
        constexpr uint32_t dataBytes = 600u << 20;
        std::fstream f(in, std::ios::in | std::ios::out | std::ios::binary);
        // The sizes are split into bytes by hand, lowest first, as WAV stores them.
        const std::array<char, 4> riff = {
            char(uint8_t(dataBytes + 36)), char(uint8_t((dataBytes + 36) >> 8)),
            char(uint8_t((dataBytes + 36) >> 16)), char(uint8_t((dataBytes + 36) >> 24))};
        const std::array<char, 4> data = {char(uint8_t(dataBytes)), char(uint8_t(dataBytes >> 8)),
                                          char(uint8_t(dataBytes >> 16)),
                                          char(uint8_t(dataBytes >> 24))};
        f.seekp(4).write(riff.data(), 4);
        f.seekp(40).write(data.data(), 4);
        // Closed before the file is resized, so that no buffered write is still to come.
        f.close();
        // Growing a file this way adds zeros, which on most file systems take up no space until
        // they are written.
        fs::resize_file(in, 44 + dataBytes);
    }
    const std::string out = Wav("out.wav", test::PatternBytes(1000, 5));
    const std::vector<uint8_t> before = test::ReadFile(out);
    // SIGKILL cannot be caught and SIGTERM can, so the two runs expect different things of the
    // temporary file and the same of the old output.
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal);
        // Started without the shell, since the signal has to reach the converter itself and
        // waitpid has to report how that very process ended.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child becomes the converter. Should exec fail, _exit ends it at once, so that a
        // second copy of the test does not carry on.
        if (pid == 0) {
            ::execl(kProgram.c_str(), kProgram.c_str(), "-q", "--ini", ini.c_str(), "--force",
                    in.c_str(), out.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Until its temporary has data in it.
        std::optional<fs::path> temporary;
        int status = 0;
        // With WNOHANG the result is 0 as long as the child runs. The loop ends either with a
        // temporary file found or with the child gone, and in the second case the assertion below
        // reports it.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            for (const auto& entry : fs::directory_iterator(dir)) {
                const std::string name = entry.path().filename().string();
                std::error_code ec;
                // The temporary lies beside the output under a hidden name made from the output's.
                // More than 1 MiB in it shows that samples are being written, not just a header.
                if (name.rfind(".out.wav.korvel-", 0) == 0 &&
                    fs::file_size(entry, ec) > (1 << 20)) {
                    temporary = entry.path();
                }
            }
            if (temporary) {
                break;
            }
            ::usleep(1000);
        }
        ASSERT_TRUE(temporary) << "the conversion ended before it could be caught";
        ::kill(pid, signal);
        // Waits for the end before looking at the folder; the process may still be removing its
        // file when kill returns.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Dying of the signal is required, not exiting with some status, so a handler that cleans
        // up must still let the signal end the process.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
        EXPECT_EQ(test::ReadFile(out), before);
        // A killed process cleans nothing up; a terminated one does.
        EXPECT_EQ(fs::exists(*temporary), signal == SIGKILL);
        // Clears what the killed process left, or the next round would take it for the new
        // converter's file.
        fs::remove(*temporary);
    }
}

TEST_F(KorvelConvert, FoldersThatCannotBeSearchedEndWithTheirExitStatus) {
    // The prefix goes in front of every run below: without it, root would read all these files in
    // spite of their permissions.
    const std::optional<std::string> asUser = AsOrdinaryUser();
    if (!asUser) {
        GTEST_SKIP() << "running as root and setpriv cannot drop the permission override";
    }
    fs::create_directories(dir / "locked");
    const std::string in = Wav("locked/in.wav", test::PatternBytes(1000));
    // Closed only after in.wav has been written into it. A folder without search permission hides
    // everything inside.
    fs::permissions(dir / "locked", fs::perms::none);
    // A program folder that is not writable sends the settings file to the home folder.
    fs::create_directories(dir / "bin");
    fs::copy_file(kProgram, dir / "bin/korvel-convert");
    // Readable and searchable, so the copied program can start, but not writable.
    fs::permissions(dir / "bin", fs::perms::owner_read | fs::perms::owner_exec);
    fs::create_directories(dir / "home");
    fs::permissions(dir / "home", fs::perms::none);
    const std::string free = Wav("free.wav", test::PatternBytes(1000));

    // Uses the fixture's settings while they can still be read; the input has to be the only thing
    // in the way.
    const Outcome input = Convert("--ini " + ini + " " + in + " " + Path("out.wav"), *asUser);
    EXPECT_EQ(input.status, 4) << input.err;
    EXPECT_EQ(LastLine(input.err),
              "korvel-convert: cannot read input " + in + ": Permission denied");
    // Files that are there but may not be read say so, too.
    const std::string closed = Wav("closed.wav", test::PatternBytes(1000));
    fs::permissions(closed, fs::perms::none);
    const Outcome file = Convert("--ini " + ini + " " + closed + " " + Path("out.wav"), *asUser);
    EXPECT_EQ(file.status, 4) << file.err;
    EXPECT_EQ(LastLine(file.err),
              "korvel-convert: cannot read input " + closed + ": Permission denied");
    // Must come after the two runs above, which need this file.
    fs::permissions(ini, fs::perms::none);
    const Outcome settings = Convert("--ini " + ini + " " + free + " " + Path("out.wav"), *asUser);
    EXPECT_EQ(settings.status, 3) << settings.err;
    EXPECT_EQ(LastLine(settings.err),
              "korvel-convert: cannot read settings file " + ini + ": Permission denied");

    // No --ini here, so the program looks for its settings itself. With XDG_CONFIG_HOME unset the
    // path is built from HOME, as the message checked below shows.
    const Outcome home = Convert(free + " " + Path("out.wav"),
                                 "env -u XDG_CONFIG_HOME HOME=" + Path("home") + " " + *asUser,
                                 Path("bin/korvel-convert"));
    EXPECT_EQ(home.status, 3) << home.err;
    EXPECT_EQ(LastLine(home.err), "korvel-convert: cannot read settings file " + Path("home") +
                                      "/.config/korvel/korvel.INI: Permission denied");
    EXPECT_FALSE(fs::exists(Path("out.wav")));

    // Opens the folders again so that TearDown can delete what is in them. The closed files need
    // nothing: deleting a file depends on its folder.
    for (const char* folder : {"locked", "bin", "home"}) {
        fs::permissions(dir / folder, fs::perms::owner_all);
    }
}

// Amplitude and phase of one frequency in a channel, by correlation.
std::complex<double> Tone(const std::vector<int16_t>& pcm, size_t from, size_t count,
                          double frequency, double rate) {
    // Multiplies the left channel of interleaved stereo by a turning unit vector and adds up. A
    // sine of amplitude A over N frames gives a sum of size A*N/2, so the factor 2/N returns A.
    // The angle counts from frame 0 and not from `from`, so results for the same range of two
    // signals can be compared in phase as well.
    std::complex<double> sum;
    for (size_t i = from; i < from + count; ++i) {
        const double w = 2 * M_PI * frequency * double(i) / rate;
        sum += double(pcm[2 * i]) * std::complex<double>(std::cos(w), -std::sin(w));
    }
    return sum * (2.0 / double(count));
}

TEST_F(KorvelConvert, GainsMeasuredInTheOutputAreThoseTheResponsePredicts) {
    // Three bands of different types and levels, one of them negative, so that the chain's
    // response is more than the curve of one filter.
    std::ofstream(ini) << "[EQ1]\ndB=6\ngain=0\nfrequecny=300\nq=0.707\nftype=1\norder=2\n"
                          "[EQ2]\ndB=3\ngain=8\nfrequecny=3000\nq=1.5\nftype=5\norder=2\n"
                          "[EQ3]\ndB=-4\ngain=0\nfrequecny=8000\nq=0.707\nftype=2\norder=2\n";
    // The same set-up, for the prediction.
    Equalizer predicted;
    EqualizerSession session(predicted);
    session.ApplySettings(IniFile(ini));
    session.ApplyShownLevels();

    const double rate = 44100;
    // Positions in the equalizer's table of plotted frequencies, not Hz. Taking the tones from
    // that table lets the prediction be read off without interpolating.
    const std::vector<int> points = {10, 33, 50, 66, 80, 90};
    std::vector<uint8_t> pcm;
    const size_t segment = 44100; // one second per tone
    for (int p : points) {
        const double f = predicted.plotFreq()[size_t(p)];
        for (size_t i = 0; i < segment; ++i) {
            // An amplitude of 4,000 leaves about 18 dB up to full scale, so that a boost is not
            // cut short by clipping.
            const auto v = int16_t(std::lround(4000 * std::sin(2 * M_PI * f * double(i) / rate)));
            for (int c = 0; c < 2; ++c) {
                // Low byte first, the same for both channels. The cast before the shift keeps a
                // negative sample's bits as they are.
                pcm.push_back(uint8_t(v));
                pcm.push_back(uint8_t(uint16_t(v) >> 8));
            }
        }
    }
    const std::string in = Wav("sweep.wav", pcm);
    const Outcome r = Convert("--ini " + ini + " " + in + " " + Path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto bytes = test::CaptureData(Path("out.wav"));
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    std::vector<int16_t> source(pcm.size() / 2);
    std::memcpy(source.data(), pcm.data(), source.size() * 2);

    for (size_t k = 0; k < points.size(); ++k) {
        const size_t p = size_t(points[k]);
        const double f = predicted.plotFreq()[p];
        // Skip the first half second of each tone: the filters settle.
        const size_t from = k * segment + segment / 2;
        const auto got = Tone(out, from, segment / 2, f, rate);
        const auto sent = Tone(source, from, segment / 2, f, rate);
        // The ratio to the source measured over the same frames cancels the tone's own level and
        // any error of the correlation that both share. An output twice as strong gives 6.02 dB.
        const double gainDb = 20 * std::log10(std::abs(got) / std::abs(sent));
        // The predicted response of the whole chain at this frequency, not that of a single band.
        const ResponsePoint& cell = predicted.Response().cell[p][kChainColumn];
        EXPECT_NEAR(gainDb, cell.dB, 0.1) << "at " << f << " Hz";
    }
}

// 16-bit noise-like music: a few tones and a chirp at about -12 dBFS, `seconds` long.
std::vector<uint8_t> TestMusic(double seconds, double amplitude = 2500, int channels = 2) {
    std::vector<uint8_t> pcm;
    const int n = int(seconds * 44100);
    uint32_t seed = 7;
    for (int i = 0; i < n; ++i) {
        const double t = i / 44100.0;
        for (int c = 0; c < channels; ++c) {
            // Steps once for each sample, so the noise differs between channels; with the fixed
            // start value every call gives the same music.
            seed = seed * 1664525u + 1013904223u;
            // The sum stays within 2.6 times the amplitude (1 + 1 + 0.5 for the tones, 0.1 for the
            // noise): 6,500 by default and 23,400 for 9,000, so it fits 16 bits. Adding c shifts
            // the low tone by one radian on the right. The sweep's frequency is 200 + 8000t, twice
            // as steep as the formula looks, so 8,200 Hz after one second.
            const double v = amplitude * (std::sin(2 * M_PI * 110 * t + c) +
                                          std::sin(2 * M_PI * (200 + 4000 * t) * t) +
                                          0.5 * std::sin(2 * M_PI * 7000 * t)) +
                             0.2 * amplitude * (double(seed >> 8) / double(1 << 24) - 0.5);
            const auto s = int16_t(std::lround(v));
            pcm.push_back(uint8_t(s));
            pcm.push_back(uint8_t(uint16_t(s) >> 8));
        }
    }
    return pcm;
}

// Copies the bytes as they are, which gives the right values on a little-endian machine. An odd
// last byte is dropped.
std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> v(bytes.size() / 2);
    std::memcpy(v.data(), bytes.data(), v.size() * 2);
    return v;
}

// SNR of `other` against `ours` in dB, at the best of a few sample delays.
double AlignedSnrDb(const std::vector<int16_t>& ours, const std::vector<int16_t>& other) {
    // Stays the result when there are fewer than 33 samples to compare, so too short an output
    // fails any threshold.
    double best = -1e9;
    for (int delay = -8; delay <= 8; delay += 2) { // whole stereo frames
        double signal = 0, noise = 0;
        // 16 samples are left out at each end and the delay is at most 8, so the shifted index
        // stays inside `other`.
        for (size_t i = 16; i + 16 < std::min(ours.size(), other.size()); ++i) {
            const double a = ours[i], b = other[size_t(int(i) + delay)];
            signal += a * a;
            noise += (a - b) * (a - b);
        }
        // The lower bound on the noise keeps identical signals from dividing by zero. 60 dB, the
        // limit used below, means noise with a millionth of the signal's energy.
        best = std::max(best, 10 * std::log10(signal / std::max(noise, 1e-9)));
    }
    return best;
}

// Standard output of a command (the export is printed alone there).
std::string Stdout(const std::string& command) {
    std::string text;
    // If the command cannot be started the result is an empty string, and its exit status is not
    // passed on, so callers check the text itself.
    FILE* p = ::popen(command.c_str(), "r");
    char buffer[4096];
    // Read with fread and appended by length because raw samples, which contain zero bytes, come
    // through here as well.
    for (size_t n; p && (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) {
        text.append(buffer, n);
    }
    if (p) {
        ::pclose(p);
    }
    return text;
}

// MP3s as users have them convert, with a flat set-up, to the very samples mpg123 decodes from
// them: every version, a mono and a stereo file, a big ID3v2 tag, a damaged frame, encodes of
// both channel modes joined, whose every frame plays as stereo, and MPEG layer II.
TEST_F(KorvelConvert, Mp3sConvertToTheSamplesMpg123DecodesFromThem) {
    // Encodes with lame and returns the new file's path, so that a call can stand directly in the
    // table of cases.
    const auto lame = [&](const std::string& wav, const std::string& args,
                          const std::string& name) {
        const std::string command = "lame --quiet " + args + " '" + wav + "' '" + Path(name) + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return Path(name);
    };
    const std::string stereo = Wav("stereo.wav", TestMusic(3.0));
    const std::string mono = Wav("mono.wav", TestMusic(2.0, 2500, 1), 44100, 1);
    const std::string stereoMp3 = lame(stereo, "-b 160", "stereo.mp3");
    const std::string monoMp3 = lame(mono, "-m m -b 64", "mono.mp3");
    std::vector<uint8_t> joined;
    // Stereo, mono and stereo again in one file, so the channel mode changes twice along the way.
    for (const std::string& part : {stereoMp3, monoMp3, stereoMp3}) {
        const auto bytes = test::ReadFile(part);
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    std::ofstream(Path("joined.mp3"), std::ios::binary)
        .write(reinterpret_cast<const char*>(joined.data()), std::streamsize(joined.size()));
    auto damaged = test::ReadFile(stereoMp3);
    // At 160 kbit/s a second takes 20,000 bytes, so the damage lies about one second in. A frame
    // has some 522 bytes; 300 overwritten ones spoil one or two of them.
    std::fill_n(damaged.begin() + 20000, 300, uint8_t(0x55));
    std::ofstream(Path("damaged.mp3"), std::ios::binary)
        .write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
    ASSERT_EQ(Ffmpeg("-i " + stereo + " -c:a mp2 -b:a 192k -f mp2 " + Path("layer2.mp2")), 0);
    // The extra options make mpg123 give the layout expected of the converter; only the joined
    // file needs them, to have its mono part as stereo too.
    struct Case {
        std::string mp3;
        const char* mpg123Args;
    } cases[] = {
        {stereoMp3, ""},
        {monoMp3, ""},
        {lame(stereo, "--resample 22.05 -b 64", "mpeg2.mp3"), ""},
        {lame(mono, "--resample 8 -m m -b 16", "mpeg25.mp3"), ""},
        {lame(stereo, "-V 3 --tt Title --add-id3v2 --pad-id3v2-size 300000", "tagged.mp3"), ""},
        {Path("damaged.mp3"), ""},
        {Path("joined.mp3"), "--stereo"},
        {Path("layer2.mp2"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mp3);
        const Outcome r = Convert("--ini " + ini + " --force " + c.mp3 + " " + Path("out.wav"));
        ASSERT_EQ(r.status, 0) << r.err;
        const auto ours = test::CaptureData(Path("out.wav"));
        // -s writes raw samples to standard output. --no-gapless keeps the encoder's delay and
        // padding, so every decoded frame takes part in the comparison.
        const std::string decoded =
            Stdout("mpg123 -q --no-gapless -s " + std::string(c.mpg123Args) + " " + c.mp3);
        const std::vector<uint8_t> theirs(decoded.begin(), decoded.end());
        // Two empty results would be equal; this shows that mpg123 did decode something.
        ASSERT_FALSE(theirs.empty());
        // A plain comparison with the sizes as message: EXPECT_EQ on the vectors would print their
        // contents.
        EXPECT_TRUE(ours == theirs) << ours.size() << " vs " << theirs.size() << " bytes";
    }
}

// A WMA whose header's block_align is damaged (patched to 1 by a tester: a 346 KB, 20-s file
// became 2.62 GB of WAV in 12.9 s) converts at once to no more than its play duration with the
// decoder's margin (a quarter and 5 s), and the log says where it ended; the intact file
// converts to its 20 s as before.
TEST_F(KorvelConvert, AWmaWithADamagedBlockAlignEndsAtItsPlayDuration) {
    ASSERT_EQ(Ffmpeg("-f lavfi -i sine=f=440:d=20:r=44100 -ac 2 -c:a wmav2 -b:a 128k " +
                     Path("tone.wma")),
              0);
    const std::vector<uint8_t> intact = test::ReadFile(Path("tone.wma"));
    TASF_READ reader;
    int error = 0;
    int data_offset = 0;
    ASSERT_TRUE(reader.check_GUID_header(intact.data(), int(intact.size()), error, data_offset));
    // Pins what the encoder wrote: at 128 kbit/s, 743 bytes hold 2,048 samples at 44.1 kHz. If
    // this changes, the damaged values below have to be looked at again.
    ASSERT_EQ(reader.block_align, 743);
    constexpr double kBytesPerSecond = 44100 * 4;
    // play_duration counts units of 100 ns. For the 23.1 s named in the message this gives 23.1 *
    // 1.25 + 5 = 33.9 s, just under 6 MB of samples.
    const double allowed = reader.play_duration * 1e-7 * 1.25 + 5.0;
    const std::string line = "wma: the decoded audio passes the ";
    const auto count = [](const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    };

    Outcome r = Convert("--ini " + ini + " --force " + Path("tone.wma") + " " + Path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t played = test::CaptureData(Path("out.wav")).size();
    // Between 3,528,000 and 3,616,200 bytes: the whole tone and at most half a second more.
    EXPECT_GE(played, size_t(20 * kBytesPerSecond));
    EXPECT_LE(played, size_t(20.5 * kBytesPerSecond));
    // The limit must not be reported for a file that stays below it.
    EXPECT_EQ(count(r.err, line), 0);

    for (const uint16_t block_align : {1, 2, 8}) {
        SCOPED_TRACE(block_align);
        // Starts from the intact bytes each time, so the changes do not add up.
        std::vector<uint8_t> damaged = intact;
        ASSERT_TRUE(fixtures::asf_set_block_align(damaged, block_align));
        std::ofstream(Path("damaged.wma"), std::ios::binary)
            .write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
        r = Convert("--ini " + ini + " --force " + Path("damaged.wma") + " " + Path("out.wav"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_LE(test::CaptureData(Path("out.wav")).size(), size_t(allowed * kBytesPerSecond));
        // Exactly one line: the warning must not be repeated for each block that follows.
        EXPECT_EQ(count(r.err, "korvel-convert: " + Path("damaged.wma") + ": " + line), 1) << r.err;
        EXPECT_NE(r.err.find("s that the file's header allows (its play duration of 23.1 s and a "
                             "margin); the track ends here"),
                  std::string::npos)
            << r.err;
    }
}

// The exported chain run by the real sox and ffmpeg gives what Korvel's own export gives, on
// stereo and mono input; a set-up a target cannot express is refused with the reason and exit
// status 7.
TEST_F(KorvelConvert, ExportedChainsRunBySoxAndFfmpegSoundLikeOurExport) {
    const std::string apo = Path("eq.txt");
    std::ofstream(apo) << "Preamp: -3.4 dB\n"
                          "Filter 1: ON LSC Fc 105 Hz Gain 6.5 dB Q 0.70\n"
                          "Filter 2: ON PK Fc 1210 Hz Gain 4.1 dB Q 1.90\n"
                          "Filter 3: ON LP Fc 9000 Hz\n"
                          "Filter 4: ON HP Fc 40 Hz Q 0.9\n";
    // Parallel copies of different poles, a (L+R)/2 band and the series stage.
    const std::string parallel = Path("parallel.INI");
    std::ofstream(parallel) << "[GAIN]\ngain_adj=-2\n"
                               "[EQ1]\ndB=6\ngain=0\nfrequecny=300\nq=0.707\nftype=1\n"
                               "[EQ2]\ndB=-4\ngain=0\nfrequecny=8000\nq=0.707\nftype=2\n"
                               "[EQ3]\ndB=3\ngain=0\nfrequecny=1500\nq=2\nftype=8\n"
                               "[EQ4]\ndB=1\ngain=5\nfrequecny=3000\nq=1.5\nftype=5\n";
    // Test flow: bands 1, 4, 5 and 8 with a mix after each later group, one of them negative.
    const std::string testFlow = Path("testflow.INI");
    std::ofstream(testFlow) << "[GAIN]\ngain_adj=-3\n[TESTFLOW]\nCHECKED=1\nMIX1=0.5\nMIX2=-0.25\n"
                               "[EQ1]\ndB=6\ngain=0\nfrequecny=300\nq=0.707\nftype=1\n"
                               "[EQ4]\ndB=3\ngain=0\nfrequecny=1500\nq=2\nftype=5\n"
                               "[EQ5]\ndB=1\ngain=4\nfrequecny=5000\nq=1\nftype=5\n"
                               "[EQ8]\ndB=-4\ngain=0\nfrequecny=8000\nq=0.707\nftype=2\n";
    const std::string stereo = Wav("music.wav", TestMusic(2.0));
    // A mono file's (L+R)/2 band takes the sample itself.
    const std::string mono = Wav("mono.wav", TestMusic(2.0, 2500, 1), 44100, 1);
    // Each set-up is converted here first; that output is the reference for the other programs.
    // The parallel one runs on stereo and on mono because its (L+R)/2 band treats the two
    // differently.
    struct Case {
        std::string setUp; // options giving the set-up
        std::string in;
        std::string soxRefusal; // empty when sox and APO express the set-up
    } cases[] = {
        {"--ini " + ini + " --import " + apo, stereo, ""},
        {"--ini " + parallel, stereo,
         "cannot export to sox: the parallel stage adds 3 filtered copies of different poles"},
        {"--ini " + parallel, mono,
         "cannot export to sox: the parallel stage adds 3 filtered copies of different poles"},
        {"--ini " + testFlow, stereo,
         "cannot export to sox: MIX1 adds the signal through bands 4 to 6 to the signal before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setUp + " " + c.in);
        const std::string& in = c.in;
        const Outcome ours = Convert(c.setUp + " --force " + in + " " + Path("ours.wav"));
        ASSERT_EQ(ours.status, 0) << ours.err;
        const auto reference = Samples(test::CaptureData(Path("ours.wav")));

        const std::string ffmpegGraph =
            Stdout(kProgram + " " + c.setUp + " --export ffmpeg 2>/dev/null");
        // Also makes the cut by one character below valid, which an empty string would not allow.
        ASSERT_FALSE(ffmpegGraph.empty());
        // The export ends in a line break, which is taken off so that the filter graph stands
        // alone between the quotes.
        const std::string ffmpegArgs = "-i " + in + " -af \"" +
                                       ffmpegGraph.substr(0, ffmpegGraph.size() - 1) +
                                       "\" -c:a pcm_s16le " + Path("ffmpeg.wav");
        ASSERT_EQ(Ffmpeg(ffmpegArgs), 0) << ffmpegArgs;
        const auto theirs = Samples(test::CaptureData(Path("ffmpeg.wav")));
        // Checked apart from the ratio, which covers only the part both outputs have and would not
        // notice a missing end.
        EXPECT_EQ(theirs.size(), reference.size()) << "as many channels and frames";
        EXPECT_GE(AlignedSnrDb(reference, theirs), 60.0);

        // The run for the status alone: the exported text is thrown away and the messages land in
        // sox.err.
        const Outcome sox = Convert(c.setUp + " --export sox >/dev/null");
        if (!c.soxRefusal.empty()) {
            EXPECT_EQ(sox.status, 7);
            EXPECT_NE(sox.err.find(c.soxRefusal), std::string::npos) << sox.err;
            EXPECT_EQ(Convert(c.setUp + " --export apo >/dev/null").status, 7);
            // With the export refused there are no effects for sox to run.
            continue;
        }
        const std::string effects = Stdout(kProgram + " " + c.setUp + " --export sox 2>/dev/null");
        ASSERT_EQ(
            std::system(("sox -D " + in + " -b 16 " + Path("sox.wav") + " " + effects).c_str()), 0)
            << effects;
        EXPECT_GE(AlignedSnrDb(reference, Samples(test::CaptureData(Path("sox.wav")))), 60.0);
        const std::string text = Stdout(kProgram + " " + c.setUp + " --export apo 2>/dev/null");
        // The volume of -4 dB as the chain holds it, in single precision.
        EXPECT_NE(text.find("Preamp: -3.99999"), std::string::npos) << text;
        EXPECT_NE(text.find("Filter 4: ON IIR Order 2 Coefficients "), std::string::npos)
            << "LP's two copies share their poles and become one section: " << text;
    }
}

// A boost that clips is counted and fails with --fail-on-clip; --auto-volume then leaves no
// clipped sample, and the volume it picks is the largest that does.
TEST_F(KorvelConvert, AutoVolumeTurnsAClippingExportIntoOneWithoutClips) {
    std::ofstream(ini) << "[EQ1]\ndB=1\ngain=7\nfrequecny=120\nq=0.707\nftype=4\n"
                          "[EQ2]\ndB=1\ngain=5\nfrequecny=3000\nq=2\nftype=5\n";
    // The music itself stays below 23,400, less than 3 dB under full scale, so boosts of 7 and 5
    // dB have something to clip.
    const std::string in = Wav("loud.wav", TestMusic(1.5, 9000));
    const Outcome clipping =
        Convert("--ini " + ini + " --fail-on-clip " + in + " " + Path("clipped.wav"));
    // Status 6 says that samples were clipped, which is a result and not a broken conversion: the
    // file is complete.
    EXPECT_EQ(clipping.status, 6) << clipping.err;
    EXPECT_NE(LastLine(clipping.err).find("clipped "), std::string::npos) << clipping.err;
    EXPECT_TRUE(fs::exists(Path("clipped.wav"))) << "the output is written all the same";

    // -v because the chosen volume and the chain's peak are read from the log.
    const Outcome fixed = Convert("-v --ini " + ini + " --auto-volume --fail-on-clip " + in + " " +
                                  Path("fixed.wav"));
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_NE(fixed.err.find("clipped 0 samples"), std::string::npos) << fixed.err;
    const size_t at = fixed.err.find("auto volume: chain peak +");
    ASSERT_NE(at, std::string::npos) << fixed.err;
    // Searches from the start of the auto volume line and steps over the 9 characters of ", volume
    // "; stoi then takes the sign and digits and stops at whatever follows.
    const int volume = std::stoi(fixed.err.substr(fixed.err.find(", volume ", at) + 9));
    EXPECT_LT(volume, 0);
    for (const int16_t v : Samples(test::CaptureData(Path("fixed.wav")))) {
        // The two extreme values count as clipped even if a sample reached them exactly, so the
        // volume has to leave at least one step of room.
        ASSERT_TRUE(v > -32768 && v < 32767) << "a sample at the clip";
    }
}

// --import FILE --preset N stores the imported set-up as preset N, which then converts as the
// import does; a file with bad lines names them and changes nothing.
TEST_F(KorvelConvert, ImportIntoAPresetOrNothingOnBadLines) {
    const std::string apo = Path("ParametricEQ.txt");
    std::ofstream(apo) << "Preamp: -5.5 dB\n"
                          "Filter 1: ON PK Fc 60 Hz Gain 4 dB Q 0.9\n"
                          "Filter 2: ON HSC Fc 8000 Hz Gain -3 dB Q 0.7\n";
    // No input or output is named: with --import and --preset the run only stores.
    const Outcome stored = Convert("-v --ini " + ini + " --import " + apo + " --preset 3");
    ASSERT_EQ(stored.status, 0) << stored.err;
    EXPECT_NE(stored.err.find("import: 2 filters on 2 bands, within 0.00"), std::string::npos)
        << stored.err;
    const IniFile settings(ini);
    // The stored volume is a whole number of dB, and -5.5 becomes -6: rounding towards quieter
    // does not add clipping.
    EXPECT_EQ(settings.ReadInteger("preset3", "GAIN_gain_adj", 0), -6);
    EXPECT_EQ(settings.ReadInteger("preset3", "EQ1_ftype", 0), 5);
    // The imported file's name without its folder becomes the preset's memo.
    EXPECT_EQ(settings.ReadString("preset3", "MEMO", ""), "ParametricEQ.txt");

    const std::string in = Wav("in.wav", TestMusic(0.5));
    ASSERT_EQ(Convert("--ini " + ini + " --preset 3 " + in + " " + Path("preset.wav")).status, 0);
    ASSERT_EQ(
        Convert("--ini " + ini + " --import " + apo + " " + in + " " + Path("import.wav")).status,
        0);
    // One conversion reads the stored preset and the other the text itself, so nothing may be lost
    // on the way through the settings file.
    EXPECT_EQ(test::CaptureData(Path("preset.wav")), test::CaptureData(Path("import.wav")));

    const auto before = test::ReadFile(ini);
    std::ofstream(apo) << "Filter 1: ON PK Fc 60 Hz Gain 4 dB Q 0.9\n"
                          "Filter 2: ON XYZ Fc 8000 Hz\n"
                          "Filter 3: ON PK Fc 9k Hz Gain -3 dB Q 0.7\n";
    const Outcome bad = Convert("--ini " + ini + " --import " + apo + " --preset 4");
    EXPECT_EQ(bad.status, 3);
    EXPECT_NE(bad.err.find(": line 2: filter type XYZ is not supported"), std::string::npos)
        << bad.err;
    EXPECT_NE(bad.err.find(": line 3: Fc '9k' is not a number"), std::string::npos) << bad.err;
    EXPECT_EQ(test::ReadFile(ini), before) << "nothing half-applied";
    // The same file in a conversion: refused with the status for settings, before an output is
    // made.
    EXPECT_EQ(Convert("--ini " + ini + " --import " + apo + " " + in + " " + Path("no.wav")).status,
              3);
    EXPECT_FALSE(fs::exists(Path("no.wav")));
}

// What cannot be a set-up file is refused by name at once, the settings left as they were: a
// folder, a FIFO no one writes to, a device that never ends, a file past 1 MiB.
TEST_F(KorvelConvert, ImportOfWhatIsNoSetUpFileIsRefused) {
    fs::create_directories(Path("folder"));
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    // 1,048,577 bytes, one more than the limit, so an off-by-one in the check would show.
    std::ofstream(Path("big.txt")) << std::string((1 << 20) + 1, '\n');
    const auto before = test::ReadFile(ini);
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {Path("folder"), "cannot read " + Path("folder") + ": not a regular file"},
        {Path("fifo"), "cannot read " + Path("fifo") + ": not a regular file"},
        {"/dev/zero", "cannot read /dev/zero: not a regular file"},
        {Path("big.txt"), Path("big.txt") + " is too large for a set-up"},
        {Path("missing.txt"), "cannot read " + Path("missing.txt")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // If the converter did wait on the pipe or read the device for ever, timeout would end it
        // after 20 s with its own status 124, and the test would fail instead of hanging.
        const Outcome r =
            Convert("--ini " + ini + " --import " + c.file + " --preset 2", "timeout 20 ");
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(test::ReadFile(ini), before);
    }
}

// Sixteen stores into presets 1 to 5 of one settings file at once: each save rereads the file
// under its lock, so every preset ends with the whole set-up of one of its writers and none
// of the stores that reported success is lost to another preset's.
TEST_F(KorvelConvert, ConcurrentPresetStoresLoseNothing) {
    // Writer i stores into preset i % 5 + 1 with a volume of -(i + 1) dB and a filter at 100 + 10i
    // Hz. Writer 7, for one, goes to preset 3 with -8 dB and 170 Hz, so every stored field tells
    // who wrote it.
    std::string commands;
    for (int i = 0; i < 16; ++i) {
        const std::string apo = Path("w" + std::to_string(i) + ".txt");
        std::ofstream(apo) << "Preamp: -" << i + 1 << " dB\nFilter 1: ON PK Fc " << 100 + 10 * i
                           << " Hz Gain 3 dB Q 1\n";
        // Each writer runs in the background and leaves its status in a file, since the final wait
        // does not report those of the single jobs.
        commands += "(" + kProgram + " --ini " + ini + " --import " + apo + " --preset " +
                    std::to_string(i % 5 + 1) + " 2>/dev/null; echo $? >" + apo + ".status) & ";
    }
    ASSERT_EQ(std::system((commands + "wait").c_str()), 0);
    for (int i = 0; i < 16; ++i) {
        std::ifstream status(Path("w" + std::to_string(i) + ".txt.status"));
        // Stays -1 when the status file is missing or empty, so a writer that did not finish
        // counts as failed.
        int code = -1;
        status >> code;
        EXPECT_EQ(code, 0) << "writer " << i << " did not store";
    }
    const IniFile settings(ini);
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(n);
        const std::string section = "preset" + std::to_string(n);
        const std::string memo = settings.ReadString(section, "MEMO", "");
        ASSERT_TRUE(memo.starts_with("w") && memo.ends_with(".txt")) << memo;
        // The memo is the file's name: for "w7.txt" stoi starts at the 7 and stops at the dot.
        const int i = std::stoi(memo.substr(1));
        EXPECT_EQ(i % 5 + 1, n) << "a writer of another preset";
        // The writer is taken from the memo, and volume and frequency must be that writer's too; a
        // preset mixed from two writers fails here. Neighbours are 10 Hz apart, so the tolerance
        // of 0.5 cannot confuse them.
        EXPECT_EQ(settings.ReadInteger(section, "GAIN_gain_adj", 0), -(i + 1));
        EXPECT_NEAR(settings.ReadFloat(section, "EQ1_frequecny", 0), 100.0 + 10 * i, 0.5);
    }
}

} // namespace
} // namespace korvel
