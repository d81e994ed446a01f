#pragma once
// The set-up as another program's filter: Equalizer APO text, a sox effect chain or an ffmpeg
// -af filter graph, written from the sections the chain runs, so that it is the same filter.
// A set-up the target cannot express is refused with the reason, never approximated.

#include "ChainSections.h"

#include <optional>
#include <string>

namespace korvel {

enum class ExportTarget { Apo, Sox, Ffmpeg };

std::optional<ExportTarget> ExportTargetNamed(const std::string& name);

struct SetUpExport {
    // The text for the target; empty when refused.
    std::string text;
    // Why the target cannot express the set-up.
    std::string refusal;
};

// `fs` is the rate the sections were designed for (APO's text says it in a comment).
SetUpExport ExportSetUp(const ChainSections& sections, ExportTarget target, int fs);

} // namespace korvel
