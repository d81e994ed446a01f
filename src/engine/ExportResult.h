#pragma once
// How an export ends: written, or why nothing was written. The numbers are the ones the export
// has always returned.

#include "Source.h"

namespace korvel {

enum ExportResult : int {
    ExportWritten = 0,
    ExportDecoderNotStarted = Source::kConversionInitFailed,
    ExportDecodeError = Source::kConversionDecodeError,
    ExportNoSound = -9, // the first fill held no sound
};

// Why an export that did not end in ExportWritten wrote nothing, in words for the user.
const char* ExportFailureText(int result);

} // namespace korvel
