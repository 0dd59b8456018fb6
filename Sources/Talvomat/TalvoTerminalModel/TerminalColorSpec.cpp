// Colour specifications (TerminalColorSpec.h). The device-independent forms
// go to CIE XYZ, from there through the screen's matrix to linear
// intensities, and through the intensity steps to device values.
//
// CIE L*a*b* and L*u*v* are read as X reads them, which is not quite the
// textbook: X takes a*, b*, u* and v* a hundred times larger, and below a
// lightness of 8 it takes Y a hundred times larger and a* and b* without
// that factor. A program that sends "CIELab:50/1/1" gets what it gets in
// xterm.

#include "TalvoTerminalModel/TerminalColorSpec.h"

#include "TalvoCore/Support/HexDigit.h"
#include "TalvoTerminalModel/TerminalColorTables.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace TerminalColorSpec {

namespace {

using Vector = std::array<double, 3>;

// The screen X assumes when the display describes none: CIE XYZ to linear
// red, green and blue intensities.
constexpr std::array<Vector, 3> kXyzToIntensity{{
    {3.48340481253539000, -1.52176374927285200, -0.55923133354049780},
    {-1.07152751306193600, 1.96593795204372400, 0.03673691339553462},
    {0.06351179790497788, -0.20020501000496480, 0.81070942255670040},
}};

// Lightness below which CIE's formulas turn linear (L* of Y/Yn = 0.008856).
constexpr double kLinearLightness = 7.99953624;
// The "best red" TekHVC counts its hue from, in u'v'.
constexpr double kBestRedU = 0.7127;
constexpr double kBestRedV = 0.4931;
constexpr double kTekChromaScale = 7.50725;

Vector intensities(const Vector& xyz)
{
    Vector result{};
    for (std::size_t i = 0; i < 3; ++i)
        result[i] = kXyzToIntensity[i][0] * xyz[0] + kXyzToIntensity[i][1] * xyz[1] + kXyzToIntensity[i][2] * xyz[2];
    return result;
}

// The screen's white: XYZ of full intensity on all three.
const Vector& whitePoint()
{
    static const Vector white = [] {
        const auto& m = kXyzToIntensity;
        const double determinant = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
            - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        // Row sums of the inverse: the XYZ whose intensities are all 1.
        const std::array<Vector, 3> inverse{{
            {(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / determinant, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / determinant,
             (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / determinant},
            {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) / determinant, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / determinant,
             (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / determinant},
            {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) / determinant, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / determinant,
             (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / determinant},
        }};
        return Vector{inverse[0][0] + inverse[0][1] + inverse[0][2], inverse[1][0] + inverse[1][1] + inverse[1][2],
                      inverse[2][0] + inverse[2][1] + inverse[2][2]};
    }();
    return white;
}

// u'v' of an XYZ (the white's for a black).
std::array<double, 2> chromaticity(const Vector& xyz)
{
    const double denominator = xyz[0] + 15 * xyz[1] + 3 * xyz[2];
    if (denominator == 0)
        return chromaticity(whitePoint());
    return {4 * xyz[0] / denominator, 9 * xyz[1] / denominator};
}

Vector fromChromaticity(double u, double v, double y)
{
    return {y * 9 * u / (4 * v), y, y * (12 - 3 * u - 20 * v) / (4 * v)};
}

// Y for a CIE lightness (0–100).
double luminance(double lightness)
{
    const double white = whitePoint()[1];
    if (lightness >= kLinearLightness)
        return white * std::pow((lightness + 16) / 116, 3);
    return white * lightness / 903.29;
}

bool inGamut(const Vector& intensity)
{
    return std::ranges::all_of(intensity, [](double value) { return value >= 0 && value <= 1; });
}

int deviceValue(std::size_t channel, double intensity)
{
    if (!(intensity > 0))
        return 0;
    const auto& steps = TerminalColorTables::intensitySteps()[channel];
    return static_cast<int>(std::upper_bound(steps.begin(), steps.end(), intensity) - steps.begin());
}

std::uint32_t deviceColor(const Vector& intensity)
{
    return static_cast<std::uint32_t>(deviceValue(0, intensity[0]) << 16 | deviceValue(1, intensity[1]) << 8
                                      | deviceValue(2, intensity[2]));
}

// A colour outside the screen's gamut moves toward the white point in u'v'
// at the same Y (same L*, same hue) until it is inside. A channel left at
// the gamut's edge ends a hair inside it, as X's search leaves it: zero
// intensity there still lights the device's first step.
std::optional<std::uint32_t> showable(const Vector& xyz)
{
    // X refuses a Y above 1 (the white's, to its precision).
    if (!(xyz[1] <= 1) || !std::isfinite(xyz[0]) || !std::isfinite(xyz[2]))
        return std::nullopt;
    if (!(xyz[1] > 0))
        return 0u;
    const Vector direct = intensities(xyz);
    if (inGamut(direct))
        return deviceColor(direct);
    const auto color = chromaticity(xyz);
    const auto white = chromaticity(whitePoint());
    const auto at = [&](double t) {
        return intensities(fromChromaticity(white[0] + t * (color[0] - white[0]), white[1] + t * (color[1] - white[1]),
                                            xyz[1]));
    };
    double inside = 0;
    double outside = 1;
    for (int i = 0; i < 60; ++i) {
        const double middle = (inside + outside) / 2;
        (inGamut(at(middle)) ? inside : outside) = middle;
    }
    Vector intensity = at(inside);
    for (double& value : intensity)
        value = std::clamp(value, 1e-12, 1.0);
    return deviceColor(intensity);
}

bool startsWithFolded(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
               return lower(a) == lower(b);
           });
}

// The three slash-separated fields after a prefix.
std::optional<std::array<std::string_view, 3>> fields(std::string_view text)
{
    std::array<std::string_view, 3> result;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t slash = text.find('/');
        if ((slash == std::string_view::npos) != (i == 2))
            return std::nullopt;
        result[i] = text.substr(0, slash);
        text.remove_prefix(slash == std::string_view::npos ? text.size() : slash + 1);
    }
    return result;
}

std::optional<Vector> numbers(std::string_view text)
{
    const auto parts = fields(text);
    if (!parts)
        return std::nullopt;
    Vector result{};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string_view part = (*parts)[i];
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), result[i]);
        if (part.empty() || error != std::errc() || end != part.data() + part.size() || !std::isfinite(result[i]))
            return std::nullopt;
    }
    return result;
}

// One colour component of 1 to 4 hex digits, to 8 bits. "rgb:" scales it
// (f → ffff), "#" takes the digits as the high ones (#f → f000).
std::optional<int> component(std::string_view digits, bool scaled)
{
    if (digits.empty() || digits.size() > 4)
        return std::nullopt;
    int value = 0;
    for (const char c : digits) {
        const int digit = TalvoCore::Support::hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + digit;
    }
    const int bits = 4 * static_cast<int>(digits.size());
    const long wide = scaled ? long{value} * 0xFFFF / ((1L << bits) - 1) : long{value} << (16 - bits);
    return static_cast<int>(wide >> 8);
}

std::optional<std::uint32_t> packed(const std::array<std::optional<int>, 3>& parts)
{
    if (!parts[0] || !parts[1] || !parts[2])
        return std::nullopt;
    return static_cast<std::uint32_t>(*parts[0] << 16 | *parts[1] << 8 | *parts[2]);
}

std::optional<std::uint32_t> hexadecimal(std::string_view spec)
{
    if (startsWithFolded(spec, "rgb:")) {
        const auto parts = fields(spec.substr(4));
        if (!parts)
            return std::nullopt;
        return packed({component((*parts)[0], true), component((*parts)[1], true), component((*parts)[2], true)});
    }
    if (spec.size() < 4 || spec[0] != '#' || (spec.size() - 1) % 3 != 0 || spec.size() > 13)
        return std::nullopt;
    const std::size_t width = (spec.size() - 1) / 3;
    return packed({component(spec.substr(1, width), false), component(spec.substr(1 + width, width), false),
                   component(spec.substr(1 + 2 * width, width), false)});
}

std::optional<std::uint32_t> named(std::string_view spec)
{
    std::string lower(spec);
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    const auto table = TerminalColorTables::names();
    const auto found = std::lower_bound(table.begin(), table.end(), std::string_view(lower),
                                        [](const TerminalColorTables::NamedColor& entry, std::string_view name) {
                                            return entry.name < name;
                                        });
    if (found == table.end() || found->name != lower)
        return std::nullopt;
    return found->rgb;
}

Vector labToXyz(const Vector& lab)
{
    const Vector& white = whitePoint();
    const auto [lightness, a, b] = lab;
    if (lightness >= kLinearLightness) {
        const double fy = (lightness + 16) / 116;
        return {white[0] * std::pow(fy + a / 5, 3), white[1] * std::pow(fy, 3), white[2] * std::pow(fy - b / 2, 3)};
    }
    const double y = lightness / 9.03292;
    return {white[0] * (y + a / 3893.5), white[1] * y, white[2] * (y - b / 1557.4)};
}

// A lightness and a step from the white point in u'v', as CIE L*u*v* and
// TekHVC give them.
std::optional<Vector> fromLightness(double lightness, double du, double dv)
{
    if (!(lightness > 0))
        return lightness == 0 ? std::optional<Vector>(Vector{}) : std::nullopt;
    const auto [whiteU, whiteV] = chromaticity(whitePoint());
    const double v = whiteV + dv;
    if (v == 0)
        return std::nullopt;
    return fromChromaticity(whiteU + du, v, luminance(lightness));
}

std::optional<Vector> deviceIndependent(std::string_view spec)
{
    static constexpr std::string_view kForms[] = {"ciexyz:", "cieuvy:", "ciexyy:", "cielab:", "cieluv:", "tekhvc:"};
    const auto form = std::ranges::find_if(kForms, [&](std::string_view prefix) { return startsWithFolded(spec, prefix); });
    if (form == std::end(kForms))
        return std::nullopt;
    const auto values = numbers(spec.substr(form->size()));
    if (!values)
        return std::nullopt;
    const auto [first, second, third] = *values;
    switch (form - std::begin(kForms)) {
    case 0:
        return *values;
    case 1: { // u', v', Y
        const double denominator = 6 * first - 16 * second + 12;
        if (denominator == 0 || second == 0)
            return std::nullopt;
        const double x = 9 * first / denominator;
        const double y = 4 * second / denominator;
        return Vector{x / y * third, third, (1 - x - y) / y * third};
    }
    case 2: // x, y, Y
        if (second == 0)
            return std::nullopt;
        return Vector{first / second * third, third, (1 - first - second) / second * third};
    case 3:
        return labToXyz(*values);
    case 4: // L*, u*, v*
        if (!(first > 0))
            return fromLightness(first, 0, 0);
        return fromLightness(first, 100 * second / (13 * first), 100 * third / (13 * first));
    default: { // hue in degrees, value (L*), chroma
        if (!(second > 0))
            return fromLightness(second, 0, 0);
        const auto [whiteU, whiteV] = chromaticity(whitePoint());
        const double hue = first * std::numbers::pi / 180 + std::atan2(kBestRedV - whiteV, kBestRedU - whiteU);
        const double radius = third / (kTekChromaScale * second);
        return fromLightness(second, radius * std::cos(hue), radius * std::sin(hue));
    }
    }
}

std::optional<std::uint32_t> intensitiesSpec(std::string_view spec)
{
    const auto values = numbers(spec.substr(5));
    if (!values || !inGamut(*values))
        return std::nullopt;
    return deviceColor(*values);
}

} // namespace

std::optional<std::uint32_t> parse(std::string_view spec)
{
    if (startsWithFolded(spec, "rgbi:"))
        return intensitiesSpec(spec);
    if (startsWithFolded(spec, "rgb:") || (!spec.empty() && spec[0] == '#'))
        return hexadecimal(spec);
    if (const auto xyz = deviceIndependent(spec))
        return showable(*xyz);
    if (spec.find(':') != std::string_view::npos)
        return std::nullopt;
    return named(spec);
}

} // namespace TerminalColorSpec
