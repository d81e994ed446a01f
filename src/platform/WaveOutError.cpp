/*
 * Turns result codes into messages from two sources: fixed texts, and details recorded at run time
 * that take precedence over them. The details are shared by all callers and guarded by one mutex,
 * so recording and reading may happen on different threads.
 */
#include "WaveOutError.h"

#include <map>
#include <mutex>

namespace korvel {

namespace {

std::mutex detailMutex;
std::map<MMRESULT, std::string> details;

const char* standardText(MMRESULT code) {
    switch (code) {
    case MMSYSERR_NOERROR:
        return "The operation completed successfully.";
    case MMSYSERR_ERROR:
        return "The output device reported an unspecified error.";
    case MMSYSERR_BADDEVICEID:
        return "The output device number is out of range.";
    case MMSYSERR_ALLOCATED:
        return "The output device is already in use.";
    case MMSYSERR_INVALHANDLE:
        return "The output device handle is not valid.";
    case MMSYSERR_NODRIVER:
        return "No output device is available.";
    case MMSYSERR_NOMEM:
        return "Not enough memory to run the output device.";
    case MMSYSERR_BADERRNUM:
        return "The error number is not defined.";
    case MMSYSERR_INVALPARAM:
        return "An invalid parameter was passed to the output device.";
    case WAVERR_BADFORMAT:
        return "The output device does not support the requested format.";
    case WAVERR_STILLPLAYING:
        return "Buffers are still queued on the output device.";
    case WAVERR_UNPREPARED:
        return "The buffer header has not been prepared.";
    // The null return is how errorText learns that a code is undefined, so a new code needs a case
    // here before any detail recorded for it can show.
    default:
        return nullptr;
    }
}

} // namespace

void recordErrorDetail(MMRESULT code, std::string detail) {
    std::lock_guard lock(detailMutex);
    // The entry is erased, not stored empty, because errorText uses whatever entry it finds and
    // would return a blank message.
    if (detail.empty()) {
        details.erase(code);
    } else {
        details[code] = std::move(detail);
    }
}

bool errorText(MMRESULT code, std::string* text) {
    const char* standard = standardText(code);
    if (standard == nullptr) {
        *text = "Unknown output device error " + std::to_string(code) + ".";
        return false;
    }
    // Held until the text has been copied out, since a concurrent recordErrorDetail could replace
    // or erase the string being read.
    std::lock_guard lock(detailMutex);
    const auto it = details.find(code);
    *text = it != details.end() ? it->second : standard;
    return true;
}

} // namespace korvel
