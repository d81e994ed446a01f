/*
 * Keeps an INI file as a list of lines, so that comments, blank lines and unknown text survive a
 * save, and answers reads from the parsed parts. A write changes lines_ at once and is also queued
 * in pending_; Save takes a lock, reads the file afresh, replays the queue over it and swaps the
 * new text in by a rename. Batch puts the save off until the outermost one commits. The last
 * functions choose where the settings file lives.
 */
#include "settings/IniFile.h"

#include "common/FileMode.h"
#include "common/RealText.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace korvel {

namespace {

// A carriage return left over from a doubled line break counts as a blank too.
constexpr std::string_view kBlanks = " \t\r";
// Taken off at load, where it would hide a "[" on the first line, and written back by Replace.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// Letter case is ignored for ASCII only; bytes from 0x80 up must match exactly, so "Ä" and "ä" in
// UTF-8 are different names.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (ca != cb && !(ca < 0x80 && cb < 0x80 && std::tolower(ca) == std::tolower(cb))) {
            return false;
        }
    }
    return true;
}

bool AllOf(std::string_view s, int (*pred)(int)) {
    for (char c : s) {
        if (!pred(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// Takes the whole text or nothing, and leaves out untouched on failure. "0x1F" gives 31 and "-7"
// gives -7, while "3.5", "12 a" and a bare "0x" fail.
bool ParseInteger(std::string_view s, int& out) {
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        const std::string_view digits = s.substr(2);
        if (digits.size() > 8 || !AllOf(digits, isxdigit)) {
            return false;
        }
        uint32_t value = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        out = static_cast<int>(value); // eight digits wrap into the sign, as 32-bit hex does
        return true;
    }
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || !AllOf(s, isdigit)) {
        return false;
    }
    uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (ec != std::errc() || end != s.data() + s.size()) {
        return false;
    }
    // The negative side reaches one further: "-2147483648" is taken, "2147483648" is not.
    const uint64_t limit = negative ? uint64_t(INT_MAX) + 1 : uint64_t(INT_MAX);
    if (magnitude > limit) {
        return false;
    }
    out =
        negative ? static_cast<int>(-static_cast<int64_t>(magnitude)) : static_cast<int>(magnitude);
    return true;
}

// [+-] digits [. digits] [e [+-] digits], or with the digits only after the point.
bool IsDecimalNumber(std::string_view s) {
    size_t i = 0;
    auto digits = [&] {
        const size_t start = i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            ++i;
        }
        return i - start;
    };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    size_t mantissa = digits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // Either side of the point may be empty but not both: ".5" and "5." pass, "." and "-" do not.
    if (mantissa == 0) {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        if (digits() == 0) {
            return false;
        }
    }
    return i == s.size();
}

// The shape is checked first because from_chars would also take "inf" and "nan". It refuses a
// leading "+", so that is removed, and it reads a "." whatever the locale. A number out of range,
// such as 1e999, fails.
bool ParseFloat(std::string_view s, double& out) {
    if (!IsDecimalNumber(s)) {
        return false;
    }
    if (s[0] == '+') {
        s.remove_prefix(1);
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) {
        return false;
    }
    out = value;
    return true;
}

} // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {
    Load();
}

// Starts from nothing each time, as Save calls it again; a file that is missing or cannot be
// opened therefore leaves no lines and a plain line feed as the break.
void IniFile::Load() {
    lines_.clear();
    lineBreak_ = "\n";
    byteOrderMark_.clear();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path_, error)) {
        return;
    }
    std::FILE* file = std::fopen(path_.c_str(), "rb");
    if (!file) {
        return;
    }
    std::string content;
    char block[8192];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) {
        content.append(block, n);
    }
    std::fclose(file);
    if (content.starts_with(kUtf8Bom)) {
        byteOrderMark_ = kUtf8Bom;
        content.erase(0, kUtf8Bom.size());
    }
    // The first break decides for the whole file: Replace ends each line with it, so mixed breaks
    // come out alike.
    const size_t firstBreak = content.find('\n');
    if (firstBreak != std::string::npos && firstBreak > 0 && content[firstBreak - 1] == '\r') {
        lineBreak_ = "\r\n";
    }
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        std::string text = content.substr(start, end - start);
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        lines_.push_back(ParseLine(std::move(text)));
        start = end + 1;
    }
}

// Sorts a line into section, key or neither, and keeps its text as it stands. The first "="
// divides, so "a = b=c" is key "a" with value "b=c"; a "[" without "]" or a line with nothing
// before "=" is neither.
IniFile::Line IniFile::ParseLine(std::string text) {
    Line line;
    const std::string_view trimmed = Trim(text);
    if (trimmed.starts_with('[')) {
        const auto close = trimmed.find(']');
        if (close != std::string_view::npos) {
            line.isSection = true;
            line.section = Trim(trimmed.substr(1, close - 1));
        }
    } else if (!trimmed.starts_with(';')) {
        const auto equals = trimmed.find('=');
        if (equals != std::string_view::npos && !Trim(trimmed.substr(0, equals)).empty()) {
            line.isKey = true;
            line.key = Trim(trimmed.substr(0, equals));
            line.value = Trim(trimmed.substr(equals + 1));
        }
    }
    // Moved last, because trimmed still points into text.
    line.text = std::move(text);
    return line;
}

// Of several sections with one name the first is used, for reads and writes alike.
int IniFile::FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].isSection && SameName(lines_[i].section, section)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Stops at the next header, so a key in a later section is not found here; of repeated keys the
// first wins.
int IniFile::FindKey(int header, std::string_view key) const {
    for (size_t i = header + 1; i < lines_.size() && !lines_[i].isSection; ++i) {
        if (lines_[i].isKey && SameName(lines_[i].key, key)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The pointer goes into lines_ and holds until the next Load or Apply.
const IniFile::Line* IniFile::FindValue(std::string_view section, std::string_view key) const {
    const int header = FindSection(section);
    if (header < 0) {
        return nullptr;
    }
    const int index = FindKey(header, key);
    return index < 0 ? nullptr : &lines_[index];
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const Line* line = FindValue(section, key);
    return std::string(line ? std::string_view(line->value) : defaultValue);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    const Line* line = FindValue(section, key);
    int value = defaultValue;
    if (line && ParseInteger(line->value, value)) {
        return value;
    }
    return defaultValue;
}

double IniFile::ReadFloat(std::string_view section, std::string_view key,
                          double defaultValue) const {
    const Line* line = FindValue(section, key);
    double value = defaultValue;
    if (line && ParseFloat(line->value, value)) {
        return value;
    }
    return defaultValue;
}

// The value must equal 1 to be true: 2 gives false, and text such as "yes" gives the default.
bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) == 1;
}

bool IniFile::SectionExists(std::string_view section) const {
    return FindSection(section) >= 0;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    return FindValue(section, key) != nullptr;
}

// Reads see the value at once. The queue is kept until a save succeeds, so a write that failed to
// reach the disk goes out with the next one.
bool IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    Apply(section, key, value);
    pending_.push_back({std::string(section), std::string(key), std::string(value)});
    return Saved();
}

void IniFile::Apply(std::string_view section, std::string_view key, std::string_view value) {
    int header = FindSection(section);
    if (header < 0) {
        if (!lines_.empty() && !Trim(lines_.back().text).empty()) {
            lines_.push_back(ParseLine(""));
        }
        lines_.push_back(ParseLine("[" + std::string(section) + "]"));
        header = static_cast<int>(lines_.size()) - 1;
    }
    // One walk through the section finds the key, or where a new one goes: after the section's
    // last non-blank line, so blank separators stay before the next section.
    size_t insert = header + 1;
    for (size_t i = header + 1; i < lines_.size() && !lines_[i].isSection; ++i) {
        if (lines_[i].isKey && SameName(lines_[i].key, key)) {
            // The key keeps the spelling the file has; blanks around "=" are not kept.
            lines_[i] = ParseLine(lines_[i].key + "=" + std::string(value));
            return;
        }
        if (!Trim(lines_[i].text).empty()) {
            insert = i + 1;
        }
    }
    // With "[A]", "x=1", a blank line and "[B]", a new key of A goes in at index 2, ahead of the
    // blank line.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert),
                  ParseLine(std::string(key) + "=" + std::string(value)));
}

// True inside a batch means put off, not written; the outcome comes from the outermost Commit.
bool IniFile::Saved() {
    if (openBatches_ > 0) {
        savePending_ = true;
        return true;
    }
    return Save();
}

// Batches may nest, as the IniFile counts them; it must outlive them, since each reaches back into
// it.
IniFile::Batch::Batch(IniFile& ini) : ini_(ini) {
    ++ini_.openBatches_;
}

// A destructor cannot pass on the save's result: call Commit to learn it.
IniFile::Batch::~Batch() {
    Commit();
}

bool IniFile::Batch::Commit() {
    if (committed_) {
        return true;
    }
    // Set before the count goes down, so that the destructor after an explicit Commit does not
    // lower it twice.
    committed_ = true;
    if (--ini_.openBatches_ > 0 || !ini_.savePending_) {
        return true;
    }
    ini_.savePending_ = false;
    return ini_.Save();
}

bool IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    return WriteString(section, key, std::to_string(value));
}

bool IniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
    return WriteString(section, key, FormatFloat(value));
}

bool IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

std::string IniFile::FormatFloat(double value) {
    // Fifteen digits round the largest doubles up past the range, where the text would no
    // longer read back: those are stored as the largest fifteen-digit value within it.
    constexpr double kLargest = 1.79769313486231e308;
    if (std::isfinite(value) && std::fabs(value) > kLargest) {
        value = std::copysign(kLargest, value);
    }
    return FormatReal(value);
}

namespace {

// An advisory lock on "<name>.lock" beside the settings file, held for one save: waits for the
// holder at most kLockWait, then gives up.
constexpr auto kLockWait = std::chrono::seconds(5);

// A file of its own, as each save renames a new file over the settings: a lock on the old one
// would not hold back a process that opens the new one.
std::filesystem::path LockPathOf(const std::filesystem::path& path) {
    return path.string() + ".lock";
}

// Construct, then ask Held: a failed open and a timeout both leave fd_ at -1. The kernel drops the
// lock when the process ends, so a crash leaves the lock file behind but not the lock.
class SettingsLock {
public:
    explicit SettingsLock(const std::filesystem::path& path) {
        std::error_code error;
        if (!path.parent_path().empty()) {
            std::filesystem::create_directories(path.parent_path(), error);
        }
        // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and with it
        // the lock.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        const auto until = std::chrono::steady_clock::now() + kLockWait;
        // Polls without blocking, 2 ms apart, since a blocking flock has no time limit of its own.
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::close(fd_);
                fd_ = -1;
                break;
            }
            ::usleep(2000);
        }
    }
    ~SettingsLock() {
        if (fd_ >= 0) {
            ::close(fd_); // releases the lock
        }
    }
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// A save writes "<name>.tmp-XXXXXX" beside the file and renames it: a name no user gives a file
// of theirs, so what a save cut off by kill -9 left can be told and removed.
constexpr const char* kTemporaryInfix = ".tmp-";

// Such leftovers older than any save now running could be.
void RemoveStaleTemporaries(const std::filesystem::path& target) {
    std::error_code error;
    const std::string prefix = target.filename().string() + kTemporaryInfix;
    const auto stale = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1);
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        std::error_code ignored;
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
            entry.is_regular_file(ignored) && entry.last_write_time(ignored) < stale) {
            std::filesystem::remove(entry.path(), ignored);
        }
    }
}

} // namespace

bool IniFile::Save() {
    // Another process (a second window, korvel-convert storing a preset) may have saved since
    // this file was read: under the lock the file is read again and this one's writes are made
    // over it, so that neither loses the other's keys.
    const SettingsLock lock(LockPathOf(path_));
    if (!lock.Held()) {
        return false;
    }
    // Drops lines_ and fills it from the disk; the changes made since the last successful save
    // come back from pending_, in order, so the last value written to a key wins.
    Load();
    for (const Write& w : pending_) {
        Apply(w.section, w.key, w.value);
    }
    if (!Replace()) {
        return false;
    }
    pending_.clear();
    return true;
}

// Writes a temporary file in the target's own folder, syncs it and renames it over the target. A
// rename within one file system is atomic, so a reader sees the old file or the new one, never a
// part of it, and a failure before it leaves the old file as it was.
bool IniFile::Replace() const {
    std::error_code error;
    // A settings file that is a link (a dotfiles folder) stays one: its target is replaced.
    // A link whose target does not exist yet gets that target made.
    std::filesystem::path target = path_;
    if (std::filesystem::is_symlink(path_, error)) {
        std::filesystem::path linked = std::filesystem::read_symlink(path_, error);
        if (!error) {
            if (linked.is_relative()) {
                // A relative link counts from the folder that holds the link, not from the working
                // directory.
                linked = path_.parent_path() / linked;
            }
            const std::filesystem::path resolved = std::filesystem::weakly_canonical(linked, error);
            target = error ? linked : resolved;
        }
    }
    const std::filesystem::path folder = target.parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, error);
    }
    RemoveStaleTemporaries(target);
    std::string content = byteOrderMark_;
    for (const Line& line : lines_) {
        content += line.text;
        content += lineBreak_;
    }

    std::string temporary = target.string() + kTemporaryInfix + "XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return false;
    }
    // mkstemp gives 0600; the file keeps its own mode, and a new one gets the usual mode.
    struct stat old {};
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : CreationMode();
    bool written = ::fchmod(fd, mode) == 0;
    // write may take part of the data, so done moves by what it took; an interrupted call is
    // repeated, and an error or zero ends the loop as a failure.
    for (size_t done = 0; written && done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        written = n > 0;
        done += n > 0 ? size_t(n) : 0;
    }
    // On disk before the rename, so a power-off right after the save finds the new file whole.
    written = written && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failed write; its own error also counts as
    // one.
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself on disk too.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    // The new file is already in place, so a failure here does not turn the save into a failed
    // one.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// An installed program uses the user's folder even where its own is writable. A relative
// XDG_CONFIG_HOME is passed over; with it unset and home "/home/u" the result is
// "/home/u/.config/korvel/korvel.INI".
std::filesystem::path ChooseSettingsFilePath(const std::filesystem::path& executableDir,
                                             bool executableDirWritable, bool installed,
                                             const char* xdgConfigHome, const char* home) {
    constexpr const char* kFileName = "korvel.INI";
    if (executableDirWritable && !installed) {
        return executableDir / kFileName;
    }
    std::filesystem::path config;
    if (xdgConfigHome && std::filesystem::path(xdgConfigHome).is_absolute()) {
        config = xdgConfigHome;
    } else {
        config = std::filesystem::path(home ? home : "") / ".config";
    }
    return config / "korvel" / kFileName;
}

bool InstalledProgramDir(const std::filesystem::path& executableDir) {
    std::error_code error;
    // An empty folder would make the test relative to the working directory.
    return !executableDir.empty() &&
           std::filesystem::is_regular_file(executableDir / KORVEL_INSTALLED_DESKTOP_ENTRY, error);
}

std::filesystem::path SettingsFilePath() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the link cannot be read, the empty dir counts as not writable and the choice falls to the
    // user's folder.
    const std::filesystem::path dir = error ? std::filesystem::path() : executable.parent_path();
    const bool writable = !dir.empty() && ::access(dir.c_str(), W_OK) == 0;
    return ChooseSettingsFilePath(dir, writable, InstalledProgramDir(dir),
                                  std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

} // namespace korvel
