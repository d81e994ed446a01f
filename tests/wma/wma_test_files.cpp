#include "wma_test_files.h"

#include "Asf_read2.h"
#include "Wmadec_class.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

WmaPackets read_packets(const std::string& path) {
    WmaPackets result;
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
    result.ok = true;
    result.params = reader;
    int pos = data_offset + consumed;
    for (uint32_t i = 0; i < reader.total_data_packet; ++i) {
        int count = 0;
        if (!reader.check_read_packet(file.data() + pos, size + 16384 - pos, error, count)) {
            break;
        }
        pos += count;
        const int length = static_cast<int>(std::min<int64_t>(
            reader.packet.media_object_size, std::max(reader.packet.payload_length, 0)));
        const uint8_t* p = reader.payload_buffer.get();
        std::vector<uint8_t> payload(p, p + length);
        payload.resize(payload.size() + 16);
        result.payloads.push_back(std::move(payload));
    }
    return result;
}

DecodedFile decode_file(const std::string& path) {
    DecodedFile result;
    const WmaPackets packets = read_packets(path);
    if (!packets.ok) {
        return result;
    }
    result.sample_rate = static_cast<int>(packets.params.sample_rate);
    result.channels = packets.params.nb_channels;
    auto decoder = std::make_unique<TWMADEC_class>(packets.params);
    if (!decoder->ok) {
        return result;
    }
    result.header_ok = true;
    decoder->reset();
    std::vector<int16_t> out(TWMADEC_class::MAX_SUPERFRAME_BYTES / 2);
    for (size_t i = 0; i < packets.payloads.size(); ++i) {
        ++result.packets;
        int bytes = 0;
        const int r = decoder->decode_superframe(out.data(), bytes, packets.payloads[i].data(),
                                                 packets.length(i));
        if (r < 0) {
            ++result.failed_superframes;
            result.last_errors.push_back(decoder->last_error);
        }
        result.packet_bytes.push_back(bytes);
        result.pcm.insert(result.pcm.end(), out.begin(), out.begin() + bytes / 2);
    }
    return result;
}

std::vector<float> reference_decode(const std::string& path) {
    const std::string raw = path + ".ref.f32";
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + path +
                            "' -f f32le -acodec pcm_f32le '" + raw + "'";
    std::vector<float> pcm;
    if (std::system(cmd.c_str()) != 0) {
        return pcm;
    }
    const std::vector<uint8_t> bytes = read_all(raw);
    std::remove(raw.c_str());
    pcm.resize(bytes.size() / 4);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 4);
    for (float& v : pcm) {
        v *= 32768.0f;
    }
    return pcm;
}

Agreement compare_with_reference(const std::vector<float>& ref, const std::vector<int16_t>& ours,
                                 int channels, int min_lag, int max_lag) {
    Agreement a;
    const long nref = static_cast<long>(ref.size()) / channels;
    const long nours = static_cast<long>(ours.size()) / channels;
    const long probe_start = nref / 2;
    const long probe_len = std::min<long>(4096, nref - probe_start);
    double best = -1;
    for (int lag = min_lag; lag <= max_lag; ++lag) {
        if (probe_start + lag < 0 || probe_start + probe_len + lag > nours) {
            continue;
        }
        double noise = 0;
        for (long i = probe_start; i < probe_start + probe_len; ++i) {
            for (int c = 0; c < channels; ++c) {
                const double d = ours[(i + lag) * channels + c] - ref[i * channels + c];
                noise += d * d;
            }
        }
        if (best < 0 || noise < best) {
            best = noise;
            a.lag = lag;
        }
    }
    double signal = 0;
    double noise = 0;
    long equal = 0;
    for (long i = 0; i < nref; ++i) {
        const long j = i + a.lag;
        if (j < 0 || j >= nours) {
            continue;
        }
        for (int c = 0; c < channels; ++c) {
            const double r = ref[i * channels + c];
            const double o = ours[j * channels + c];
            signal += r * r;
            noise += (o - r) * (o - r);
            const double t = std::max(-32768.0, std::min(32767.0, std::trunc(r)));
            a.max_diff = std::max(a.max_diff, std::fabs(o - t));
            equal += o == t;
            ++a.samples;
        }
    }
    a.snr_db = noise > 0 ? 10 * std::log10(signal / noise) : 200.0;
    a.fraction_equal = a.samples ? double(equal) / a.samples : 0.0;
    return a;
}

double level_db(const std::vector<int16_t>& pcm, int channels, int ch, size_t skip) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = skip * channels + ch; i < pcm.size(); i += channels) {
        sum += double(pcm[i]) * pcm[i];
        ++n;
    }
    return n && sum > 0 ? 10 * std::log10(sum / n / (32768.0 * 32768.0)) : -200.0;
}

} // namespace korvel::wmatest
