// Sample formats, their names, dither, and the conversion of a file's
// samples to float channels and back.
#include "tools/korvel/Wav.h"

#include "support/Int16Sample.h"
#include "support/SampleKernels.h"
#include "tools/korvel/WavLayout.h"

#include <cmath>
#include <cstring>

using namespace wavlayout;

namespace {

// Rounds to the nearest whole number (halves to even) by adding 1.5 * 2^52;
// for |v| below 2^31, as every caller has clamped it to.
inline int32_t roundToInt(double v)
{
    const double sum = v + 6755399441055744.0;
    uint64_t bits;
    std::memcpy(&bits, &sum, sizeof bits);
    return int32_t(uint32_t(bits));
}

}  // namespace

const char formatOptions[] = "pcm8|pcm16|pcm24|pcm32|float|float64";
const char ditherOptions[] = "tpdf|none";

int bytesPerSample(SampleFormat format)
{
    switch (format) {
    case SampleFormat::pcm8: return 1;
    case SampleFormat::pcm16: return 2;
    case SampleFormat::pcm24: return 3;
    case SampleFormat::pcm32: return 4;
    case SampleFormat::float32: return 4;
    case SampleFormat::float64: return 8;
    }
    return 2;
}

bool isFloat(SampleFormat format) { return format == SampleFormat::float32 || format == SampleFormat::float64; }

int precisionOf(SampleFormat format)
{
    if (format == SampleFormat::float32) return 24;
    if (format == SampleFormat::float64) return 53;
    return 8 * bytesPerSample(format);
}

const char* formatName(SampleFormat format)
{
    switch (format) {
    case SampleFormat::pcm8: return "8-bit PCM";
    case SampleFormat::pcm16: return "16-bit PCM";
    case SampleFormat::pcm24: return "24-bit PCM";
    case SampleFormat::pcm32: return "32-bit PCM";
    case SampleFormat::float32: return "32-bit float";
    case SampleFormat::float64: return "64-bit float";
    }
    return "?";
}

const char* formatOption(SampleFormat format)
{
    switch (format) {
    case SampleFormat::pcm8: return "pcm8";
    case SampleFormat::pcm16: return "pcm16";
    case SampleFormat::pcm24: return "pcm24";
    case SampleFormat::pcm32: return "pcm32";
    case SampleFormat::float32: return "float";
    case SampleFormat::float64: return "float64";
    }
    return "?";
}

bool parseFormatOption(const std::string& text, SampleFormat& format)
{
    for (SampleFormat f : {SampleFormat::pcm8, SampleFormat::pcm16, SampleFormat::pcm24, SampleFormat::pcm32,
                           SampleFormat::float32, SampleFormat::float64})
        if (text == formatOption(f)) {
            format = f;
            return true;
        }
    return false;
}

bool parseDitherOption(const std::string& text, Dither& dither)
{
    if (text == "tpdf") dither = Dither::tpdf;
    else if (text == "none") dither = Dither::none;
    else return false;
    return true;
}

Dither defaultDither(SampleFormat source, SampleFormat output)
{
    return !isFloat(output) && precisionOf(output) < precisionOf(source) ? Dither::tpdf : Dither::none;
}

std::string describe(const WavFormat& format)
{
    return std::to_string(format.rate) + " Hz, " + formatName(format.sample) + ", " +
           (format.channels == 1 ? "mono" : format.channels == 2 ? "stereo" : std::to_string(format.channels) + " channels");
}

void decodeSamples(const uint8_t* in, SampleFormat format, int channels, size_t frames, float* const* out)
{
    // The common cases through the module's own vector kernels, which give
    // the same bits as the loops below.
    if (channels == 2 && frames <= 0x7FFFFFFF && (format == SampleFormat::pcm16 || format == SampleFormat::float32)) {
        const SampleKernels& kernels = sampleKernels();
        if (format == SampleFormat::pcm16) kernels.channelsFromInt16(in, out[0], out[1], int32_t(frames));
        else kernels.deinterleave(in, out[0], out[1], int32_t(frames));
        return;
    }
    const size_t step = size_t(channels) * size_t(bytesPerSample(format));
    for (int c = 0; c < channels; ++c) {
        const uint8_t* p = in + size_t(c) * size_t(bytesPerSample(format));
        float* o = out[c];
        switch (format) {
        case SampleFormat::pcm8:
            for (size_t i = 0; i < frames; ++i, p += step) o[i] = float(int(p[0]) - 128) * (1.0f / 128.0f);
            break;
        case SampleFormat::pcm16:
            // As the module reads 16-bit samples: 32767 is exactly 1.0.
            for (size_t i = 0; i < frames; ++i, p += step) o[i] = floatFromInt16(int16_t(le16(p)));
            break;
        case SampleFormat::pcm24:
            for (size_t i = 0; i < frames; ++i, p += step) {
                const int32_t s = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
                o[i] = float(s) * (1.0f / 8388608.0f);
            }
            break;
        case SampleFormat::pcm32:
            for (size_t i = 0; i < frames; ++i, p += step) o[i] = float(int32_t(le32(p))) * (1.0f / 2147483648.0f);
            break;
        case SampleFormat::float32:
            for (size_t i = 0; i < frames; ++i, p += step) std::memcpy(&o[i], p, 4);
            break;
        case SampleFormat::float64:
            for (size_t i = 0; i < frames; ++i, p += step) {
                double d;
                std::memcpy(&d, p, 8);
                o[i] = float(d);
            }
            break;
        }
    }
}

// Two uniform values of -0.5 to 0.5 summed: triangular, one step either way.
double SampleEncoder::noise()
{
    auto uniform = [this] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return double(state) * (1.0 / 4294967296.0) - 0.5;
    };
    const double a = uniform();
    return a + uniform();
}

namespace {

// The smallest float that a 16-bit output clips, either way: the first whose
// scaled value rounds beyond the 16-bit range.
float firstClipping(double bound, bool upwards)
{
    float f = float(bound / double(int16Scale));
    auto clips = [&](float x) { return upwards ? double(x) * double(int16Scale) >= bound : double(x) * double(int16Scale) < bound; };
    while (clips(f)) f = std::nextafter(f, upwards ? 0.0f : -2.0f);
    while (!clips(f)) f = std::nextafter(f, upwards ? 2.0f : -2.0f);
    return f;
}

// Samples a 16-bit output clips, as the loop below counts them (NaN too),
// in a form the compiler turns into vector compares.
uint64_t clipsIn16Bits(const float* x, size_t n)
{
    static const float high = firstClipping(32767.5, true), low = firstClipping(-32768.5, false);
    uint32_t count = 0;
    for (size_t i = 0; i < n; ++i) count += !(x[i] < high && x[i] > low);
    return count;
}

}  // namespace

void SampleEncoder::encode(const float* const* in, int channels, size_t frames, uint8_t* out)
{
    const int width = bytesPerSample(format);
    const size_t step = size_t(channels) * size_t(width);
    const bool dithered = dither == Dither::tpdf && !isFloat(format);
    // Stereo without dither: the module's vector kernels, the same bits as
    // the loops below.
    if (channels == 2 && !dithered && frames <= 0x7FFFFFFF &&
        (format == SampleFormat::pcm16 || format == SampleFormat::float32)) {
        const SampleKernels& kernels = sampleKernels();
        if (format == SampleFormat::pcm16) {
            clips += clipsIn16Bits(in[0], frames) + clipsIn16Bits(in[1], frames);
            kernels.int16FromChannels(in[0], in[1], out, int32_t(frames));
        } else {
            kernels.interleave(in[0], in[1], out, int32_t(frames));
        }
        return;
    }
    for (int c = 0; c < channels; ++c) {
        const float* x = in[c];
        uint8_t* p = out + size_t(c) * size_t(width);
        if (format == SampleFormat::float32) {
            for (size_t i = 0; i < frames; ++i, p += step) std::memcpy(p, &x[i], 4);
            continue;
        }
        if (format == SampleFormat::float64) {
            for (size_t i = 0; i < frames; ++i, p += step) {
                const double d = x[i];
                std::memcpy(p, &d, 8);
            }
            continue;
        }
        if (format == SampleFormat::pcm16) {
            // The module's own conversion, so that 16-bit samples come back
            // exactly as they went in. Clipped: a sample beyond full scale
            // that rounding cannot bring back into range.
            for (size_t i = 0; i < frames; ++i, p += step) {
                const double v = double(x[i]) * double(int16Scale) + (dithered ? noise() : 0.0);
                if (!(v < 32767.5 && v >= -32768.5)) ++clips;
                const int16_t s = toInt16(v);
                p[0] = uint8_t(s);
                p[1] = uint8_t(uint16_t(s) >> 8);
            }
            continue;
        }
        const double scale = format == SampleFormat::pcm8 ? 128.0 : format == SampleFormat::pcm24 ? 8388608.0 : 2147483648.0;
        const double low = -scale, high = scale - 1.0;
        for (size_t i = 0; i < frames; ++i, p += step) {
            double v = double(x[i]) * scale + (dithered ? noise() : 0.0);
            // Full scale itself (1.0 and -1.0) is no clipping, though 1.0 is
            // one step beyond the largest value.
            if (!(v < high + 0.5 && v >= low - 0.5)) {
                if (!(std::fabs(x[i]) <= 1.0f)) ++clips;
                v = v >= high ? high : low;  // NaN goes to the low end
            }
            const int32_t s = roundToInt(v);
            if (format == SampleFormat::pcm8) {
                p[0] = uint8_t(s + 128);
            } else if (format == SampleFormat::pcm24) {
                p[0] = uint8_t(s);
                p[1] = uint8_t(s >> 8);
                p[2] = uint8_t(s >> 16);
            } else {
                const uint32_t u = uint32_t(s);
                p[0] = uint8_t(u);
                p[1] = uint8_t(u >> 8);
                p[2] = uint8_t(u >> 16);
                p[3] = uint8_t(u >> 24);
            }
        }
    }
}

