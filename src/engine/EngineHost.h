#pragma once
// What the playback engine tells whoever owns it (the window, korvel-convert, a test): its log,
// its boxes and each change of its state. The owner keeps the playlist and hands the engine
// each track; an owner without a loop keeps the defaults.

#include "eq/ClipCount.h"

#include <cstdint>
#include <functional>
#include <string>

namespace korvel {

class EngineHost {
public:
    virtual ~EngineHost() = default;

    // One entry of the log box.
    virtual void Log(const std::string& line) = 0;
    // A log line the user needs to see even where the log is not shown (what was not played
    // or not written as the file asked).
    virtual void Warn(const std::string& line) { Log(line); }
    virtual void MessageBox(const std::string& text, const std::string& caption) = 0;

    // Runs `task` on the owner's loop, after what was posted before it. Called from the
    // device's thread for each buffer it hands back; an owner that never plays to a device
    // (korvel-convert) needs no loop.
    virtual void Post(std::function<void()> /*task*/) {}

    // The position of the transport ("m : s").
    virtual void SetPositionText(const std::string&) {}
    // The engine adopted a new sample rate (the equalizer is redesigned already): show it.
    virtual void SampleRateChanged(int) {}
    // A track ended without STOP: the playlist's end-of-track step.
    virtual void EndOfTrack() {}
    // A block was equalized: the track's clip count so far.
    virtual void ClipCountChanged(const ClipCount&) {}
    // The transport may have changed (a start, a pause or resume, the end of a stop).
    virtual void TransportChanged() {}
    // Playback stopped (STOP, or the end of an export): whatever fed the track, a stream's
    // connection among them, may be let go.
    virtual void PlaybackStopped() {}
};

} // namespace korvel
