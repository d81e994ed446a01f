// The engine reaches every kind through the source interface: a source made by the owner for a
// stream address, fed by bytes pushed into it, plays like a file.
#include "engine/PlaybackEngine.h"
#include "support/CaptureFile.h"
#include "support/ScriptedHost.h"
#include "support/TempDir.h"
#include "support/WavBytes.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace korvel {
namespace {

// PCM pushed in by its owner, handed out a play buffer at a time.
class PushedPcmSource : public Source {
public:
    // Keeps a reference to the test's list, so the entries stay readable after the engine has
    // taken over the source.
    explicit PushedPcmSource(std::vector<int>& endTracks) : endTracks_(endTracks) {}
    void Push(const std::vector<uint8_t>& bytes) {
        pushed_.insert(pushed_.end(), bytes.begin(), bytes.end());
    }

    SourceKind Kind() const override { return SourceStream; }
    // Announces 32000 frames a second of 4 bytes each, 128000 bytes a second. The length is what
    // has been pushed by now, so the owner must push before the engine opens the source.
    bool Open(SourceFormatSink& format) override {
        format.AdoptSampleRate(32000);
        format.AdoptFormat(2, 32000 * 4, 4);
        format.AdoptPlaybackFileLen(int32_t(pushed_.size()));
        return true;
    }
    int FirstFill(FillContext& fill, FillPurpose) override { return Refill(fill); }
    // Hands out at most one play buffer and advances taken_ by as much; once everything is taken,
    // n is 0 and so is the result. The test's song is longer than one buffer, so it needs a first
    // fill and at least one refill.
    int Refill(FillContext& fill) override {
        const size_t n = std::min<size_t>(pushed_.size() - taken_, PLAYBACK_BUFFER_SIZE);
        std::memcpy(fill.pPlayBuffer, pushed_.data() + taken_, n);
        taken_ += n;
        return int(n);
    }
    void ReleaseDecoder() override {}
    // Records how many bytes had been taken, so the list shows both how often the call came and
    // how far the track had got.
    void EndTrack() override { endTracks_.push_back(int(taken_)); }

private:
    std::vector<uint8_t> pushed_;
    size_t taken_ = 0;
    std::vector<int>& endTracks_;
};

TEST(Sources, AStreamSourceOfTheOwnerPlaysThroughTheSameCycle) {
    const test::TempDir dir;
    const std::string capture = (dir.path() / "capture.wav").string();
    test::ScriptedHost host;
    Equalizer equalizer;
    PlaybackEngine engine(host, equalizer);
    engine.SetOutputDevice({"capture:" + capture, false, {}});
    const auto pcm = test::PatternBytes(PLAYBACK_BUFFER_SIZE + 5 * OUTPUT_BLOCK_SIZE);
    std::vector<int> endTracks;
    std::vector<std::string> addresses;
    engine.SetStreamSources([&](const std::string& address) {
        addresses.push_back(address);
        auto source = std::make_unique<PushedPcmSource>(endTracks);
        source->Push(pcm);
        return source;
    });
    const std::string address = "http://radio.example.com:8000/";
    engine.Load(address);
    engine.Play();
    ASSERT_TRUE(host.Pump([&] { return !engine.State().Active(); }));

    EXPECT_EQ(addresses, std::vector<std::string>{address});
    EXPECT_EQ(engine.State().sourceKind, SourceStream);
    // The rate given to the sink in Open has travelled on to the host and the equalizer.
    EXPECT_EQ(host.rateChanges, std::vector<int>{32000});
    EXPECT_EQ(equalizer.SampleRate(), 32000);
    EXPECT_EQ(test::CaptureData(capture), pcm);
    // A single entry with the full size: the track was ended once, after the last byte was taken.
    EXPECT_EQ(endTracks, std::vector<int>{int(pcm.size())});
    EXPECT_EQ(host.IndexOf("error: internet radio is not available in this build"),
              std::string::npos);
}

TEST(Sources, WithoutAStreamSourceAStreamAddressDoesNotOpen) {
    test::ScriptedHost host;
    Equalizer equalizer;
    PlaybackEngine engine(host, equalizer);
    // No stream source is set, so Load fails, but the log shows that the address was still
    // recognised as one.
    EXPECT_FALSE(engine.Load("http://radio.example.com:8000/"));
    EXPECT_FALSE(engine.State().fileOpen);
    EXPECT_NE(host.IndexOf("file ext is URL(mp3)"), std::string::npos);
    EXPECT_NE(host.IndexOf("error: internet radio is not available in this build"),
              std::string::npos);
}

} // namespace
} // namespace korvel
