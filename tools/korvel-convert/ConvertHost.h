#pragma once
// The engine's owner in korvel-convert: no window, no device. Log lines go to a stream, the
// equalizer is a plain object, and the check boxes are fixed options.

#include "engine/EngineHost.h"
#include "eq/Equalizer.h"

#include <functional>
#include <ostream>

namespace korvel {

class ConvertHost : public EngineHost {
public:
    ConvertHost(Equalizer& equalizer, std::ostream& log) : equalizer_(equalizer), log_(log) {}

    void Log(const std::string& line) override;
    void MessageBox(const std::string& text, const std::string& caption) override;
    void PostMessage(unsigned, uintptr_t, void*) override {}
    int PlaylistCurrent() override { return 0; }
    int PlaylistCount() override { return 0; }
    std::string PlaylistEntry(int) override { return {}; }
    void SelectPlaylistRow(int) override {}
    void EndOfTrack() override {}
    void SetPositionText(const std::string&) override;
    void SampleRateChanged(int rate) override;
    bool LowPassOn() override { return lowPass; }
    bool SimultaneousWriteOn() override { return false; }
    void SetSimultaneousWrite(bool) override {}
    void ResetEqualizerStates() override { equalizer_.chain.ResetEqualizerStates(); }
    void EqualizeBlockData(uint8_t* block, int nBlockAlign, int nChannels) override;

    bool lowPass = false;
    TestFlowSwitches switches;
    // Called once per fill of the export.
    std::function<void()> progress;
    // A progress line is on the terminal: a log line first clears it.
    bool progressOnScreen = false;
    // The last message box and log line, which korvel-convert turns into its error.
    std::string lastMessage;
    std::string lastLine;

private:
    Equalizer& equalizer_;
    std::ostream& log_;
};

} // namespace korvel
