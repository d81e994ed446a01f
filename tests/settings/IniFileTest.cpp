/*
 * Exercises IniFile on real files in a throwaway folder, then the functions that choose where the
 * settings file lives. The usual path puts raw bytes on disk, builds an IniFile over them, and
 * compares typed reads or the exact bytes a write left. A save takes a lock file, rereads the
 * settings file, applies its pending writes and replaces the file by a rename; later tests hold
 * the lock, lower a limit or plant leftovers to check single steps of that. Tests that change
 * process-wide state, such as the umask or the file-size limit, restore it before they check the
 * result.
 */
#include "settings/IniFile.h"

#include "support/TempDir.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace korvel {
namespace {

// GoogleTest builds a new fixture object for each test, so a test starts with its own folder and
// no settings file. The helpers touch the bytes without going through IniFile, so a matching
// mistake in its reader and writer cannot hide itself.
class IniFileTest : public ::testing::Test {
protected:
    // The temporary stream is destroyed at the end of the statement, which flushes and closes it,
    // so the content is on disk when this returns. Opening truncates: a second call replaces the
    // former content.
    void WriteFile(const std::string& content) const {
        std::ofstream(path_, std::ios::binary) << content;
    }

    // Stream-buffer iterators take raw characters, so blanks and carriage returns survive for
    // exact comparison. A file that cannot be opened gives an empty string.
    std::string FileContent() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Must stay declared before the two paths: members are initialised in declaration order, and
    // both paths derive from this folder.
    const test::TempDir temp_;
    const std::filesystem::path dir_ = temp_.path();
    const std::filesystem::path path_ = dir_ / "korvel.INI";
};

// One text as seen by three readers. No text in the table stands for -7 or -7.5, so those results
// mean that the text was refused and the default returned.
struct ReadCase {
    const char* value; // text after "v=" in the file
    int integer;       // ReadInteger with default -7
    double real;       // ReadFloat with default -7.5
    bool switchOn;     // ReadBool with default true
};

TEST_F(IniFileTest, ReadsValuesAsTheSettingsTypesDo) {
    // The readers judge a text separately. 2147483648 is one above the int range, so the integer
    // falls back to -7 while the float still reads. 0x1F is 31 as an integer but no float;
    // 0xFFFFFFFF fills 32 bits and reads as -1, while nine hex digits do not fit. A switch is on
    // for 1, off for other integers, and keeps its default for text that is no integer.
    const ReadCase cases[] = {
        {"12", 12, 12.0, false},
        {"-12", -12, -12.0, false},
        {"+5", 5, 5.0, false},
        {"1", 1, 1.0, true},
        {"0", 0, 0.0, false},
        {"2", 2, 2.0, false},
        {"  7  ", 7, 7.0, false},
        {"0x1F", 31, -7.5, false},
        {"0XfF", 255, -7.5, false},
        {"0xFFFFFFFF", -1, -7.5, false},
        {"0x", -7, -7.5, true},
        {"0x123456789", -7, -7.5, true},
        {"2147483647", 2147483647, 2147483647.0, false},
        {"-2147483648", -2147483647 - 1, -2147483648.0, false},
        {"2147483648", -7, 2147483648.0, true},
        {"", -7, -7.5, true},
        {"abc", -7, -7.5, true},
        {"12abc", -7, -7.5, true},
        {"1.5", -7, 1.5, true},
        {"0.707000017166138", -7, 0.707000017166138, true},
        {".5", -7, 0.5, true},
        {"5.", -7, 5.0, true},
        {"-1e3", -7, -1000.0, true},
        {"1E-2", -7, 0.01, true},
        {"1,5", -7, -7.5, true},
        {"1e", -7, -7.5, true},
        {"1e999", -7, -7.5, true},
        {"inf", -7, -7.5, true},
        {"nan", -7, -7.5, true},
        {".", -7, -7.5, true},
        {"- 1", -7, -7.5, true},
    };
    std::string content = "[S]\n";
    // Keys are numbered by table position, so one file carries the whole table: the first line
    // becomes v0=12.
    for (size_t i = 0; i < std::size(cases); ++i) {
        content += "v" + std::to_string(i) + "=" + cases[i].value + "\n";
    }
    WriteFile(content);
    const IniFile ini(path_);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string key = "v" + std::to_string(i);
        SCOPED_TRACE(std::string("value \"") + cases[i].value + "\"");
        EXPECT_EQ(ini.ReadInteger("S", key, -7), cases[i].integer);
        EXPECT_DOUBLE_EQ(ini.ReadFloat("S", key, -7.5), cases[i].real);
        EXPECT_EQ(ini.ReadBool("S", key, true), cases[i].switchOn);
    }
    // v6 is the case with blanks on both sides of the 7: they are dropped for strings too, not
    // only for numbers.
    EXPECT_EQ(ini.ReadString("S", "v6", "d"), "7");
}

TEST_F(IniFileTest, AbsentKeysAndSectionsGiveTheDefaults) {
    WriteFile("[TESTFLOW]\nCHECKED=1\n[OTHER]\nLOWSHELFQ=0\n");
    const IniFile ini(path_);
    // LOWSHELFQ=0 stands only under [OTHER]; a lookup that ignored sections would find it and
    // answer false instead of the default.
    EXPECT_TRUE(ini.ReadBool("TESTFLOW", "LOWSHELFQ", true)) << "key of another section";
    EXPECT_FALSE(ini.ReadBool("TESTFLOW", "SCALEUP", false));
    EXPECT_EQ(ini.ReadString("URL", "adress1", "http://a:8000/"), "http://a:8000/");
    EXPECT_EQ(ini.ReadInteger("GAIN", "gain_adj", 3), 3);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("EQ1", "q", 0.707), 0.707);
    EXPECT_TRUE(ini.SectionExists("other"));
    EXPECT_FALSE(ini.SectionExists("preset1"));
    EXPECT_TRUE(ini.ValueExists("testflow", "checked"));
    EXPECT_FALSE(ini.ValueExists("OTHER", "CHECKED"));
}

TEST_F(IniFileTest, NamesMatchWithoutRegardToCase) {
    WriteFile("[Xmode]\nInput_Format = WMA\n[eq1]\nFREQUECNY=250\n");
    IniFile ini(path_);
    EXPECT_EQ(ini.ReadString("XMODE", "input_format", "wav"), "WMA");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("EQ1", "frequecny", 1000), 250.0);

    // The names differ in case from those in the file. The write has to find the existing line by
    // the same rule as a read, or it would append a second key.
    ASSERT_TRUE(ini.WriteString("XMODE", "INPUT_FORMAT", "mp3"));
    ASSERT_TRUE(ini.WriteInteger("Eq1", "Frequecny", 500));
    // The file's own spelling of the key stays, not the caller's, and the blanks around the equals
    // sign go because the line is rebuilt as name=value.
    EXPECT_EQ(FileContent(), "[Xmode]\nInput_Format=mp3\n[eq1]\nFREQUECNY=500\n");
}

TEST_F(IniFileTest, WritesReplaceOnlyTheirLinesAndKeepTheRestInOrder) {
    const std::string original = "; written by hand\r\n"
                                 "[GAIN]\r\n"
                                 "gain_adj=0\r\n"
                                 "foreign=keep me\r\n"
                                 "\r\n"
                                 "[preset1]\r\n"
                                 "MEMO=bass\r\n"
                                 "EQ1_q=0.5\r\n"
                                 "\r\n"
                                 "[output]\r\n"
                                 "device=alsa:default\r\n";
    WriteFile(original);
    {
        // The writes hit the distinct placements: an existing key, a new key in a section followed
        // by others, a new section, and a new key in the section that was last until then.
        IniFile ini(path_);
        ASSERT_TRUE(ini.WriteInteger("GAIN", "gain_adj", -6));
        ASSERT_TRUE(ini.WriteFloat("GAIN", "volume", 0.5));
        ASSERT_TRUE(ini.WriteBool("TESTFLOW", "HPFBOOST", true));
        ASSERT_TRUE(ini.WriteFloat("TESTFLOW", "MIX1", double(0.707f)));
        ASSERT_TRUE(ini.WriteString("output", "folder", "/home/u/Music"));
    }
    // New lines take the CR LF breaks of the file. volume goes after the last key of [GAIN], ahead
    // of the blank line that parts it from [preset1]. folder lands in [output] although [TESTFLOW]
    // was appended before it was written.
    EXPECT_EQ(FileContent(), "; written by hand\r\n"
                             "[GAIN]\r\n"
                             "gain_adj=-6\r\n"
                             "foreign=keep me\r\n"
                             "volume=0.5\r\n"
                             "\r\n"
                             "[preset1]\r\n"
                             "MEMO=bass\r\n"
                             "EQ1_q=0.5\r\n"
                             "\r\n"
                             "[output]\r\n"
                             "device=alsa:default\r\n"
                             "folder=/home/u/Music\r\n"
                             "\r\n"
                             "[TESTFLOW]\r\n"
                             "HPFBOOST=1\r\n"
                             "MIX1=0.707000017166138\r\n");

    // A separate object has nothing in memory from the writes, so these answers come from the
    // disk.
    const IniFile reread(path_);
    EXPECT_EQ(reread.ReadInteger("GAIN", "gain_adj", 0), -6);
    EXPECT_EQ(reread.ReadString("GAIN", "foreign", ""), "keep me");
    EXPECT_EQ(reread.ReadString("preset1", "MEMO", ""), "bass");
    EXPECT_EQ(reread.ReadString("OUTPUT", "device", ""), "alsa:default");
    EXPECT_TRUE(reread.ReadBool("TESTFLOW", "HPFBOOST", false));
    // Nine significant digits are enough to identify a float, so fifteen give back exactly 0.707f
    // once the double is narrowed again.
    EXPECT_EQ(float(reread.ReadFloat("TESTFLOW", "MIX1", 0)), 0.707f);
}

TEST_F(IniFileTest, FloatsAreWrittenInGeneralFormWithFifteenDigits) {
    EXPECT_EQ(IniFile::FormatFloat(1000.0), "1000");
    // Widening 0.707f to double exposes its rounding error, which fifteen digits are enough to
    // show. Trailing zeros are dropped, which is why 1000.0 is plain 1000.
    EXPECT_EQ(IniFile::FormatFloat(double(0.707f)), "0.707000017166138");
    EXPECT_EQ(IniFile::FormatFloat(0.0), "0");
    EXPECT_EQ(IniFile::FormatFloat(-2.5), "-2.5");
    EXPECT_EQ(IniFile::FormatFloat(1.0 / 3.0), "0.333333333333333");
    EXPECT_EQ(IniFile::FormatFloat(double(1000.1f)), "1000.09997558594");
}

// Fifteen digits would round the largest doubles up past the range ("1.79769313486232e+308"),
// and such a value would read back as the default: every finite value written reads back as
// the text that was stored.
TEST_F(IniFileTest, EveryFiniteFloatWrittenReadsBack) {
    const double largest = std::numeric_limits<double>::max();
    // The first four lie at or next to the edge of the range, where rounding up overflows. The
    // others cover the smallest subnormal, a tiny negative number and an everyday value.
    const double values[] = {largest,
                             -largest,
                             std::nextafter(largest, 0.0),
                             1.797693134862315e308,
                             std::numeric_limits<double>::denorm_min(),
                             -1e-300,
                             123.456};
    IniFile ini(path_);
    for (size_t i = 0; i < std::size(values); ++i) {
        ini.WriteFloat("F", "v" + std::to_string(i), values[i]);
    }
    const IniFile again(path_);
    for (size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(values[i]);
        // The default 0.77 is none of the stored values, so a text refused on reading cannot pass
        // for a success.
        const double read = again.ReadFloat("F", "v" + std::to_string(i), 0.77);
        // The texts are compared, not the doubles: a double can need seventeen digits, so the
        // value read back may differ from the original in its last bits.
        EXPECT_EQ(IniFile::FormatFloat(read), IniFile::FormatFloat(values[i]));
        EXPECT_EQ(read < 0, values[i] < 0);
    }
    // The digits after the fifteenth are cut here instead of rounded, ending in 231 and not 232,
    // which keeps the text inside the range of a double.
    EXPECT_EQ(IniFile::FormatFloat(largest), "1.79769313486231e+308");
}

// The names of what lies beside a settings file, but for the file itself.
std::vector<std::string> Beside(const std::filesystem::path& file) {
    // Directory iteration has no set order, so callers compare the result with a list of one name,
    // where order cannot matter.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        if (entry.path().filename() != file.filename()) {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndIsCreatedByTheFirstWrite) {
    // Neither folder above the file exists yet, so the first write has to create both levels.
    // Building the object and reading from it create nothing.
    const std::filesystem::path nested = dir_ / "config" / "korvel" / "korvel.INI";
    IniFile ini(nested);
    EXPECT_FALSE(std::filesystem::exists(nested));
    EXPECT_EQ(ini.ReadString("URL", "adress1", "none"), "none");
    EXPECT_FALSE(ini.SectionExists("URL"));

    ASSERT_TRUE(ini.WriteString("URL", "adress1", "http://radio.example:8000/"));
    ASSERT_TRUE(ini.WriteInteger("GAIN", "gain_adj", 4));
    std::ifstream in(nested, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(content, "[URL]\nadress1=http://radio.example:8000/\n\n[GAIN]\ngain_adj=4\n");
    // The lock file stays after a save. Only the temporary file that carried the new content has
    // to be gone.
    EXPECT_EQ(Beside(nested), std::vector<std::string>{"korvel.INI.lock"})
        << "no temporary file is left beside it";
}

TEST_F(IniFileTest, AFailedWriteReportsFalseAndKeepsTheValueInMemory) {
    // A directory cannot be read as a settings file, nor can a regular file be renamed over it, so
    // the save must fail whatever rights the test runs with.
    std::filesystem::create_directories(path_); // a folder where the file should be
    IniFile ini(path_);
    EXPECT_FALSE(ini.WriteInteger("GAIN", "gain_adj", 2));
    EXPECT_EQ(ini.ReadInteger("GAIN", "gain_adj", 0), 2);
}

// A write that runs out of room (here the file-size limit) fails before the rename.
TEST_F(IniFileTest, AFailedWriteKeepsTheOldFileWhole) {
    const std::string old = "[GAIN]\ngain_adj=1\n";
    WriteFile(old);
    IniFile ini(path_);
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Passing the size limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write call fail with an error instead, so this has to come before the limit is lowered.
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes. The hard limit stays where it was, so the old value can be set
    // again without privileges.
    rlimit small = previous;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The 200-character value alone exceeds the 64 bytes allowed. The result is kept and checked
    // after the limit is back, because the limit covers the whole process, including any report
    // the test itself writes to a file.
    const bool written = ini.WriteString("URL", "adress1", std::string(200, 'h'));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousSignal);

    EXPECT_FALSE(written);
    EXPECT_EQ(FileContent(), old);
    // The half-written temporary file was removed after the failure; the lock file is what
    // remains.
    EXPECT_EQ(Beside(path_), std::vector<std::string>{path_.filename().string() + ".lock"});
    EXPECT_TRUE(ini.WriteInteger("GAIN", "gain_adj", 3)) << "the next save has room again";
    // The URL write that failed was still pending and reached the disk together with the gain.
    EXPECT_EQ(IniFile(path_).ReadString("URL", "adress1", ""), std::string(200, 'h'));
}

TEST_F(IniFileTest, AReplacedFileKeepsItsModeAndItsLink) {
    const std::filesystem::path real = dir_ / "dotfiles" / "korvel.INI";
    std::filesystem::create_directories(real.parent_path());
    std::ofstream(real) << "[GAIN]\ngain_adj=1\n";
    // Under the common umask 022 a new file would get 0644, so finding 0640 afterwards shows that
    // the mode was carried over to the replacement.
    std::filesystem::permissions(real, std::filesystem::perms(0640));
    std::filesystem::create_symlink(real, path_);

    IniFile ini(path_);
    ASSERT_TRUE(ini.WriteInteger("GAIN", "gain_adj", 2));
    EXPECT_TRUE(std::filesystem::is_symlink(path_));
    EXPECT_EQ(IniFile(real).ReadInteger("GAIN", "gain_adj", 0), 2);
    EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms(0640));

    // A new file gets 0666 filtered by the umask.
    const mode_t previous = ::umask(027);
    // 0666 without the bits of 027 is 0640. The umask belongs to the process, so it is restored
    // before the ASSERT, which would leave the function on failure.
    const bool created = IniFile(dir_ / "new.INI").WriteInteger("GAIN", "gain_adj", 1);
    ::umask(previous);
    ASSERT_TRUE(created);
    EXPECT_EQ(std::filesystem::status(dir_ / "new.INI").permissions(),
              std::filesystem::perms(0640));
}

// A link to a file not made yet (a fresh dotfiles folder) gets its target made, relative
// links resolved from the link's folder; the link stays a link.
TEST_F(IniFileTest, ADanglingLinkGetsItsTargetMade) {
    std::filesystem::create_directories(dir_ / "dotfiles");
    // The target is relative. Resolved from the working directory of the test instead of the
    // link's folder, it would name a different place.
    std::filesystem::create_symlink("dotfiles/korvel.INI", path_);
    IniFile ini(path_);
    ASSERT_TRUE(ini.WriteInteger("GAIN", "gain_adj", 4));
    EXPECT_TRUE(std::filesystem::is_symlink(path_));
    EXPECT_EQ(IniFile(dir_ / "dotfiles" / "korvel.INI").ReadInteger("GAIN", "gain_adj", 0), 4);
}

// What a save cut off by kill -9 left beside the file goes at the next save once it is a
// minute old; a younger one may be another save under way and stays.
TEST_F(IniFileTest, LeftoversOfACutOffSaveAreRemovedOnceStale) {
    const std::filesystem::path name = path_.filename();
    // Leftovers are recognised by the settings file's name followed by .tmp- and a suffix; the age
    // then decides.
    const std::filesystem::path stale = dir_ / (name.string() + ".tmp-Ab12Cd");
    const std::filesystem::path fresh = dir_ / (name.string() + ".tmp-Ef34Gh");
    const std::filesystem::path other = dir_ / (name.string() + ".backup");
    for (const auto& p : {stale, fresh, other}) {
        std::ofstream(p) << "[GAIN]\n";
    }
    std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() -
                                                std::chrono::minutes(2));
    // Made as old as the stale file, so that only its name can be what saves it.
    std::filesystem::last_write_time(other, std::filesystem::file_time_type::clock::now() -
                                                std::chrono::minutes(2));
    ASSERT_TRUE(IniFile(path_).WriteInteger("GAIN", "gain_adj", 1));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_TRUE(std::filesystem::exists(other)) << "not a name a save makes";
}

// Two holders of one file (a window, korvel-convert): each save rereads the file and makes only
// its own writes over it, so neither loses the keys the other stored since it read the file.
TEST_F(IniFileTest, ASaveKeepsWhatAnotherWriterStoredSinceTheFileWasRead) {
    WriteFile("[GAIN]\ngain_adj=0\n");
    // Both objects read gain_adj=0 here, before either writes, so each later save starts from
    // memory that the other has made outdated.
    IniFile window(path_);
    IniFile convert(path_);
    ASSERT_TRUE(convert.WriteString("preset2", "MEMO", "w1.txt"));
    ASSERT_TRUE(window.WriteInteger("GAIN", "gain_adj", -4));
    ASSERT_TRUE(convert.WriteInteger("preset2", "GAIN_gain_adj", -1));
    EXPECT_EQ(FileContent(), "[GAIN]\ngain_adj=-4\n\n[preset2]\nMEMO=w1.txt\nGAIN_gain_adj=-1\n");
    EXPECT_EQ(convert.ReadInteger("GAIN", "gain_adj", 0), -4) << "the reread is kept in memory";
}

// A save waits for the holder of the lock; one that cannot have it within 5 s reports that it
// could not store, and its write goes to the file with the next save.
TEST_F(IniFileTest, ASaveWaitsForTheLockAndGivesUpAfterFiveSeconds) {
    WriteFile("[GAIN]\ngain_adj=0\n");
    const std::string lockPath = path_.string() + ".lock";
    // A flock lock belongs to the open file description, so the lock taken through this descriptor
    // conflicts with another open of the same file even inside one process.
    const int holder = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    std::string whileHeld;
    // Reads the file just before unlocking, so whileHeld shows whether the waiting save wrote too
    // early. The join below must come before whileHeld is read, as it orders the two threads.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        whileHeld = FileContent();
        ::flock(holder, LOCK_UN);
    });
    IniFile ini(path_);
    EXPECT_TRUE(ini.WriteInteger("GAIN", "gain_adj", 1));
    release.join();
    EXPECT_EQ(whileHeld, "[GAIN]\ngain_adj=0\n") << "written while another held the lock";
    EXPECT_EQ(FileContent(), "[GAIN]\ngain_adj=1\n");

    // Nobody releases the lock this time, so the write below returns false only after the full
    // wait, and this test takes at least five seconds.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    EXPECT_FALSE(ini.WriteInteger("GAIN", "gain_adj", 2));
    EXPECT_EQ(FileContent(), "[GAIN]\ngain_adj=1\n");
    ::close(holder);
    // Closing the descriptor freed the lock. This save also carries the gain of 2 that could not
    // be stored, so both keys appear.
    ASSERT_TRUE(ini.WriteString("URL", "adress1", "x"));
    EXPECT_EQ(FileContent(), "[GAIN]\ngain_adj=2\n\n[URL]\nadress1=x\n");
}

// One save of many keys replaces the file once, when it ends; ended by an error, it still
// writes the keys before the error.
TEST_F(IniFileTest, ABatchWritesTheFileWhenItEnds) {
    WriteFile("[A]\nx=0\n");
    IniFile ini(path_);
    {
        IniFile::Batch batch(ini);
        // Inside a batch a write returns true although the file is unchanged; whether the keys
        // were stored is known from Commit.
        EXPECT_TRUE(ini.WriteInteger("A", "x", 1));
        EXPECT_TRUE(ini.WriteInteger("B", "y", 2));
        EXPECT_EQ(FileContent(), "[A]\nx=0\n") << "nothing on disk before the end";
        EXPECT_TRUE(batch.Commit());
        EXPECT_EQ(FileContent(), "[A]\nx=1\n\n[B]\ny=2\n");
    }
    try {
        // No Commit is called here. The throw destroys the batch before the handler runs, and that
        // destruction writes the key set so far.
        IniFile::Batch batch(ini);
        ini.WriteInteger("A", "x", 5);
        throw std::runtime_error("a box that does not convert");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(IniFile(path_).ReadInteger("A", "x", 0), 5);
}

// A stray carriage return (a line ending CR CR LF, from an editor that converted twice) is a
// blank: the value reads the same before and after a save rewrites the line breaks.
TEST_F(IniFileTest, AStrayCarriageReturnIsABlank) {
    // Mixes LF, CR CR LF, CR LF and CR CR CR LF endings, on section lines as well as on values.
    WriteFile("[AUDIO]\ndevice=null\n[GAIN]\r\r\ngain_adj=-3\r\r\n[EQ1]\r\ndB=4\r\r\r\n");
    IniFile ini(path_);
    EXPECT_EQ(ini.ReadInteger("GAIN", "gain_adj", 0), -3);
    EXPECT_EQ(ini.ReadInteger("EQ1", "dB", 0), 4);
    // Writes an unrelated key just to make the file be rewritten, so the second round of reads
    // sees the old lines after a save.
    ASSERT_TRUE(ini.WriteString("NEW", "key", "value"));
    const IniFile again(path_);
    EXPECT_EQ(again.ReadInteger("GAIN", "gain_adj", 0), -3);
    EXPECT_EQ(again.ReadInteger("EQ1", "dB", 0), 4);
    EXPECT_EQ(again.ReadString("NEW", "key", ""), "value");
}

TEST_F(IniFileTest, MalformedContentIsReadWithoutHarmAndSurvivesAWrite) {
    // The first [GAIN follows a byte order mark and lacks its closing bracket, so it opens no
    // section. That makes [ GAIN ], with its blanks trimmed, the first section of that name, and
    // its 9 is read instead of the later 1.
    std::string garbage = "\xEF\xBB\xBF[GAIN\nno equals sign here\n=value without key\n"
                          "[]\n[ GAIN ]\n gain_adj = 9 \n\n[GAIN]\ngain_adj=1\n;gain=3\n[BIN]\n";
    // The length is given because a NUL inside the literal would end it early: seven bytes of key,
    // the equals sign and three bytes of value make 11.
    garbage += std::string("bin\0ary=\x01\x02\xff", 11);
    garbage += "\nlast line without break";
    WriteFile(garbage);
    {
        IniFile ini(path_);
        EXPECT_EQ(ini.ReadInteger("gain", "GAIN_ADJ", 0), 9) << "first section of the name wins";
        EXPECT_FALSE(ini.ValueExists("GAIN", "gain"));
        EXPECT_EQ(ini.ReadString("bin", std::string("bin\0ary", 7), ""), "\x01\x02\xff");
        ASSERT_TRUE(ini.WriteInteger("GAIN", "gain_adj", 5));
    }
    std::string expected = garbage;
    // Only the line that was read may change: its 14 characters, blanks included, become
    // gain_adj=5. The gain_adj=1 further down stays, and the unfinished last line gains a break.
    expected.replace(expected.find(" gain_adj = 9 "), 14, "gain_adj=5");
    expected += "\n";
    EXPECT_EQ(FileContent(), expected);

    // Random bytes, including long runs without line breaks.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::string bytes(1 + random() % 5000, '\0');
        for (char& c : bytes) {
            // About one byte in four is a bracket, equals sign, line break or semicolon, so that
            // section and key lines do turn up among the noise.
            c = static_cast<char>(random() % 4 == 0 ? "[]=\n;"[random() % 5] : random());
        }
        WriteFile(bytes);
        IniFile ini(path_);
        // The value is of no interest, as the bytes may happen to hold such a key; the read just
        // has to return. After the write the key must be found, whatever surrounds it.
        ini.ReadInteger("A", "b", 0);
        ASSERT_TRUE(ini.WriteString("A", "b", "c"));
        EXPECT_EQ(IniFile(path_).ReadString("a", "B", ""), "c");
    }
}

TEST(SettingsFilePath, BesideTheProgramWhenWritableAndNotInstalledElseInTheConfigFolder) {
    // The two flags say whether the program's folder is writable and whether the program is
    // installed. Writable and not installed is the one combination that ignores both config and
    // home folders.
    EXPECT_EQ(ChooseSettingsFilePath("/opt/korvel/bin", true, false, "/x/cfg", "/home/u"),
              "/opt/korvel/bin/korvel.INI");
    EXPECT_EQ(ChooseSettingsFilePath("/usr/bin", false, false, "/x/cfg", "/home/u"),
              "/x/cfg/korvel/korvel.INI");
    EXPECT_EQ(ChooseSettingsFilePath("/usr/bin", false, false, nullptr, "/home/u"),
              "/home/u/.config/korvel/korvel.INI");
    EXPECT_EQ(ChooseSettingsFilePath("/usr/bin", false, false, "", "/home/u"),
              "/home/u/.config/korvel/korvel.INI");
    // A relative config folder counts as unset, like null and the empty string, and the choice
    // falls to .config under the home folder.
    EXPECT_EQ(ChooseSettingsFilePath("/usr/bin", false, false, "relative/cfg", "/home/u"),
              "/home/u/.config/korvel/korvel.INI");
    // An installed program keeps its settings in the config folder even where it may write
    // beside itself (run by root).
    EXPECT_EQ(ChooseSettingsFilePath("/usr/bin", true, true, nullptr, "/root"),
              "/root/.config/korvel/korvel.INI");
    EXPECT_EQ(ChooseSettingsFilePath("/usr/bin", true, true, "/x/cfg", "/root"),
              "/x/cfg/korvel/korvel.INI");
    EXPECT_EQ(ChooseSettingsFilePath("/usr/bin", false, true, nullptr, "/home/u"),
              "/home/u/.config/korvel/korvel.INI");

    // This test program's folder is a writable build folder, not an installed one.
    const std::filesystem::path own = SettingsFilePath();
    EXPECT_EQ(own.filename(), "korvel.INI");
    EXPECT_EQ(own.parent_path(), std::filesystem::read_symlink("/proc/self/exe").parent_path());
}

// The installed layout: the programs in PREFIX/bin, the desktop entry in
// PREFIX/share/applications, under any prefix or staging folder.
TEST(SettingsFilePath, AProgramIsInstalledWhereTheInstalledDesktopEntryIsBesideItsFolder) {
    const test::TempDir temp;
    const std::filesystem::path prefix = temp.path() / "stage" / "usr";
    std::filesystem::create_directories(prefix / "bin");
    EXPECT_FALSE(InstalledProgramDir(prefix / "bin")) << "no desktop entry yet";
    std::filesystem::create_directories(prefix / "share" / "applications");
    EXPECT_FALSE(InstalledProgramDir(prefix / "bin")) << "an empty applications folder";
    std::ofstream(prefix / "share" / "applications" / "org.korvel.Korvel.desktop")
        << "[Desktop Entry]\n";
    EXPECT_TRUE(InstalledProgramDir(prefix / "bin"));
    // The share folder lies inside the prefix, not beside it, so the prefix itself does not
    // qualify.
    EXPECT_FALSE(InstalledProgramDir(prefix)) << "not the programs' folder";
    EXPECT_FALSE(InstalledProgramDir({}));
    EXPECT_FALSE(InstalledProgramDir(std::filesystem::read_symlink("/proc/self/exe").parent_path()))
        << "a build folder";
}

} // namespace
} // namespace korvel
