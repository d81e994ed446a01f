#pragma once
// INI file with the update rules of the settings file: names are matched without regard to ASCII
// letter case, and every write replaces only its own line (adding the section or the line when
// absent), so sections and keys that nobody writes keep their content and their order.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

class IniFile {
public:
    // Reads the file if it exists; a missing or unreadable file reads as empty.
    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& Path() const { return path_; }

    // Absent keys give the default; text is returned unchanged (surrounding blanks trimmed).
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // Decimal with an optional sign, or hexadecimal after "0x"/"0X"; empty, malformed or out of
    // range gives the default.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    // Decimal number with "." as separator; empty or malformed gives the default.
    double ReadFloat(std::string_view section, std::string_view key, double defaultValue) const;
    // A switch: read as an integer, true exactly when it is 1.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    // Each write updates the file at once (creating it and its folder when missing) and
    // returns false when the file could not be written; the value is kept in memory either way.
    // Inside a Batch the file is written when the batch ends instead, and writes return true.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, int value);
    // General form with at most 15 significant digits, "." as separator.
    bool WriteFloat(std::string_view section, std::string_view key, double value);
    bool WriteBool(std::string_view section, std::string_view key, bool value);

    // The text a WriteFloat stores for the value.
    static std::string FormatFloat(double value);

    // Holds the updates of a save of many keys in memory and writes the file once: at Commit,
    // or when the batch ends early (an error thrown between two keys), so the keys written
    // before the error are in the file just as with one write per key.
    class Batch {
    public:
        explicit Batch(IniFile& ini);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        // Writes the file now; false when it could not be written.
        bool Commit();

    private:
        IniFile& ini_;
        bool committed_ = false;
    };

private:
    struct Line {
        std::string text;    // as in the file, without the line break
        std::string section; // section header: its name; key line: empty
        std::string key;     // key line: the key; otherwise empty
        std::string value;
        bool isSection = false;
        bool isKey = false;
    };

    static Line ParseLine(std::string text);
    // Index of the section header line, or -1.
    int FindSection(std::string_view section) const;
    // Index of the key line within the section starting at header index, or -1.
    int FindKey(int header, std::string_view key) const;
    const Line* FindValue(std::string_view section, std::string_view key) const;
    // Reads the file into lines_ (empty when it is missing or unreadable).
    void Load();
    // The write of a key into lines_.
    void Apply(std::string_view section, std::string_view key, std::string_view value);
    // Under the settings file's lock: the file read again, the writes not yet saved made over
    // it, and the file replaced. False when the lock could not be had or the file not written;
    // the writes then stay for the next save.
    bool Save();
    // Replaces the file as a whole: the new content goes to a temporary file in the same folder,
    // which is renamed over the old one, so a failed write leaves the old file as it was.
    bool Replace() const;
    // Save(), or only noting that a save is due while a batch is open.
    bool Saved();

    std::filesystem::path path_;
    std::vector<Line> lines_;
    std::string lineBreak_ = "\n";
    std::string byteOrderMark_; // kept in front of the first line when the file had one
    int openBatches_ = 0;
    bool savePending_ = false;
    struct Write {
        std::string section, key, value;
    };
    std::vector<Write> pending_; // written and not yet saved
};

// Where korvel.INI lives: beside the executable when that folder is writable and the executable
// is not an installed one, otherwise in $XDG_CONFIG_HOME/korvel (an absolute XDG_CONFIG_HOME
// only), else in $HOME/.config/korvel.
std::filesystem::path ChooseSettingsFilePath(const std::filesystem::path& executableDir,
                                             bool executableDirWritable, bool installed,
                                             const char* xdgConfigHome, const char* home);
// Whether an executable in this folder is an installed one: the install puts the desktop entry
// beside the programs' folder (share/applications from bin), under whatever prefix or staging
// folder it installed to; a build tree or a portable copy has none there.
bool InstalledProgramDir(const std::filesystem::path& executableDir);
// The same for the running program.
std::filesystem::path SettingsFilePath();

} // namespace korvel
