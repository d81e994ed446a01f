#pragma once
// Error texts of the waveOut layer. A failed open or close records a detailed text (which device,
// what the system said) that replaces the standard text of its code until the next such failure.

#include "WaveOut.h"

#include <string>

namespace korvel {

// An empty detail restores the standard text for the code.
void recordErrorDetail(MMRESULT code, std::string detail);
// The text waveOutGetErrorTextA gives; false for a code the layer does not define.
bool errorText(MMRESULT code, std::string* text);

} // namespace korvel
