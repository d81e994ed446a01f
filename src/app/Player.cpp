#include "Player.h"

#include <algorithm>

namespace korvel {

namespace {

EqLog LogTo(PlayerView& view) {
    return [&view](const std::string& line) { view.Log(line); };
}

} // namespace

Player::Player(EngineHost& host, PlayerView& view)
    : view_(view), equalizer_(LogTo(view)), session_(equalizer_, LogTo(view)),
      engine_(host, equalizer_) {}

void Player::Play() {
    if (!playlist_.HasCurrent()) {
        engine_.ArmWidthLog();
        view_.Log("warning: there is no music list");
        return;
    }
    if (!engine_.State().Active()) {
        engine_.Load(playlist_.CurrentRow().path);
        view_.ShowCurrentRow();
    }
    engine_.Play();
}

void Player::Stop() {
    engine_.Stop();
    view_.CloseConnection();
}

void Player::Pause() {
    engine_.Pause();
}

void Player::StopForNewEntry() {
    if (engine_.State().Active() && !view_.StartPending()) {
        Stop();
        view_.StartWhenIdle();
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
    StopForNewEntry();
    if (playlist_.Count() <= 0 || playlist_.nPlaylistCurrent <= 0) {
        return;
    }
    playlist_.Previous();
    view_.ShowCurrentRow();
}

void Player::Next() {
    StopForNewEntry();
    if (playlist_.Count() <= 0 || playlist_.nPlaylistCurrent <= 0) {
        return;
    }
    playlist_.Next();
    view_.ShowCurrentRow();
}

int64_t Player::Position() const {
    return engine_.State().Active() ? engine_.Position() : 0;
}

bool Player::StreamPlaying() const {
    return engine_.State().sourceKind == SourceStream && engine_.State().Active();
}

bool Player::HasNext() const {
    const int current = playlist_.nPlaylistCurrent;
    return current > 0 && current < playlist_.Count();
}

bool Player::HasPrevious() const {
    return playlist_.nPlaylistCurrent > 1;
}

int Player::VolumeDb() const {
    return std::clamp(equalizer_.chain().volume(), -kLevelLimitDb, kLevelLimitDb);
}

} // namespace korvel
