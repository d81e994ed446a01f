#pragma once
// The main settings of korvel.INI: the volume, the nine band sections, the test-flow and view
// switches, the kind of the last file source and the two stream addresses.

#include "eq/EqBand.h"
#include "settings/IniFile.h"
#include "settings/LevelBoxes.h"

#include <array>
#include <string>

namespace korvel {

// Stream addresses offered until the user stores others.
inline constexpr const char* kBuiltInAddress1 = "http://radio.example.com:8000/";
inline constexpr const char* kBuiltInAddress2 = "http://stream.example.net:80/stream/1013";

// A USER band's coefficients in its section: "XI0".."XI2" den in recursion form, "YI0".."YI2"
// num.
struct UserCoefficients {
    std::array<double, 3> den{0.0, 0.0, 0.0};
    std::array<double, 3> num{0.0, 0.0, 0.0};
};

struct Settings {
    int gain_adj = 0;
    // The sections "EQ1" ... "EQ9" ("dB" is the level).
    EqBands bands;
    std::array<UserCoefficients, kBandCount> user;
    // MIX1, MIX2
    std::array<double, 2> mix{0.0, 0.0};
    bool testFlow = false;  // CHECKED
    bool phaseDraw = false; // PHASEDRAW
    bool scaleUp = false;   // SCALEUP
    bool lowShelfQ = true;  // LOWSHELFQ
    bool hpfBoost = true;   // HPFBOOST
    // "wav", "mp3" or "wma" as read; on saving an empty text leaves the key as it is (a stream
    // is playing and the last file kind stays).
    std::string inputFormat = "wav";
    std::string adress1 = kBuiltInAddress1;
    std::string adress2 = kBuiltInAddress2;
};

// The values read once at start and never written: the output device ([AUDIO] device, paced),
// the folder of the simultaneous-write file ([OUTPUT] folder), the sleep timer's fade ([SLEEP]),
// the extra CAs of HTTPS streams ([RADIO] ca_file), whether a saved stream keeps its title blocks
// ([RADIO] save_raw) and the radio menu's switches ([RADIO] titles, reconnect), which the menu
// writes.
struct StartSettings {
    std::string device;
    bool paced = false;
    std::string folder;
    bool sleepFade = true;
    std::string caFile;
    bool streamTitles = false;
    bool reconnect = false;
    bool saveRaw = false;
};

// Missing values keep those of `defaults`.
StartSettings ReadStartSettings(const IniFile& ini, const StartSettings& defaults);

// Every value of the main settings; missing or malformed values give the defaults above.
Settings ReadSettings(const IniFile& ini);

// Writes the main settings key by key in their fixed order; other keys and sections keep their
// content. The levels and mix values come from `boxes`, not from `values`. Returns false when
// the file could not be written.
bool WriteSettings(IniFile& ini, const Settings& values, const LevelBoxes& boxes);

// The user coefficients of band 0..8 in its main section.
UserCoefficients ReadUserCoefficients(const IniFile& ini, int band);

// OpenDialog1's filter entry (1: wav, 2: mp3, 3: wma) for an input_format text, any case.
int FilterIndexForInputFormat(const std::string& inputFormat);

} // namespace korvel
