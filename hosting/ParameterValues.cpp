#include "hosting/ParameterValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The whole values of a bool or an enum run from the lower end up.
double lowerEnd(const ParameterShape& shape) noexcept
{
    return std::min(shape.minimum, shape.maximum);
}

std::string wholeNumber(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", std::nearbyint(value) + 0.0);
    return text;
}

// Enough decimals to tell a thousandth of the range apart, never more than
// four, and none that are trailing zeros: "250", "-6.5", "0.125".
std::string decimalNumber(double value, double span)
{
    if (!std::isfinite(value)) return value != value ? "nan" : (value < 0 ? "-inf" : "inf");
    int decimals = 0;
    if (std::isfinite(span) && span > 0.0)
        decimals = int(std::floor(3.0 - std::log10(span)));
    decimals = std::max(0, std::min(4, decimals));
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

}  // namespace

bool isKnownParameterType(MP_TYPE type) noexcept
{
    return type == MPT_INT || type == MPT_FLOAT || type == MPT_BOOL || type == MPT_ENUM;
}

double realFromNormalised(double minimum, double maximum, double normalised) noexcept
{
    // One formula serves both directions of range: at 0.0 the minimum, at
    // 1.0 the maximum.
    return minimum + normalised * (maximum - minimum);
}

double normalisedFromReal(double minimum, double maximum, double value) noexcept
{
    if (minimum < maximum) return (value - minimum) / (maximum - minimum);
    if (minimum > maximum) return 1.0 - (value - maximum) / (minimum - maximum);
    return 0.0;
}

float settableValue(MP_TYPE type, double value) noexcept
{
    if (type == MPT_FLOAT) return float(value);
    // Nearest integer, halves to even (the default rounding mode).
    return std::nearbyint(float(value));
}

double limitToRange(double minimum, double maximum, double value) noexcept
{
    const double low = std::min(minimum, maximum);
    const double high = std::max(minimum, maximum);
    return std::max(low, std::min(high, value));
}

int valueNameCount(const ParameterShape& shape) noexcept
{
    if (shape.type == MPT_BOOL) return 2;
    if (shape.type != MPT_ENUM) return 0;
    const double span = std::fabs(shape.maximum - shape.minimum);
    if (!std::isfinite(span)) return 0;
    // An effect with an absurd range is not listed value by value.
    return int(std::min(double(maxValueNames), std::floor(span + 0.5) + 1.0));
}

std::string valueNameOf(const ParameterShape& shape, int position)
{
    if (position < 0 || position >= valueNameCount(shape)) return std::string();
    if (size_t(position) < shape.valueNames.size() && !shape.valueNames[size_t(position)].isEmpty())
        return shape.valueNames[size_t(position)].str();
    if (shape.type == MPT_BOOL) return position ? "On" : "Off";
    return wholeNumber(lowerEnd(shape) + position);
}

std::string formatParameterValue(const ParameterShape& shape, double value, const std::string& unit)
{
    std::string text;
    if (shape.type == MPT_BOOL || shape.type == MPT_ENUM) {
        // A named value has no unit; a value between or beyond the names
        // shows as its number.
        const double position = std::nearbyint(value) - lowerEnd(shape);
        if (position >= 0.0 && position < double(valueNameCount(shape))) return valueNameOf(shape, int(position));
        text = std::isfinite(value) ? wholeNumber(value) : decimalNumber(value, 0.0);
    } else if (shape.type == MPT_INT) {
        text = std::isfinite(value) ? wholeNumber(value) : decimalNumber(value, 0.0);
    } else {
        text = decimalNumber(value, std::fabs(shape.maximum - shape.minimum));
    }
    if (!unit.empty()) text += " " + unit;
    return text;
}

std::vector<CString> valueNamesFromParamText(const wchar_t* text, long length)
{
    std::vector<CString> names;
    if (!text) return names;
    long at = 0;
    auto inBounds = [&] { return length < 0 || at < length; };
    // Skips the label and the unit, then reads names up to the empty one.
    for (int part = 0; inBounds(); ++part) {
        const long start = at;
        while (inBounds() && text[at] != 0) ++at;
        if (!inBounds()) break;  // no terminator within the block: the rest is not trusted
        const long count = at - start;
        ++at;
        if (part < 2) continue;
        if (count == 0 || names.size() >= size_t(maxValueNames)) break;
        names.push_back(narrowFromWide(text + start, int(count)));
    }
    return names;
}
