#include "engine/DeviceChain.h"

#include "support/ChainReference.h"
#include "support/WavBytes.h"

#include <cmath>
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

// The sleep timer's fade scales each sample at its own width: 24-bit samples as such, not as
// pairs of bytes.
TEST_F(DeviceChainTest, TheFadeScalesSamplesOfTheirWidth) {
    for (const int bytes : {2, 3}) {
        SCOPED_TRACE(bytes);
        DeviceChain chain(44100, 2 * bytes, 2, {{}, {}, false, 0.5f}, writer);
        DeviceChain unfaded(44100, 2 * bytes, 2, {{}, {}, false, 1.0f}, writer);
        std::vector<uint8_t> period = input;
        period.resize(chain.PeriodBytes());
        auto before = period;
        chain.Process(period.data(), period.size());
        unfaded.Process(before.data(), before.size());
        for (size_t at = 0; at + size_t(bytes) <= period.size(); at += size_t(bytes)) {
            int32_t in = 0;
            int32_t out = 0;
            for (int k = 0; k < bytes; ++k) {
                in |= int32_t(before[at + size_t(k)]) << (8 * k);
                out |= int32_t(period[at + size_t(k)]) << (8 * k);
            }
            const int shift = 32 - 8 * bytes;
            in = int32_t(uint32_t(in) << shift) >> shift;
            out = int32_t(uint32_t(out) << shift) >> shift;
            ASSERT_EQ(out, int32_t(std::lrint(float(in) * 0.5f)))
                << "sample " << at / size_t(bytes);
        }
    }
}

} // namespace
} // namespace korvel
