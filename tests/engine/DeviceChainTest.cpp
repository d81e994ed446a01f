#include "engine/DeviceChain.h"

#include "support/ChainReference.h"
#include "support/WavBytes.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

class DeviceChainTest : public testing::Test {
protected:
    OutputSetUp AtVolume(int db) const {
        Equalizer equalizer;
        test::AudibleBand(equalizer);
        equalizer.SetVolume(db);
        return {equalizer.chain().setUp(), {}, false, 1.0f};
    }
    // `periods` periods of the pattern through the chain, from period `first` on.
    std::vector<uint8_t> Play(DeviceChain& chain, int first, int periods) const {
        const size_t bytes = chain.PeriodBytes();
        std::vector<uint8_t> out(input.begin() + long(size_t(first) * bytes),
                                 input.begin() + long(size_t(first + periods) * bytes));
        for (int p = 0; p < periods; ++p) {
            chain.Process(out.data() + size_t(p) * bytes, bytes);
        }
        return out;
    }

    const std::vector<uint8_t> input = test::PatternBytes(kEqualizerBlockBytes * 2);
    WavWriter writer{[](const std::string&) {}};
};

// A set-up that sounds the same starts no crossfade: the output stays the chain's, bit for bit.
TEST_F(DeviceChainTest, ASetUpThatSoundsTheSameChangesNoSample) {
    DeviceChain chain(44100, 4, 2, AtVolume(-3), writer);
    OutputSetUp same = AtVolume(-3);
    same.simultaneousWrite = true; // the file is not heard; with no file open nothing is written
    const int periods = int(input.size() / chain.PeriodBytes());
    auto out = Play(chain, 0, 1);
    chain.Publish(same);
    const auto rest = Play(chain, 1, periods - 1);
    out.insert(out.end(), rest.begin(), rest.end());
    Equalizer reference;
    test::AudibleBand(reference);
    reference.SetVolume(-3);
    EXPECT_EQ(out, test::ChainReference(reference.chain(), input));
}

// Set-ups published while a crossfade runs are not lost: the chain ends at the newest.
TEST_F(DeviceChainTest, SetUpsPublishedDuringACrossfadeEndAtTheNewest) {
    DeviceChain chain(44100, 4, 2, AtVolume(0), writer);
    Play(chain, 0, 2);
    chain.Publish(AtVolume(-6));
    Play(chain, 2, 1); // the crossfade to -6 dB begins
    chain.Publish(AtVolume(-12));
    chain.Publish(AtVolume(-20));
    const int periods = int(input.size() / chain.PeriodBytes());
    const auto out = Play(chain, 3, periods - 3);
    // The band's memories do not depend on the volume, so the chain at -20 dB from the start
    // ends with the same samples once both crossfades are over.
    Equalizer reference;
    test::AudibleBand(reference);
    reference.SetVolume(-20);
    const auto quiet = test::ChainReference(reference.chain(), input);
    const size_t fades = size_t(2 * DeviceChain::kCrossfadeMs * 44100 / 1000 + 1) * 4;
    const size_t tail = out.size() - fades - chain.PeriodBytes() * 2;
    EXPECT_TRUE(std::equal(out.end() - long(tail), out.end(), quiet.end() - long(tail)));
    EXPECT_FALSE(
        std::equal(out.begin(), out.begin() + 400, quiet.begin() + long(3 * chain.PeriodBytes())))
        << "the crossfade starts from the louder set-up";
}

} // namespace
} // namespace korvel
