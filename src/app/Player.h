#pragma once
// The player the window shows: it owns the engine, the equalizer and its session, the stream
// receiver and the playlist, runs the transport over them and answers what the desktop asks.

#include "PlayerView.h"
#include "StreamConnection.h"
#include "engine/PlaybackEngine.h"
#include "eq/Equalizer.h"
#include "playlist/Playlist.h"
#include "radio/StreamReceiver.h"
#include "settings/EqualizerSession.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korvel {

class Player {
public:
    // The engine tells `host` what it does; the player, the equalizer and the session tell
    // `view`.
    Player(EngineHost& host, PlayerView& view);
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // The window reaches the engine only through the player; tests look inside.
    PlaybackEngine& engine() { return engine_; }
    const PlaybackEngine& engine() const { return engine_; }
    Playlist& playlist() { return playlist_; }
    const Playlist& playlist() const { return playlist_; }
    Equalizer& equalizer() { return equalizer_; }
    const Equalizer& equalizer() const { return equalizer_; }
    EqualizerSession& session() { return session_; }
    StreamReceiver& streamReceiver() { return streamReceiver_; }
    StreamConnection& connection() { return connection_; }
    const StreamConnection& connection() const { return connection_; }

    // PLAY: loads the current entry when stopped, and plays or resumes it.
    void Play();
    // STOP, and the stream connection with it, even while the stream fills its first buffer.
    void Stop();
    void Pause();
    // The previous (next) entry becomes current; playback stops and it starts once the engine
    // is idle.
    void Previous();
    void Next();
    // Stops playback and lets the view start the new current entry once the engine is idle.
    void StopForNewEntry();
    // The start of the current entry once playback stopped: the engine may still read its
    // decoder (wait and ask again), a stream is connected to by the view, a file is played.
    enum class Start { Wait, Connect, Played };
    Start StartCurrent();
    // Before the playlist is changed: a track that plays is stopped, and the log says so.
    void ForceStop();
    // Stops at once and loads the current entry for Export; false, with a warning, when there
    // is none. The export uses the play buffer, the decoder and the source file.
    bool LoadForExport();
    void Export(const std::string& output) { engine_.Export(output); }

    // A station file's addresses, one a line: the log counts them, and all but the first become
    // rows of the playlist, the current row staying. The first is the one to play; nothing for
    // a file without an address.
    struct StationFile {
        std::string first;
        bool others = false; // rows were offered to the playlist
    };
    std::optional<StationFile> TakeStations(const std::string& text);

    // The end of a track without STOP: the next row starts, if there is one.
    void EndOfTrack();
    // At the window's close: a track that plays stops at once, finishing the simultaneous-write
    // file; the connection and the engine then go with `Shutdown`.
    void StopForClose();
    void Shutdown();

    // What the window's boxes and menus set on the engine.
    void SetSwitches(const PlaybackSwitches& switches) { engine_.SetSwitches(switches); }
    const PlaybackSwitches& Switches() const { return engine_.Switches(); }
    void SetOutputDevice(const WaveOutConfig& device) { engine_.SetOutputDevice(device); }
    const WaveOutConfig& OutputDevice() const { return engine_.OutputDevice(); }
    // The device of the settings file's choice, the rest of its set-up kept.
    void ChooseOutputDevice(const std::string& device);
    void SetSimultaneousWritePath(const std::string& path) {
        engine_.SetSimultaneousWritePath(path);
    }
    void SetOutputFade(float factor) { engine_.SetOutputFade(factor); }
    void CreateLowPassFilter() { engine_.CreateLowPassFilter(); }
    int SampleRate() const { return engine_.Format().samplesPerSec; }
    // A rate typed in: the equalizer is redesigned for it unless it is the current one.
    void ChooseSampleRate(int rate);
    SourceKind LoadedKind() const { return engine_.State().sourceKind; }

    Transport transport() const { return engine_.State().transport; }
    // The engine plays (or pauses) a stream.
    bool StreamPlaying() const;
    // The server closed the connection: playback must be done with the hand-over buffers
    // before they go, so a stream that plays stops, unless it is being saved to a file.
    void StopForServerClose();
    // Microseconds into the track; 0 while stopped.
    int64_t Position() const;
    // The loaded track's length in microseconds; negative when it is not known.
    int64_t Duration() const { return engine_.Duration(); }
    // Whether the playlist has a row after (before) the current one.
    bool HasNext() const;
    bool HasPrevious() const;
    // The equalizer's volume in dB, within the level boxes' range.
    int VolumeDb() const;

private:
    void Step(void (Playlist::*move)());

    PlayerView& view_;
    Equalizer equalizer_;
    EqualizerSession session_;
    // Before the engine, which plays from its hand-over buffers.
    StreamReceiver streamReceiver_;
    PlaybackEngine engine_;
    Playlist playlist_;
    StreamConnection connection_;
};

} // namespace korvel
