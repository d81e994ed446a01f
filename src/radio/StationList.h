#pragma once
// Station files as directories hand them out (.pls, .m3u, .m3u8): the stream addresses they
// list, the first of which is the station.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// A station file is small; past this it is something else.
inline constexpr size_t kMaxStationListBytes = 64 * 1024;

enum class StationListKind { Pls, M3u };

// The kind a reply's Content-Type names (parameters and letter case aside), else nothing.
std::optional<StationListKind> StationListKindOfType(std::string_view contentType);
// The kind an address's or a file's name ends with (.pls, .m3u, .m3u8; a query or fragment
// after it aside), else nothing.
std::optional<StationListKind> StationListKindOfName(std::string_view name);

struct StationList {
    std::vector<std::string> addresses; // http:// and https:// entries, in the file's order
    std::string error;                  // why the file gives no station; empty when it does
};

// The entries of a station file. Entries that are not stream addresses (local paths, other
// schemes) are left out; a list of HLS segments is refused, as it is not a list of stations.
StationList ReadStationList(std::string_view text, StationListKind kind);

} // namespace korvel
