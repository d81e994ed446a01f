/*
 * Supplies the waveOut tests with input, a record of notifications and readers for the output.
 * Buffers fills headers with reproducible bytes, Recorder notes each header the device hands back,
 * and the readers return what reached a file so that it can be compared with concatenate().
 * Callbacks may run on another thread, so the recorded lists are guarded by a mutex and a
 * condition variable wakes the waiting test. An environment registered during static
 * initialisation prepares the ALSA configuration.
 */
#include "WaveOutTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>

namespace korvel::test {

namespace {

// alsa-lib reads ~/.asoundrc once per process, at the first open, so the tests' HOME is set up
// before any test runs.
class AlsaHome : public ::testing::Environment {
public:
    void SetUp() override {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before HOME points to it.
        std::ofstream(home_.path() / ".asoundrc") << R"(pcm.korvel_file {
    @args [ FILE ]
    @args.FILE { type string }
    type file
    slave.pcm "null"
    file $FILE
    format "raw"
}
)";
        setenv("HOME", home_.path().c_str(), 1);
    }

private:
    // Lives as long as the environment object, which GoogleTest owns and deletes after the tests,
    // so the configuration stays in place throughout the run.
    TempDir home_;
};

// The variable exists only so that its initialiser registers the environment before main runs the
// tests.
[[maybe_unused]] ::testing::Environment* const alsaHome =
    ::testing::AddGlobalTestEnvironment(new AlsaHome);

uint32_t get32(const uint8_t* p) {
    // Little-endian, as WAV files are. The top byte is widened first because shifting it as an int
    // could run into the sign bit.
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

} // namespace

WaveFormat pcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
    WaveFormat f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    // For 2 channels of 16 bits this is 4 bytes, and at 192000 frames a second the next line gives
    // 768000.
    f.nBlockAlign = uint16_t(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    return f;
}

WaveOutNotify Recorder::callback() {
    return [this](WaveHeader* h) {
        busy_ = true;
        // Read before the delay, so that the record shows the flags at the moment of notification
        // and not what they became later.
        const uint32_t flags = h->dwFlags;
        std::this_thread::sleep_for(delay_);
        std::lock_guard lock(mutex_);
        order_.push_back(h);
        flags_.push_back(flags);
        // Cleared only after both lists have grown, so a recorder that is no longer busy has its
        // notification on record.
        busy_ = false;
        arrived_.notify_all();
    };
}

bool Recorder::waitFor(size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, timeout, [&] { return order_.size() >= n; });
}

WaveHeader* Recorder::next(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, timeout, [&] { return order_.size() > taken_; })) {
        return nullptr;
    }
    // Only the index moves; order_ keeps its entries, so next() does not disturb count(), order()
    // or waitFor().
    return order_[taken_++];
}

size_t Recorder::count() {
    std::lock_guard lock(mutex_);
    return order_.size();
}

std::vector<WaveHeader*> Recorder::order() {
    std::lock_guard lock(mutex_);
    return order_;
}

std::vector<uint32_t> Recorder::flags() {
    std::lock_guard lock(mutex_);
    return flags_;
}

Buffers::Buffers(size_t count, size_t size) : data_(count) {
    for (size_t i = 0; i < count; ++i) {
        headers_.push_back(std::make_unique<WaveHeader>());
        data_[i].resize(size);
        headers_[i]->lpData = data_[i].data();
        fill(i, uint32_t(i));
    }
}

std::vector<WaveHeader*> Buffers::all() {
    std::vector<WaveHeader*> headers;
    for (auto& h : headers_) {
        headers.push_back(h.get());
    }
    return headers;
}

void Buffers::fill(size_t i, uint32_t block) {
    // The assignment may move the bytes to new storage, so lpData has to be set again afterwards.
    // The size stays what the constructor chose.
    data_[i] = pattern(block, data_[i].size());
    headers_[i]->lpData = data_[i].data();
    headers_[i]->dwBufferLength = uint32_t(data_[i].size());
}

std::vector<uint8_t> Buffers::pattern(uint32_t block, size_t size) {
    std::vector<uint8_t> bytes(size);
    // Adding 1 keeps block 0 from starting at zero. The same block and size give the same bytes
    // again, which lets a test rebuild what it expects.
    uint32_t x = 0x9E3779B9u * (block + 1);
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        // Takes the top byte because the low bits of such a generator repeat after short periods.
        b = uint8_t(x >> 24);
    }
    return bytes;
}

std::vector<uint8_t> concatenate(const std::vector<WaveHeader*>& headers) {
    std::vector<uint8_t> bytes;
    for (const WaveHeader* h : headers) {
        bytes.insert(bytes.end(), h->lpData, h->lpData + h->dwBufferLength);
    }
    return bytes;
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> readCapture(const std::filesystem::path& path, const WaveFormat& format) {
    const std::vector<uint8_t> file = readFile(path);
    if (file.size() < 44) {
        ADD_FAILURE() << path << " is " << file.size() << " bytes, shorter than a WAV header";
        return {};
    }
    const uint8_t* h = file.data();
    const uint32_t dataSize = get32(h + 40);
    // RIFF chunks are padded to an even length and the pad byte is not counted in the chunk size.
    // With 5 data bytes the pad is 1, the RIFF size 42 and the file 50 bytes long.
    const size_t pad = dataSize & 1;
    EXPECT_EQ(std::memcmp(h, "RIFF", 4), 0);
    EXPECT_EQ(get32(h + 4), 36 + dataSize + pad);
    EXPECT_EQ(std::memcmp(h + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(get32(h + 16), 16u);
    EXPECT_EQ(get16(h + 20), WAVE_FORMAT_PCM);
    EXPECT_EQ(get16(h + 22), format.nChannels);
    EXPECT_EQ(get32(h + 24), format.nSamplesPerSec);
    EXPECT_EQ(get32(h + 28), format.nAvgBytesPerSec);
    EXPECT_EQ(get16(h + 32), format.nBlockAlign);
    EXPECT_EQ(get16(h + 34), format.wBitsPerSample);
    EXPECT_EQ(std::memcmp(h + 36, "data", 4), 0);
    EXPECT_EQ(file.size(), 44 + dataSize + pad);
    // The expectations above do not stop the function, so a file shorter than its header claims
    // must be caught before the iterators run past its end.
    if (file.size() < 44 + dataSize) {
        return {};
    }
    return {file.begin() + 44, file.begin() + 44 + dataSize};
}

std::string alsaFilePcm(const std::filesystem::path& file) {
    // The name before the colon must match the definition that AlsaHome writes, and FILE its
    // argument.
    return "korvel_file:FILE=\"" + file.string() + "\"";
}

} // namespace korvel::test
