#pragma once
// The names the desktop knows the player by: the desktop entry and icon, the single-instance
// name and object on the session bus, and the MPRIS name.

namespace korvel {

inline constexpr const char* kDesktopId = "org.korvel.Korvel";
inline constexpr const char* kInstanceService = "org.korvel.Korvel";
inline constexpr const char* kInstancePath = "/org/korvel/Korvel";
inline constexpr const char* kMprisService = "org.mpris.MediaPlayer2.korvel";
inline constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";

} // namespace korvel
