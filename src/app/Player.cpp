#include "Player.h"

#include <algorithm>

namespace korvel {

Player::Player(EngineHost& host, const LogLine& log)
    : equalizer_(log), session_(equalizer_, log), engine_(host, equalizer_) {}

int64_t Player::Position() const {
    return engine_.State().Active() ? engine_.Position() : 0;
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
