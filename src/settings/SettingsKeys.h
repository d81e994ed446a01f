#pragma once
// Every section name and key of korvel.INI, in one place. The spellings are the file's own
// ("frequecny" and "adress" included): existing files must keep reading.

#include <string>

namespace korvel::keys {

// Sections.
inline constexpr const char* kGainSection = "GAIN";
inline constexpr const char* kTestFlowSection = "TESTFLOW";
inline constexpr const char* kModeSection = "XMODE";
inline constexpr const char* kUrlSection = "URL";
inline constexpr const char* kAudioSection = "AUDIO";
inline constexpr const char* kOutputSection = "OUTPUT";
inline constexpr const char* kSleepSection = "SLEEP";
inline constexpr const char* kRadioSection = "RADIO";

// "EQ1" ... "EQ9" for band 0..8, and "preset1" ... "preset5".
inline std::string BandSection(int band) {
    return "EQ" + std::to_string(band + 1);
}
inline std::string PresetSection(int n) {
    return "preset" + std::to_string(n);
}

// [GAIN]
inline constexpr const char* kGainAdj = "gain_adj";
// [EQn], and in a preset with the prefix "EQn_"
inline constexpr const char* kLevel = "dB";
inline constexpr const char* kGain = "gain";
inline constexpr const char* kFrequency = "frequecny";
inline constexpr const char* kQ = "q";
inline constexpr const char* kType = "ftype";
inline constexpr const char* kOrder = "order";
inline constexpr const char* kDenKeys[3] = {"XI0", "XI1", "XI2"};
inline constexpr const char* kNumKeys[3] = {"YI0", "YI1", "YI2"};
// [TESTFLOW], and in a preset
inline constexpr const char* kMix1 = "MIX1";
inline constexpr const char* kMix2 = "MIX2";
inline constexpr const char* kTestFlow = "CHECKED";
inline constexpr const char* kPhaseDraw = "PHASEDRAW";
inline constexpr const char* kScaleUp = "SCALEUP";
inline constexpr const char* kLowShelfQ = "LOWSHELFQ";
inline constexpr const char* kHpfBoost = "HPFBOOST";
// [XMODE]
inline constexpr const char* kInputFormat = "input_format";
// [URL]
inline constexpr const char* kAdress1 = "adress1";
inline constexpr const char* kAdress2 = "adress2";
// [AUDIO]
inline constexpr const char* kDevice = "device";
inline constexpr const char* kPaced = "paced";
// [OUTPUT]
inline constexpr const char* kFolder = "folder";
// [SLEEP]
inline constexpr const char* kFade = "fade";
// [RADIO]
inline constexpr const char* kCaFile = "ca_file"; // a PEM file of CAs trusted beside the system's
inline constexpr const char* kStreamTitles = "titles"; // ask for, show and announce stream titles
inline constexpr const char* kReconnect = "reconnect"; // connect again to a stream that dropped
inline constexpr const char* kSaveRaw = "save_raw"; // the save file keeps the stream-title blocks
// A preset's own keys.
inline constexpr const char* kPresetGainAdj = "GAIN_gain_adj";
inline constexpr const char* kMemo = "MEMO";

} // namespace korvel::keys
