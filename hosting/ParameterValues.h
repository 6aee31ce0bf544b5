// A parameter's value three ways: in the effect's own units, normalised for
// the host (0.0 at the minimum, 1.0 at the maximum, whichever way round the
// effect's range runs), and as text. Plain arithmetic on what the effect's
// IMediaParamInfo told us; no COM here.
#pragma once

#include "support/Text.h"

#include <windows.h>
#include <medparam.h>

#include <string>
#include <vector>

// What the host may know of one parameter: MP_PARAMINFO's numbers, and the
// names of its values when it is a bool or an enum.
struct ParameterShape {
    MP_TYPE type = MPT_FLOAT;
    double minimum = 0.0;
    double maximum = 0.0;
    std::vector<CString> valueNames;  // the effect's own; may be fewer than the values
};

// The four kinds there are; anything else an effect answers is not served.
bool isKnownParameterType(MP_TYPE type) noexcept;

// value (normalised) in the effect's units. Unclamped: 1.5 lies beyond the
// maximum. Double precision, as the host's float can then round once.
double realFromNormalised(double minimum, double maximum, double normalised) noexcept;

// The inverse; a parameter without a range sits at 0.
double normalisedFromReal(double minimum, double maximum, double value) noexcept;

// What is handed to IMediaParams::SetParam for a value in the effect's
// units: a float stays, the whole kinds go to the nearest integer with
// halves to even (after rounding to float, as the effect stores floats).
float settableValue(MP_TYPE type, double value) noexcept;

// value limited to the range, whichever way round it runs.
double limitToRange(double minimum, double maximum, double value) noexcept;

// The number of named values of a bool (2) or an enum (one a whole value
// from the lower to the upper end, at most maxValueNames); 0 otherwise.
int valueNameCount(const ParameterShape& shape) noexcept;
constexpr int maxValueNames = 1024;

// The name of the position-th value: the effect's own, else "Off"/"On" for
// a bool and the number for an enum. Empty outside the count.
std::string valueNameOf(const ParameterShape& shape, int position);

// value as a host shows it: a name for a bool or enum, the whole number for
// an int, for a float as many decimals as the range needs (a thousandth of
// it, at most four, no trailing zeros); then the unit, after a space.
std::string formatParameterValue(const ParameterShape& shape, double value, const std::string& unit);

// The value names in IMediaParamInfo::GetParamText's answer: label, unit,
// then one name a value, each zero-terminated, ended by an empty text.
// length bounds the walk (in characters; negative: trust the terminators).
std::vector<CString> valueNamesFromParamText(const wchar_t* text, long length);
