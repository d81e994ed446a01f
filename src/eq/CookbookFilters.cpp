/*
 * Reads equalizer settings from parametric text or a binary preset into one common list of filters
 * plus a preamp, and turns such a filter into a biquad section at a given rate. The text path goes
 * line by line: ReadApoText splits off the command and hands the tokens after ON to ReadFilter,
 * which parses, checks and then converts them to a mid-gain frequency and Q. The binary path
 * checks the whole preset before it converts a slider. Both report trouble through the problems
 * list, and the text reader carries on after a bad line so that one pass finds them all.
 */
#include "CookbookFilters.h"

#include "EqBand.h"
#include "common/RealText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>
#include <string_view>

namespace korvel {

namespace {

std::string LineProblem(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

// A whole token as a finite number, "." or "," as the decimal mark.
std::optional<double> Number(std::string token) {
    // A comma is always a decimal mark, never a thousands separator: "3,5" reads as 3.5, while
    // "1,234.5" becomes "1.234.5" and is refused because the parse stops at the second point.
    std::replace(token.begin(), token.end(), ',', '.');
    // std::from_chars does not accept a leading plus sign, so "+3.1" would fail without this.
    if (!token.empty() && token[0] == '+') {
        token.erase(0, 1);
    }
    double value = 0.0;
    const char* end = token.data() + token.size();
    const auto [ptr, ec] = std::from_chars(token.data(), end, value);
    // The ptr test refuses trailing text such as "6dB", and isfinite refuses "inf" and "nan",
    // which from_chars itself accepts.
    if (token.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string> Tokens(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> tokens;
    for (std::string t; in >> t;) {
        tokens.push_back(t);
    }
    return tokens;
}

std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) {
        return {};
    }
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

struct TypeName {
    const char* name;
    CookbookType type;
    bool cornerShelf; // LS/HS: Fc is the corner frequency when a Q or slope is given
    double defaultQ;  // 0: a Q (or bandwidth) is required
};

// The -1.0 of the shelves is not used as a Q: ReadFilter handles shelves in a branch of their own
// before it looks at defaultQ. A type with 0.0 there ends in the "no Q" problem when the line
// gives neither Q nor bandwidth.
const TypeName kTypes[] = {
    {"PK", CookbookType::Peaking, false, 0.0},
    {"PEQ", CookbookType::Peaking, false, 0.0},
    {"LSC", CookbookType::LowShelf, false, -1.0},
    {"HSC", CookbookType::HighShelf, false, -1.0},
    {"LS", CookbookType::LowShelf, true, -1.0},
    {"HS", CookbookType::HighShelf, true, -1.0},
    {"LP", CookbookType::LowPass, false, std::numbers::sqrt2 / 2},
    {"LPQ", CookbookType::LowPass, false, std::numbers::sqrt2 / 2},
    {"HP", CookbookType::HighPass, false, std::numbers::sqrt2 / 2},
    {"HPQ", CookbookType::HighPass, false, std::numbers::sqrt2 / 2},
    {"BP", CookbookType::BandPass, false, std::numbers::sqrt2 / 2},
    {"NO", CookbookType::Notch, false, 30.0},
    {"AP", CookbookType::AllPass, false, 0.0},
};

bool IsShelf(CookbookType t) {
    return t == CookbookType::LowShelf || t == CookbookType::HighShelf;
}

// The shelf's Q from its slope S (1 is the steepest without overshoot).
double ShelfQFromSlope(double gain, double slope) {
    const double A = std::pow(10.0, gain / 40.0);
    return 1.0 / std::sqrt((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0);
}

// The inverse of ShelfQFromSlope, solved for the slope. A Q of 0.7071 makes 1 / q² equal 2, so the
// slope is 1 at any gain.
double ShelfSlopeFromQ(double gain, double q) {
    const double A = std::pow(10.0, gain / 40.0);
    return 1.0 / ((1.0 / (q * q) - 2.0) / (A + 1.0 / A) + 1.0);
}

// One "Filter" line's parameters after ON; problems are added to `problems`.
std::optional<CookbookFilter> ReadFilter(int line, const std::vector<std::string>& t, double fs,
                                         std::vector<std::string>& problems) {
    // The list already holds the problems of earlier lines, so this line's own success is judged
    // by whether the list has grown since here.
    const size_t before = problems.size();
    auto problem = [&](const std::string& what) { problems.push_back(LineProblem(line, what)); };
    const TypeName* type = nullptr;
    for (const TypeName& k : kTypes) {
        if (t[0] == k.name) {
            type = &k;
        }
    }
    if (!type) {
        problem("filter type " + t[0] + " is not supported");
        return std::nullopt;
    }
    CookbookFilter f;
    f.line = line;
    f.name = t[0];
    f.type = type->type;
    std::optional<double> fc, gain, q, bandwidth, slope;
    // Reads the token at i, which may lie past the end when a keyword comes last on the line. Each
    // failure is recorded here, so callers can store the empty result and go on.
    auto value = [&](size_t i, const char* what) -> std::optional<double> {
        if (i >= t.size()) {
            problem(std::string(what) + " has no value");
            return std::nullopt;
        }
        const auto v = Number(t[i]);
        if (!v) {
            problem(std::string(what) + " '" + t[i] + "' is not a number");
        }
        return v;
    };
    // Keywords may come in any order, and a repeated one overwrites the earlier value. Each branch
    // leaves i on the last token it used, because the loop header steps past it. The units Hz and
    // dB after Fc and Gain are optional.
    for (size_t i = 1; i < t.size(); ++i) {
        const std::string& k = t[i];
        if (k == "Fc") {
            fc = value(++i, "Fc");
            if (i + 1 < t.size() && t[i + 1] == "Hz") {
                ++i;
            }
        } else if (k == "Gain") {
            gain = value(++i, "Gain");
            if (i + 1 < t.size() && t[i + 1] == "dB") {
                ++i;
            }
        } else if (k == "Q") {
            q = value(++i, "Q");
        } else if (k == "BW" && i + 1 < t.size() && t[i + 1] == "Oct") {
            ++i;
            bandwidth = value(++i, "BW Oct");
        } else if (i == 1 && IsShelf(f.type) && k.size() > 2 && k.ends_with("dB")) {
            // A slope is accepted only directly after the type, written as one token ("LS 6dB")
            // or, in the next branch, as two ("LS 6 dB").
            slope = Number(k.substr(0, k.size() - 2));
            if (!slope) {
                problem("slope '" + k + "' is not a number");
            }
        } else if (i == 1 && IsShelf(f.type) && i + 1 < t.size() && t[i + 1] == "dB") {
            // The post-increment reads the number at i and leaves i on "dB", which the loop then
            // steps over.
            slope = value(i++, "slope");
        } else {
            problem("'" + k + "' is not understood");
        }
    }
    // Stopping here keeps a value that could not be read from being reported a second time as
    // missing below.
    if (problems.size() != before) {
        return std::nullopt;
    }
    if (!fc) {
        problem("no frequency (Fc)");
    } else if (!(*fc > 0.0 && *fc < fs / 2.0)) {
        problem("Fc must lie between 0 and " + std::to_string(int(fs / 2)) + " Hz");
    }
    // Only peaking and shelf filters need a gain. For the other types a gain on the line is parsed
    // but replaced by 0 further down.
    const bool gained = f.type == CookbookType::Peaking || IsShelf(f.type);
    if (gained && !gain) {
        problem("no gain");
    }
    if ((q && !(*q > 0.0)) || (bandwidth && !(*bandwidth > 0.0)) || (slope && !(*slope > 0.0))) {
        problem("Q, bandwidth and slope must be above 0");
    }
    if (problems.size() != before) {
        return std::nullopt;
    }
    f.frequency = *fc;
    f.gain = gained ? *gain : 0.0;
    if (IsShelf(f.type)) {
        // The cookbook's shelf: by its mid-gain frequency and Q; a slope given in dB per octave
        // (12 is the steepest), 0.9 when neither is given.
        const bool given = q || slope;
        // Slopes become fractions of the steepest: 6 dB per octave gives s = 0.5. Without a slope,
        // s is worked out from the Q, as the corner shift below needs it.
        const double s = slope ? *slope / 12.0 : q ? ShelfSlopeFromQ(f.gain, *q) : 0.9;
        f.q = q ? *q : ShelfQFromSlope(f.gain, s);
        if (type->cornerShelf && given) {
            // Moves the corner frequency to the middle of the shelf's transition, up for a low
            // shelf and down for a high one. With 8 dB of gain and s = 1 the shift is 10^0.1 =
            // 1.259, so an LS at 100 Hz is stored as 125.9 Hz.
            const double shift = std::pow(10.0, std::fabs(f.gain) / 80.0 / s);
            f.frequency =
                f.type == CookbookType::LowShelf ? f.frequency * shift : f.frequency / shift;
        }
        // A slope above 12 can make the root in ShelfQFromSlope zero or imaginary, giving an
        // infinite or NaN Q, and the shift can push a low shelf past fs / 2 although its Fc passed
        // the earlier check.
        if (!(f.q > 0.0 && std::isfinite(f.q)) || !(f.frequency < fs / 2.0)) {
            problem("this shelf cannot be built at " + std::to_string(int(fs)) + " Hz");
            return std::nullopt;
        }
    } else if (bandwidth) {
        // Bandwidth in octaves to Q, with w0 / sin(w0) allowing for the bilinear warp. Well below
        // fs / 2 that factor is near 1, and one octave gives a Q of about 1.414. The earlier range
        // check on Fc keeps sin(w0) above 0. A bandwidth takes precedence over a Q on the same
        // line.
        const double w0 = 2.0 * std::numbers::pi * f.frequency / fs;
        f.q = 1.0 / (2.0 * std::sinh(std::numbers::ln2 / 2.0 * *bandwidth * w0 / std::sin(w0)));
    } else if (q) {
        f.q = *q;
    } else if (type->defaultQ > 0.0) {
        f.q = type->defaultQ;
    } else {
        problem("no Q (or BW Oct)");
        return std::nullopt;
    }
    return f;
}

} // namespace

// Needs q above 0 and a frequency strictly between 0 and fs / 2, which makes alpha positive and a0
// nonzero for the final division.
Section CookbookFilter::At(double fs) const {
    const double w0 = 2.0 * std::numbers::pi * frequency / fs;
    const double sn = std::sin(w0), cs = std::cos(w0);
    const double alpha = sn / (2.0 * q);
    // The square root of the linear gain: 12 dB gives A = 1.995, and a peaking filter reaches A² =
    // 3.98 at its centre. At 0 dB A is 1, so the numerators and denominators of the peaking and
    // shelf types coincide and the section passes the signal unchanged.
    const double A = std::pow(10.0, gain / 40.0);
    const double beta = 2.0 * std::sqrt(A) * alpha;
    double b0, b1, b2, a0, a1, a2;
    switch (type) {
    case CookbookType::Peaking:
        b0 = 1 + alpha * A, b1 = -2 * cs, b2 = 1 - alpha * A;
        a0 = 1 + alpha / A, a1 = -2 * cs, a2 = 1 - alpha / A;
        break;
    case CookbookType::LowShelf:
        b0 = A * ((A + 1) - (A - 1) * cs + beta), b1 = 2 * A * ((A - 1) - (A + 1) * cs),
        b2 = A * ((A + 1) - (A - 1) * cs - beta);
        a0 = (A + 1) + (A - 1) * cs + beta, a1 = -2 * ((A - 1) + (A + 1) * cs),
        a2 = (A + 1) + (A - 1) * cs - beta;
        break;
    case CookbookType::HighShelf:
        b0 = A * ((A + 1) + (A - 1) * cs + beta), b1 = -2 * A * ((A - 1) + (A + 1) * cs),
        b2 = A * ((A + 1) + (A - 1) * cs - beta);
        a0 = (A + 1) - (A - 1) * cs + beta, a1 = 2 * ((A - 1) - (A + 1) * cs),
        a2 = (A + 1) - (A - 1) * cs - beta;
        break;
    case CookbookType::LowPass:
        b0 = (1 - cs) / 2, b1 = 1 - cs, b2 = (1 - cs) / 2;
        a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
        break;
    case CookbookType::HighPass:
        b0 = (1 + cs) / 2, b1 = -(1 + cs), b2 = (1 + cs) / 2;
        a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
        break;
    case CookbookType::BandPass:
        b0 = alpha, b1 = 0, b2 = -alpha;
        a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
        break;
    case CookbookType::Notch:
        b0 = 1, b1 = -2 * cs, b2 = 1;
        a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
        break;
    case CookbookType::AllPass:
    default:
        // The numerator is the denominator in reverse order, which keeps the magnitude at 1 and
        // changes only the phase. Sharing the default label gives the coefficients a value for any
        // type.
        b0 = 1 - alpha, b1 = -2 * cs, b2 = 1 + alpha;
        a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
        break;
    }
    // Normalised to a0 = 1, with a1 and a2 negated because Section stores the recursion form.
    return {{b0 / a0, b1 / a0, b2 / a0}, {1.0, -a1 / a0, -a2 / a0}};
}

CookbookSetUp ReadApoText(const std::string& text, double fs) {
    CookbookSetUp s;
    // Notepad on Windows saves UTF-8 with a byte order mark.
    constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
    std::istringstream in(text.starts_with(kUtf8Bom) ? text.substr(kUtf8Bom.size()) : text);
    int line = 0;
    for (std::string raw; std::getline(in, raw);) {
        // Counted before blank and comment lines are skipped, so that reported numbers match the
        // file.
        ++line;
        const std::string l = Trimmed(raw);
        if (l.empty() || l[0] == '#') {
            continue;
        }
        const size_t colon = l.find(':');
        const std::string command = colon == std::string::npos ? l : Trimmed(l.substr(0, colon));
        // Without a colon the whole line is the command and there are no tokens, so "Preamp -6 dB"
        // ends up as an unsupported command.
        const std::vector<std::string> t =
            Tokens(colon == std::string::npos ? std::string() : l.substr(colon + 1));
        if (command == "Preamp") {
            std::optional<double> v;
            if (!t.empty() && t.size() <= 2 && (t.size() == 1 || t[1] == "dB")) {
                v = Number(t[0]);
            }
            if (!v) {
                s.problems.push_back(LineProblem(line, "the preamp is not a number of dB"));
                continue;
            }
            // Several preamp lines add up, within the volume's range.
            const double total = s.preamp + *v;
            // A line that would leave the range is dropped whole, so s.preamp keeps the sum of the
            // lines accepted before it. Lines of -6 and -3 dB give -9.
            if (!(std::fabs(total) <= kLevelLimitDb)) {
                s.problems.push_back(LineProblem(line, "the preamp comes to " + FormatReal(total) +
                                                           " dB, beyond the volume's " +
                                                           std::to_string(-kLevelLimitDb) + " to " +
                                                           std::to_string(kLevelLimitDb) + " dB"));
                continue;
            }
            s.preamp = total;
        } else if (command.rfind("Filter", 0) == 0) {
            // Tested before the type is looked at, so a switched-off filter of an unsupported type
            // causes no problem.
            if (!t.empty() && t[0] == "OFF") {
                continue;
            }
            // Also guarantees ReadFilter at least one token, which it reads as the type without
            // checking.
            if (t.size() < 2 || t[0] != "ON") {
                s.problems.push_back(LineProblem(line, "a filter needs ON or OFF and a type"));
                continue;
            }
            if (auto f = ReadFilter(line, std::vector<std::string>(t.begin() + 1, t.end()), fs,
                                    s.problems)) {
                s.filters.push_back(*f);
            }
        } else {
            s.problems.push_back(LineProblem(line, "'" + command + "' is not supported"));
        }
    }
    return s;
}

CookbookSetUp ReadEqf(const std::vector<uint8_t>& bytes) {
    static const char kHeader[] = "Winamp EQ library file v1.1";
    // Header and entry name take 288 bytes; ten bands and the preamp follow.
    constexpr size_t kBands = 288;
    CookbookSetUp s;
    // The size test must come first, as memcmp would otherwise read past a short buffer. The - 1
    // leaves out the string's terminating zero.
    if (bytes.size() < sizeof kHeader - 1 ||
        std::memcmp(bytes.data(), kHeader, sizeof kHeader - 1) != 0) {
        s.problems.push_back("not a Winamp EQ library file v1.1");
        return s;
    }
    if (bytes.size() < kBands + 11) {
        s.problems.push_back(
            "the file ends within its first preset: " + std::to_string(bytes.size()) +
            " bytes of the " + std::to_string(kBands + 11) + " it needs");
        return s;
    }
    static const double kCentres[10] = {60, 170, 310, 600, 1000, 3000, 6000, 12000, 14000, 16000};
    // Sliders: 0 is +12 dB, 32 is 0 dB, 63 is -11.6 dB.
    auto dB = [](uint8_t v) { return (32.0 - v) * 12.0 / 32.0; };
    // Index 10 is the preamp, stored right after the ten bands. All eleven values are checked
    // before any is used, so a bad preset yields no filters at all.
    for (int i = 0; i <= 10; ++i) {
        if (bytes[kBands + i] > 63) {
            s.problems.push_back(
                (i < 10 ? "band " + std::to_string(i + 1) : std::string("preamp")) + " value " +
                std::to_string(bytes[kBands + i]) + " is beyond 63");
        }
    }
    if (!s.problems.empty()) {
        return s;
    }
    s.preamp = dB(bytes[kBands + 10]);
    std::vector<CookbookFilter> bands;
    for (int i = 0; i < 10; ++i) {
        const double g = dB(bytes[kBands + i]);
        // Slider value 32 gives exactly 0.0, so the exact comparison drops flat bands and leaves
        // room for the others.
        if (g != 0.0) {
            // Peaks about an octave wide at the sliders' centres.
            bands.push_back({i + 1, "band", CookbookType::Peaking, kCentres[i], g, 1.0});
        }
    }
    // More than nine entries means that no slider was flat, so indices 8 and 9 are certain to be
    // the 14 and 16 kHz bands.
    if (bands.size() > 9) {
        // Nine bands hold ten sliders when the two top ones, a fifth of an octave apart, become
        // one peak between them.
        CookbookFilter& top = bands[8];
        // The geometric mean, about 14967 Hz, lies midway on a logarithmic scale. The gains are
        // averaged in dB: +6 and +3 give +4.5.
        top.frequency = std::sqrt(14000.0 * 16000.0);
        top.gain = (bands[8].gain + bands[9].gain) / 2.0;
        bands.pop_back();
        s.notes.push_back("the 14 kHz and 16 kHz sliders become one peak at 15 kHz");
    }
    s.filters = bands;
    return s;
}

} // namespace korvel
