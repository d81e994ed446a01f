#include "wma_test_files.h"

#include "Asf_read2.h"
#include "Wmadec_class.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace korvel::wmatest {

namespace {

std::vector<uint8_t> read_all(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return bytes;
    }
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
    }
    std::fclose(f);
    return bytes;
}

} // namespace

std::string shared_file(const std::string& name) {
    return std::string(KORVEL_SHARED_DIR) + "/" + name;
}

DecodedFile decode_file(const std::string& path) {
    DecodedFile result;
    std::vector<uint8_t> file = read_all(path);
    const int size = static_cast<int>(file.size());
    // Zeros after the end stand for the stale tail of the player's input buffer: the reader
    // wants min_data_packet_size + 11 bytes even for the last packet.
    file.resize(file.size() + 16384);
    TASF_READ reader;
    int error = 0;
    int data_offset = 0;
    // The whole file, so that headers beyond the player's 16384 bytes (cover art) can be read.
    if (!reader.check_GUID_header(file.data(), size, error, data_offset)) {
        return result;
    }
    int consumed = 0;
    if (data_offset >= size ||
        !reader.check_DATA_header(file.data() + data_offset, size - data_offset, error, consumed)) {
        return result;
    }
    result.header_ok = true;
    result.sample_rate = static_cast<int>(reader.sample_rate);
    result.channels = reader.nb_channels;

    auto decoder = std::make_unique<TWMADEC_class>(reader);
    if (!decoder->ok) {
        result.header_ok = false;
        return result;
    }
    decoder->reset();
    std::vector<int16_t> out(TWMADEC_class::MAX_SUPERFRAME_BYTES / 2);
    int pos = data_offset + consumed;
    for (uint32_t i = 0; i < reader.total_data_packet; ++i) {
        int count = 0;
        if (!reader.check_read_packet(file.data() + pos, size + 16384 - pos, error, count)) {
            break;
        }
        pos += count;
        ++result.packets;
        int bytes = 0;
        const int length = static_cast<int>(std::min<int64_t>(
            reader.packet.media_object_size, std::max(reader.packet.payload_length, 0)));
        const int r =
            decoder->decode_superframe(out.data(), bytes, reader.payload_buffer.get(), length);
        if (r < 0) {
            ++result.failed_superframes;
            result.last_errors.push_back(decoder->last_error);
        }
        result.packet_bytes.push_back(bytes);
        result.pcm.insert(result.pcm.end(), out.begin(), out.begin() + bytes / 2);
    }
    return result;
}

std::vector<int16_t> reference_decode(const std::string& path) {
    const std::string raw = path + ".ref.raw";
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + path +
                            "' -f s16le -acodec pcm_s16le '" + raw + "'";
    std::vector<int16_t> pcm;
    if (std::system(cmd.c_str()) != 0) {
        return pcm;
    }
    const std::vector<uint8_t> bytes = read_all(raw);
    std::remove(raw.c_str());
    pcm.resize(bytes.size() / 2);
    std::copy(bytes.begin(), bytes.begin() + static_cast<long>(pcm.size() * 2),
              reinterpret_cast<uint8_t*>(pcm.data()));
    return pcm;
}

double aligned_snr(const std::vector<int16_t>& ref, const std::vector<int16_t>& test, int channels,
                   int ch, int max_lag, int* best_lag) {
    const long nref = static_cast<long>(ref.size()) / channels;
    const long ntest = static_cast<long>(test.size()) / channels;
    double best = -1e9;
    for (int lag = -max_lag; lag <= max_lag; ++lag) {
        double signal = 0;
        double noise = 0;
        for (long i = 0; i < nref; ++i) {
            const long j = i + lag;
            if (j < 0 || j >= ntest) {
                continue;
            }
            const double r = ref[i * channels + ch];
            const double d = test[j * channels + ch] - r;
            signal += r * r;
            noise += d * d;
        }
        if (signal <= 0) {
            continue;
        }
        const double snr = noise > 0 ? 10 * std::log10(signal / noise) : 200.0;
        if (snr > best) {
            best = snr;
            if (best_lag != nullptr) {
                *best_lag = lag;
            }
        }
    }
    return best;
}

double rms(const std::vector<int16_t>& pcm, int channels, int ch, size_t skip) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = skip * channels + ch; i < pcm.size(); i += channels) {
        sum += double(pcm[i]) * pcm[i];
        ++n;
    }
    return n ? std::sqrt(sum / n) : 0.0;
}

} // namespace korvel::wmatest
