#pragma once

#include <functional>

namespace korvel {

// The values of the level boxes and mix boxes, converted when their keys come up. A conversion
// that throws ends the write there; the keys written before it stay written.
struct LevelBoxes {
    std::function<int(int band)> level;
    std::function<double(int mix)> mix;
};

} // namespace korvel
