#pragma once
// What the playback engine needs from whoever owns it: the window, korvel-convert, or a test.

#include <cstdint>
#include <string>

namespace korvel {

class EngineHost {
public:
    virtual ~EngineHost() = default;

    // One entry of the log box.
    virtual void Log(const std::string& line) = 0;
    virtual void MessageBox(const std::string& text, const std::string& caption) = 0;

    // Thread-safe: queues a message for the engine owner's message loop (MM_WOM_DONE from the
    // device comes through here, possibly from a back-end thread).
    virtual void PostMessage(unsigned message, uintptr_t wParam, void* lParam) = 0;

    virtual int PlaylistCurrent() = 0;
    virtual int PlaylistCount() = 0;
    virtual std::string PlaylistEntry(int row) = 0;
    virtual void SelectPlaylistRow(int row) = 0;
    // The playlist's end-of-track step, after a track ended without STOP.
    virtual void EndOfTrack() = 0;

    virtual void SetPositionText(const std::string& text) = 0;
    // The sample rate changed: redesign the bands, show the rate, refill the coefficient grid.
    virtual void SampleRateChanged(int rate) = 0;

    virtual bool LowPassOn() = 0;           // CheckBox2
    virtual bool SimultaneousWriteOn() = 0; // CheckBox3
    virtual void SetSimultaneousWrite(bool on) = 0;

    virtual void ResetEqualizerStates() = 0;
    // Equalizes one OUTPUT_BLOCK_SIZE block in place.
    virtual void EqualizeBlockData(uint8_t* block, int nBlockAlign, int nChannels) = 0;

    // STOP deactivates the stream socket when one is active.
    virtual void StopStream() {}
};

} // namespace korvel
