#include "SetUpExport.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace korvel {

namespace {

// The shortest text that reads back as the same double; numbers only, so nothing taken from a
// file can reach the text as anything but digits.
std::string Number(double v) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// 1 + weight * section as one section.
Section PlusCopy(const Section& s, double weight) {
    Section out = s;
    // Numerator over the denominator in ordinary form (1, a1, a2).
    out.num = {s.den[0] + weight * s.num[0], -s.den[1] + weight * s.num[1],
               -s.den[2] + weight * s.num[2]};
    return out;
}

// The chain as sections in series and a gain, for targets that cannot add copies.
struct Cascade {
    std::vector<Section> sections;
    double gain = 1.0;
};

std::optional<Cascade> AsCascade(const ChainSections& c, const char* target, std::string& why) {
    Cascade out;
    out.gain = c.volume;
    const std::string cannot = std::string(target) + " cannot add filtered copies of the signal";
    if (!c.testFlow) {
        // Copies through sections of one denominator add up to one section:
        // 1 + sum of w N / D = (D + sum of w N) / D.
        std::optional<Section> sum;
        for (const ParallelBranch& b : c.parallel) {
            if (b.midFed) {
                why = "band " + std::to_string(b.band + 1) +
                      " adds the band-passed (L+R)/2 to both channels; " + cannot;
                return std::nullopt;
            }
            if (sum && sum->den != b.section.den) {
                why = "the parallel stage adds " + std::to_string(c.parallel.size()) +
                      " filtered copies of different poles to the signal; " + cannot;
                return std::nullopt;
            }
            if (!sum) {
                sum = PlusCopy(b.section, b.weight);
            } else {
                for (int i = 0; i < 3; ++i) {
                    sum->num[i] += b.weight * b.section.num[i];
                }
            }
        }
        if (sum) {
            out.sections.push_back(*sum);
        }
        out.sections.insert(out.sections.end(), c.series.begin(), c.series.end());
        return out;
    }
    out.sections = c.groups[0];
    for (int g = 1; g < 3; ++g) {
        const std::vector<Section>& group = c.groups[g];
        if (c.mixSkipped) {
            out.sections.insert(out.sections.end(), group.begin(), group.end());
        } else if (group.empty()) {
            out.gain *= 1.0 + c.mix[g - 1];
        } else if (group.size() == 1) {
            out.sections.push_back(PlusCopy(group[0], c.mix[g - 1]));
        } else {
            why = "MIX" + std::to_string(g) + " adds the signal through bands " +
                  std::to_string(3 * g + 1) + " to " + std::to_string(3 * g + 3) +
                  " to the signal before them; " + cannot;
            return std::nullopt;
        }
    }
    return out;
}

// b0 b1 b2 a0 a1 a2 with the ordinary signs.
std::vector<double> Ordinary(const Section& s) {
    return {s.num[0], s.num[1], s.num[2], 1.0, -s.den[1], -s.den[2]};
}

std::string Apo(const Cascade& c, int fs) {
    std::string text = "# Korvel equalizer, designed for " + std::to_string(fs) + " Hz\n";
    text += "Preamp: " + Number(20.0 * std::log10(c.gain)) + " dB\n";
    int n = 0;
    for (const Section& s : c.sections) {
        text += "Filter " + std::to_string(++n) + ": ON IIR Order 2 Coefficients";
        for (double v : Ordinary(s)) {
            text += " " + Number(v);
        }
        text += "\n";
    }
    return text;
}

// The volume first: sox passes integers between effects, and the volume is usually a cut.
std::string Sox(const Cascade& c) {
    std::string text = "vol " + Number(c.gain);
    for (const Section& s : c.sections) {
        text += " biquad";
        for (double v : Ordinary(s)) {
            text += " " + Number(v);
        }
    }
    return text + "\n";
}

std::string FfmpegBiquad(const Section& s) {
    const std::vector<double> v = Ordinary(s);
    return "biquad=b0=" + Number(v[0]) + ":b1=" + Number(v[1]) + ":b2=" + Number(v[2]) +
           ":a0=1:a1=" + Number(v[4]) + ":a2=" + Number(v[5]) + ":precision=f64";
}

std::string FfmpegVolume(double gain) {
    return "volume=" + Number(gain) + ":precision=double";
}

// Filters in series, or "anull" for none.
std::string FfmpegSeries(const std::vector<Section>& sections) {
    std::string text;
    for (const Section& s : sections) {
        text += (text.empty() ? "" : ",") + FfmpegBiquad(s);
    }
    return text.empty() ? "anull" : text;
}

struct Copy {
    std::string chain; // what the copy passes before its weight
    double weight;
};

// The signal plus weighted copies: asplit, each copy through its chain and volume, amix adding
// them unscaled. `label` keeps the pad names of several sums apart.
std::string FfmpegSum(const std::vector<Copy>& copies, const std::string& label) {
    const int n = int(copies.size()) + 1;
    std::string text = "asplit=" + std::to_string(n);
    for (int i = 0; i < n; ++i) {
        text += "[" + label + "s" + std::to_string(i) + "]";
    }
    std::string mix = "[" + label + "s0]";
    for (int i = 1; i < n; ++i) {
        const std::string out = "[" + label + "c" + std::to_string(i) + "]";
        text += ";[" + label + "s" + std::to_string(i) + "]" + copies[i - 1].chain + "," +
                FfmpegVolume(copies[i - 1].weight) + out;
        mix += out;
    }
    return text + ";" + mix + "amix=inputs=" + std::to_string(n) + ":normalize=0";
}

std::string Ffmpeg(const ChainSections& c) {
    std::vector<std::string> steps;
    if (!c.testFlow) {
        if (!c.parallel.empty()) {
            std::vector<Copy> copies;
            for (const ParallelBranch& b : c.parallel) {
                std::string chain = FfmpegBiquad(b.section);
                if (b.midFed) {
                    // (first + last channel) / 2 on every channel: (L+R)/2 from a stereo input
                    // and the sample itself from a mono one, as the chain takes them.
                    chain = "aeval=exprs=0.5*(val(0)+val(nb_in_channels-1)):channel_layout=same," +
                            chain;
                }
                copies.push_back({chain, b.weight});
            }
            steps.push_back(FfmpegSum(copies, "p"));
        }
        if (!c.series.empty()) {
            steps.push_back(FfmpegSeries(c.series));
        }
    } else {
        if (!c.groups[0].empty()) {
            steps.push_back(FfmpegSeries(c.groups[0]));
        }
        for (int g = 1; g < 3; ++g) {
            if (c.mixSkipped) {
                if (!c.groups[g].empty()) {
                    steps.push_back(FfmpegSeries(c.groups[g]));
                }
            } else {
                steps.push_back(FfmpegSum({{FfmpegSeries(c.groups[g]), c.mix[g - 1]}},
                                          "m" + std::to_string(g)));
            }
        }
    }
    steps.push_back(FfmpegVolume(c.volume));
    std::string text;
    for (const std::string& s : steps) {
        text += (text.empty() ? "" : ",") + s;
    }
    return text + "\n";
}

} // namespace

std::optional<ExportTarget> ExportTargetNamed(const std::string& name) {
    if (name == "apo") {
        return ExportTarget::Apo;
    }
    if (name == "sox") {
        return ExportTarget::Sox;
    }
    if (name == "ffmpeg") {
        return ExportTarget::Ffmpeg;
    }
    return std::nullopt;
}

SetUpExport ExportSetUp(const ChainSections& sections, ExportTarget target, int fs) {
    SetUpExport out;
    if (sections.nonLinear) {
        out.refusal = "the test flow's absolute value, square or square root is switched on; "
                      "no linear filter is the same";
        return out;
    }
    if (target == ExportTarget::Ffmpeg) {
        out.text = Ffmpeg(sections);
        return out;
    }
    const char* name = target == ExportTarget::Apo ? "Equalizer APO" : "a sox effect chain";
    const std::optional<Cascade> cascade = AsCascade(sections, name, out.refusal);
    if (cascade) {
        out.text = target == ExportTarget::Apo ? Apo(*cascade, fs) : Sox(*cascade);
    }
    return out;
}

} // namespace korvel
