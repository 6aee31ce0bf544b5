// The one 16-bit sample scale: a float sample x goes to 16 bits as
// toInt16(x * 32767) and a 16-bit value s comes back as s * (1/32767), so
// that every 16-bit value from -32768 to 32767 survives the way there and
// back exactly, and a 16-bit stream through an effect at unity gives back the
// host's samples bit for bit.
//
// Header only, so that a host (the korvel tool) writes and reads 16-bit audio
// with the same rule as the module without linking any of it.
#pragma once

#include <cstdint>
#include <cstring>

// 32767 as a single-precision constant (bit pattern 0x46FFFE00). Its product
// with a float sample is exact in double precision (24 + 15 significant bits),
// so the rounding below sees the true value.
constexpr float int16Scale = 32767.0f;

// The way back: 1/32767 as a single-precision constant; each product is
// rounded to single precision. 32767 comes back as exactly 1.0.
constexpr float int16Step = 1.0f / 32767.0f;

// 1.5 * 2^52: added to a double of magnitude below 2^51 it leaves that value
// rounded to an integer (nearest, halves to even) in the low bits of the
// sum's pattern. No rounding-mode change and no library call.
constexpr double int16RoundingConstant = 6755399441055744.0;

// One scaled sample to 16 bits: rounded to nearest, halves to even, clamped
// to -32768..32767. Clamping first keeps the sum within the range where the
// rounding constant works; infinities clamp and NaN gives 0. Rounding and
// clamping commute at whole-number bounds, so this equals rounding first and
// saturating after, which is what the vector kernels do.
inline int16_t toInt16(double x) noexcept
{
    if (x != x) return 0;
    if (x >= 32767.0) return 32767;
    if (x <= -32768.0) return -32768;
    const double sum = x + int16RoundingConstant;
    uint64_t bits;
    std::memcpy(&bits, &sum, sizeof bits);
    return int16_t(int32_t(uint32_t(bits)));
}

// A host's float sample to 16 bits: 1.0 gives 32767, -1.0 gives -32767.
inline int16_t int16FromFloat(float x) noexcept
{
    return toInt16(double(x) * double(int16Scale));
}

// A 16-bit sample back to float: 32767 gives 1.0, -32768 gives
// -1.000030517578125.
inline float floatFromInt16(int16_t s) noexcept
{
    return float(s) * int16Step;
}
