/*
 * Runs playback over the engine, the playlist and the stream receiver, and reports to the view. A
 * change of entry takes two stages: the active track is stopped and the view is asked for a start,
 * then StartCurrent looks at the row that is current by then and waits, asks for a connection or
 * plays. A stream reaches Play later, once the receiver has asked for it.
 */
#include "Player.h"

#include "engine/StreamSource.h"
#include "filekind/FileKind.h"

#include <algorithm>
#include <vector>

namespace korvel {

namespace {

EqLog LogTo(PlayerView& view) {
    return [&view](const std::string& line) { view.Log(line); };
}

} // namespace

// The session and the engine both keep to this one equalizer, so it has to be declared, and
// thereby constructed, before them.
Player::Player(EngineHost& host, PlayerView& view)
    : view_(view), equalizer_(LogTo(view)), session_(equalizer_, LogTo(view)),
      engine_(host, equalizer_) {
    // A stream plays from what the receiver holds.
    engine_.SetStreamSources([this](const std::string&) {
        // The first take gives the format; playback then takes from the start again.
        std::span<const uint8_t> first;
        if (streamReceiver_.HasStreamData()) {
            first = {streamReceiver_.FirstStreamBytes(), size_t(INPUT_BUFFER_SIZE)};
            streamReceiver_.ResetStreamReader();
        }
        return std::make_unique<StreamSource>(
            first, [this](uint8_t* buffer, int) { return streamReceiver_.ReadStreamInput(buffer); },
            LogTo(view_));
    });
}

void Player::Play() {
    if (!playlist_.HasCurrent()) {
        engine_.ArmWidthLog();
        view_.Log("warning: there is no music list");
        return;
    }
    // An engine that is still active is not loaded again, so PLAY on a paused track resumes it
    // instead of starting it over.
    if (!engine_.State().Active()) {
        engine_.Load(playlist_.CurrentRow().path);
        view_.ShowCurrentRow();
    }
    engine_.Play();
}

void Player::Stop() {
    // Playback stops before the connection goes, because a close from our side does not stop it:
    // StreamSocket does that only for a close by the server.
    engine_.Stop();
    view_.CloseConnection();
}

void Player::Pause() {
    engine_.Pause();
}

void Player::StopForNewEntry() {
    // While a start is pending there is nothing more to stop or ask for. Two quick Next calls on
    // row 2 of 5 stop once, move twice, and row 4 is what starts.
    if (engine_.State().Active() && !view_.StartPending()) {
        Stop();
        view_.StartWhenIdle();
    }
}

Player::Start Player::StartCurrent() {
    if (engine_.State().Busy()) {
        return Start::Wait;
    }
    if (IsStreamAddress(playlist_.CurrentRow().path)) {
        return Start::Connect;
    }
    Play();
    return Start::Played;
}

void Player::EndOfTrack() {
    // The pending start is tested first, so that a row already chosen to start is not skipped by a
    // further Advance.
    if (!view_.StartPending() && playlist_.Advance()) {
        view_.StartWhenIdle();
    }
    view_.ShowCurrentRow();
}

void Player::StopForClose() {
    if (engine_.State().Active()) {
        // The device's notifications would come after the end.
        engine_.StopImmediately();
    }
}

void Player::Shutdown() {
    // Before the source that reads from it is released.
    view_.CloseConnection();
    engine_.Shutdown();
}

void Player::ChooseOutputDevice(const std::string& device) {
    WaveOutConfig config = engine_.OutputDevice();
    config.device = device;
    engine_.SetOutputDevice(config);
}

void Player::ChooseSampleRate(int rate) {
    if (rate != engine_.Format().samplesPerSec) {
        engine_.SetSampleRate(rate);
    }
}

void Player::ForceStop() {
    if (engine_.State().Active()) {
        Stop();
        view_.Log("force to stop");
    }
}

bool Player::LoadForExport() {
    if (!playlist_.HasCurrent()) {
        view_.Log("warning: there is no music list");
        return false;
    }
    engine_.StopImmediately();
    engine_.Load(playlist_.CurrentRow().path);
    view_.ShowCurrentRow();
    return true;
}

void Player::Previous() {
    Step(&Playlist::Previous);
}

void Player::Next() {
    Step(&Playlist::Next);
}

void Player::Step(void (Playlist::*move)()) {
    StopForNewEntry();
    // Rows count from 1, and 0 means that none is current.
    if (playlist_.Count() <= 0 || playlist_.nPlaylistCurrent <= 0) {
        return;
    }
    (playlist_.*move)();
    view_.ShowCurrentRow();
}

int64_t Player::Position() const {
    return engine_.State().Active() ? engine_.Position() : 0;
}

std::optional<Player::StationFile> Player::TakeStations(const std::string& text) {
    std::vector<std::string> addresses;
    // An address counts only when a newline ends it: "a\nb\n" gives two, "a\nb" gives just "a".
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        addresses.push_back(text.substr(at, end - at));
    }
    if (addresses.empty()) {
        return std::nullopt;
    }
    view_.Log("station file: " + std::to_string(addresses.size()) + " stream addresses");
    if (addresses.size() > 1) {
        // Kept so that the appends leave the selection where it was. With three addresses the
        // second and third are offered as rows, and the first is returned with `others` true, even
        // if the list was full.
        const int current = playlist_.nPlaylistCurrent;
        for (size_t i = 1; i < addresses.size(); ++i) {
            if (!playlist_.Append({addresses[i], "url"})) {
                break; // the list is full
            }
        }
        playlist_.Select(current);
    }
    return StationFile{addresses.front(), addresses.size() > 1};
}

bool Player::StreamPlaying() const {
    return engine_.State().sourceKind == SourceStream && engine_.State().Active();
}

void Player::StopForServerClose() {
    if (!streamReceiver_.SaveToFile() && StreamPlaying()) {
        Stop();
    }
}

bool Player::HasNext() const {
    const int current = playlist_.nPlaylistCurrent;
    // Of three rows, 1 and 2 have a next one; 3 is the last, and 0 is no row at all.
    return current > 0 && current < playlist_.Count();
}

bool Player::HasPrevious() const {
    return playlist_.nPlaylistCurrent > 1;
}

int Player::VolumeDb() const {
    return std::clamp(equalizer_.chain().volume(), -kLevelLimitDb, kLevelLimitDb);
}

} // namespace korvel
