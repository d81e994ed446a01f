/*
 * Cuts WMA files into superframes, decodes them with TWMADEC_class and measures PCM against
 * ffmpeg's decode, or by level and spectrum. read_packets feeds decode_file, whose PCM goes with
 * the floats of reference_decode into compare_with_reference. Failures come back as a cleared flag
 * or an empty vector, so a test looks at ok, header_ok or emptiness before it uses the numbers.
 */
#include "wma_test_files.h"

#include "wma/Asf_read2.h"
#include "wma/MediaObjectAssembler.h"
#include "wma/Wmadec_class.h"

#include <algorithm>
#include <cmath>
#include <complex>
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
    // size keeps the length before the zeros are added: the header checks are bounded by it, and
    // only the packet loop may read on into the padding.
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
    // A packet that cannot be read ends the loop below, and the superframes cut up to then are
    // returned with ok still true.
    result.ok = true;
    result.params = reader;
    int pos = data_offset + consumed;
    MediaObjectAssembler objects;
    objects.start(reader.block_align);
    for (uint32_t i = 0; i < reader.total_data_packet; ++i) {
        int count = 0;
        if (!reader.check_read_packet(file.data() + pos, size + 16384 - pos, error, count)) {
            break;
        }
        pos += count;
        for (int k = 0; k < reader.payload_count; ++k) {
            const AsfPayload& payload = reader.payloads[k];
            // ASF keeps a key frame flag in the top bit of the stream number byte, so 0x7F leaves
            // the number itself: 0x81 and 0x01 both mean stream 1.
            if ((payload.stream_number & 0x7F) != reader.audio_stream_number() ||
                !objects.add(payload, reader.payload_buffer.get() + payload.data_offset)) {
                continue;
            }
            const uint8_t* data = nullptr;
            int length = 0;
            // One payload can complete several superframes, hence the loop. Each is copied, since
            // objects ends with this function and the result outlives it.
            while (objects.next_superframe(data, length)) {
                std::vector<uint8_t> superframe(data, data + length);
                superframe.resize(superframe.size() + 16);
                result.payloads.push_back(std::move(superframe));
            }
        }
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
        ++result.superframes;
        int bytes = 0;
        const int r = decoder->decode_superframe(out.data(), bytes, packets.payloads[i].data(),
                                                 packets.length(i));
        // A failure does not stop the decoding. The byte count is used in either case, so
        // packet_bytes has one entry per superframe, while last_errors has one per failure; bytes
        // starts at 0 each time, so a call that leaves it alone adds no PCM.
        if (r < 0) {
            ++result.failed_superframes;
            result.last_errors.push_back(decoder->last_error);
        }
        result.packet_bytes.push_back(bytes);
        result.pcm.insert(result.pcm.end(), out.begin(), out.begin() + bytes / 2);
    }
    return result;
}

// Runs ffmpeg through the shell and has it write a temporary file beside the input, so that
// directory must be writable. The file is removed once it has been read.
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
    // Up to 4096 frames from the middle serve as the probe: with 100000 reference frames, 50000 to
    // 54095. A lag that moves them outside ours is passed over; if none fits, a.lag stays 0 and
    // the overlap at 0 is compared.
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
            // t is the reference as 16-bit PCM, cut toward zero and clipped: 100.7 gives 100,
            // -100.7 gives -100 and 40000 gives 32767. The noise above uses the unrounded r, so
            // fractions lower the SNR even where ours equals t.
            const double t = std::max(-32768.0, std::min(32767.0, std::trunc(r)));
            a.max_diff = std::max(a.max_diff, std::fabs(o - t));
            equal += o == t;
            ++a.samples;
        }
    }
    // 200 dB stands for the infinite ratio of an exact match. An empty overlap gives it as well,
    // so read it together with samples.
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
    // Silence and a skip past the end both give -200 dB, which avoids log10(0). A constant 16384
    // gives about -6.02 dB.
    return n && sum > 0 ? 10 * std::log10(sum / n / (32768.0 * 32768.0)) : -200.0;
}

std::vector<double> band_levels_db(const std::vector<float>& x, int channels, int ch, int rate,
                                   const std::vector<double>& edges) {
    constexpr int n = 2048;
    std::vector<double> power(n / 2, 0.0);
    std::vector<std::complex<double>> a(n);
    const long frames = static_cast<long>(x.size()) / channels;
    for (long start = 0; start + n <= frames; start += n / 2) {
        for (int i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
            a[i] = w * x[(start + i) * channels + ch];
        }
        // Iterative radix-2 transform.
        for (int i = 1, j = 0; i < n; ++i) {
            int bit = n >> 1;
            for (; j & bit; bit >>= 1) {
                j ^= bit;
            }
            j ^= bit;
            if (i < j) {
                std::swap(a[i], a[j]);
            }
        }
        for (int len = 2; len <= n; len <<= 1) {
            const std::complex<double> step = std::polar(1.0, -2 * M_PI / len);
            for (int i = 0; i < n; i += len) {
                std::complex<double> w = 1;
                for (int k = 0; k < len / 2; ++k) {
                    const std::complex<double> u = a[i + k];
                    const std::complex<double> v = a[i + k + len / 2] * w;
                    a[i + k] = u + v;
                    a[i + k + len / 2] = u - v;
                    w *= step;
                }
            }
        }
        for (int k = 0; k < n / 2; ++k) {
            power[k] += std::norm(a[k]);
        }
    }
    std::vector<double> levels;
    for (size_t b = 0; b + 1 < edges.size(); ++b) {
        double sum = 0;
        for (int k = 0; k < n / 2; ++k) {
            // At 44100 Hz bin 100 lies at about 2153.3 Hz. The half-open test counts a bin on the
            // edge between two bands once, in the upper one.
            const double f = double(k) * rate / n;
            if (f >= edges[b] && f < edges[b + 1]) {
                sum += power[k];
            }
        }
        // -300 marks a band without power: no bin falls in it, or x is shorter than one block.
        levels.push_back(sum > 0 ? 10 * std::log10(sum) : -300.0);
    }
    return levels;
}

} // namespace korvel::wmatest
