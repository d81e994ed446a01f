/*
 * Maps an export's result code to a fixed phrase; a code without its own case, even ExportWritten,
 * gets the no-sound text.
 */
#include "ExportResult.h"

namespace korvel {

const char* ExportFailureText(int result) {
    switch (result) {
    case ExportDecoderNotStarted:
        return "the MP3 decoder did not start";
    case ExportDecodeError:
        return "a decode error in the first frames";
    default:
        return "the input holds no sound";
    }
}

} // namespace korvel
