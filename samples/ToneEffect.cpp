// Korvel Sample Gain/Tone: a gain stage with bass and treble shelves.
// With both shelves at 0 dB it is a plain gain: every sample is multiplied
// by the gain and rounded, which makes it easy to check by ear and by test.
#include "samples/SampleEffect.h"
#include "samples/SampleEffects.h"

#include <cmath>

// {A6A8526F-9347-4160-A1B8-1FFD27D42E95}
const CLSID CLSID_KorvelSampleTone = {0xA6A8526F, 0x9347, 0x4160, {0xA1, 0xB8, 0x1F, 0xFD, 0x27, 0xD4, 0x2E, 0x95}};

namespace {

enum { gain, bass, treble };

const ParameterDescription toneParameters[] = {
    {L"Gain", L"dB", MPT_FLOAT, -24.0f, 12.0f, 0.0f},
    {L"Bass", L"dB", MPT_FLOAT, -12.0f, 12.0f, 0.0f},
    {L"Treble", L"dB", MPT_FLOAT, -12.0f, 12.0f, 0.0f},
};

const ProgramDescription tonePrograms[] = {
    {L"Flat", {0.0f, 0.0f, 0.0f}},
    {L"Warm", {-3.0f, 4.5f, -3.0f}},  // the bass boost made up for by the gain
    {L"Bright", {-1.5f, -1.5f, 6.0f}},
    {L"Thin", {0.0f, -12.0f, 2.0f}},
    {L"Quiet (-12 dB)", {-12.0f, 0.0f, 0.0f}},
};

const EffectDescription toneDescription = {
    &CLSID_KorvelSampleTone, L"Korvel Sample Gain/Tone", toneParameters, 3, tonePrograms, 5,
};

constexpr double pi = 3.14159265358979323846;
constexpr double bassCorner = 150.0;     // Hz
constexpr double trebleCorner = 5000.0;  // Hz

// One second-order shelf (the well-known "cookbook" shelving filter with a
// slope of 1), transposed direct form II, one state pair per channel.
struct Shelf {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double s1[2] = {}, s2[2] = {};
    bool flat = true;

    void design(bool high, double gainDb, double corner, double rate)
    {
        flat = gainDb == 0.0;
        if (flat) return;
        const double A = std::pow(10.0, gainDb / 40.0);
        const double w = 2.0 * pi * corner / rate;
        const double c = std::cos(w);
        const double alpha = std::sin(w) / 2.0 * std::sqrt(2.0);
        const double k = 2.0 * std::sqrt(A) * alpha;
        const double sign = high ? -1.0 : 1.0;  // the high shelf mirrors the cosine terms
        const double a0 = (A + 1) + sign * (A - 1) * c + k;
        b0 = A * ((A + 1) - sign * (A - 1) * c + k) / a0;
        b1 = sign * 2 * A * ((A - 1) - sign * (A + 1) * c) / a0;
        b2 = A * ((A + 1) - sign * (A - 1) * c - k) / a0;
        a1 = -sign * 2 * ((A - 1) + sign * (A + 1) * c) / a0;
        a2 = ((A + 1) + sign * (A - 1) * c - k) / a0;
    }

    void reset() { s1[0] = s1[1] = s2[0] = s2[1] = 0; }

    double run(int channel, double x)
    {
        if (flat) return x;
        const double y = b0 * x + s1[channel];
        s1[channel] = b1 * x - a1 * y + s2[channel];
        s2[channel] = b2 * x - a2 * y;
        return y;
    }
};

class ToneEffect final : public SampleEffect {
public:
    explicit ToneEffect(IUnknown* outer) : SampleEffect(toneDescription, outer) {}

protected:
    void prepare(int) override { designed = false; }

    void reset() override
    {
        low.reset();
        high.reset();
    }

    void process(const int16_t* in, int16_t* out, uint32_t frames) override
    {
        const float g = parameter(gain), b = parameter(bass), t = parameter(treble);
        // New coefficients only when a parameter moved; the filter states
        // carry on, so a change does not click.
        if (!designed || g != designedGain || b != designedBass || t != designedTreble) {
            linearGain = float(std::pow(10.0, g / 20.0));
            low.design(false, b, bassCorner, sampleRate());
            high.design(true, t, trebleCorner, sampleRate());
            if (low.flat) low.reset();
            if (high.flat) high.reset();
            designedGain = g;
            designedBass = b;
            designedTreble = t;
            designed = true;
        }
        if (low.flat && high.flat) {
            for (uint32_t i = 0; i < 2 * frames; ++i) out[i] = toSample(float(in[i]) * linearGain);
            return;
        }
        for (uint32_t i = 0; i < frames; ++i) {
            for (int ch = 0; ch < 2; ++ch) {
                double x = in[2 * i + ch];
                x = high.run(ch, low.run(ch, x));
                out[2 * i + ch] = toSample(float(x) * linearGain);
            }
        }
    }

private:
    Shelf low, high;
    bool designed = false;
    float designedGain = 0, designedBass = 0, designedTreble = 0;
    float linearGain = 1.0f;
};

}  // namespace

HRESULT createToneEffect(IUnknown* outer, REFIID iid, void** out)
{
    return createSampleEffect<ToneEffect>(outer, iid, out);
}

const EffectDescription& toneEffectDescription() { return toneDescription; }
