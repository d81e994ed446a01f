#include "platform/OutputDevices.h"

#include "support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace korvel::test {
namespace {

bool Listed(const std::vector<OutputDeviceEntry>& devices, const std::string& device) {
    return std::any_of(devices.begin(), devices.end(),
                       [&](const OutputDeviceEntry& e) { return e.device == device; });
}

// Two PCMs of the user's own that ask to be shown: one plays, one cannot open (a card that is not
// there). Only the first is offered; the default comes first and null last.
TEST(OutputDevices, OnlyPcmsThatCanPlayAreOffered) {
    TempDir home;
    std::ofstream(home.path() / ".asoundrc")
        << "pcm.korvel_plays { type null hint { show on description \"Plays\" } }\n"
           "pcm.korvel_broken { type hw card 99 hint { show on description \"No card\" } }\n";
    ::setenv("HOME", home.path().c_str(), 1);
    const std::vector<OutputDeviceEntry> devices = ListOutputDevices();
    ASSERT_GE(devices.size(), 3u);
    EXPECT_EQ(devices.front().device, "alsa:default");
    EXPECT_EQ(devices.back().device, "null");
    EXPECT_TRUE(Listed(devices, "alsa:korvel_plays"));
    EXPECT_FALSE(Listed(devices, "alsa:korvel_broken"));
}

} // namespace
} // namespace korvel::test
