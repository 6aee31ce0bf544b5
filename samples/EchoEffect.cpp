// Korvel Sample Echo: a stereo echo with feedback, optionally ping-pong
// (each repeat crosses to the other side).
#include "samples/SampleEffect.h"
#include "samples/SampleEffects.h"

#include <algorithm>
#include <cmath>
#include <vector>

// {95618A55-CA62-4184-A588-65442E6C5265}
const CLSID CLSID_KorvelSampleEcho = {0x95618A55, 0xCA62, 0x4184, {0xA5, 0x88, 0x65, 0x44, 0x2E, 0x6C, 0x52, 0x65}};

namespace {

// The order is that of echoParameters and of the values in each program, since these names serve
// as indexes into the parameter values.
enum { delayTime, feedback, mix, pingPong };

const ParameterDescription echoParameters[] = {
    {L"Delay", L"ms", MPT_FLOAT, 10.0f, 1000.0f, 350.0f},
    {L"Feedback", L"%", MPT_FLOAT, 0.0f, 90.0f, 40.0f},
    {L"Mix", L"%", MPT_FLOAT, 0.0f, 100.0f, 35.0f},
    {L"Ping-pong", L"", MPT_BOOL, 0.0f, 1.0f, 0.0f},
};

const ProgramDescription echoPrograms[] = {
    {L"Room echo", {350.0f, 40.0f, 35.0f, 0.0f}},
    {L"Slapback", {90.0f, 0.0f, 45.0f, 0.0f}},
    {L"Ping-pong dotted eighths", {375.0f, 55.0f, 40.0f, 1.0f}},  // at 120 beats a minute
    {L"Long tail", {750.0f, 75.0f, 30.0f, 0.0f}},
};

const EffectDescription echoDescription = {
    &CLSID_KorvelSampleEcho, L"Korvel Sample Echo", echoParameters, 4, echoPrograms, 4,
};

class EchoEffect final : public SampleEffect {
public:
    explicit EchoEffect(IUnknown* outer) : SampleEffect(echoDescription, outer) {}

protected:
    // One second of delay line per channel at the stream's rate, plus one.
    void prepare(int rate) override
    {
        // The extra slot leaves room for the longest delay: 1000 ms at 44100 Hz is 44100 frames,
        // in a line of 44101.
        length = size_t(rate) + 1;
        left.assign(length, 0.0f);
        right.assign(length, 0.0f);
    }

    void reset() override
    {
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        position = 0;
    }

    void process(const int16_t* in, int16_t* out, uint32_t frames) override
    {
        // Parameters are read once per buffer.
        size_t delay = size_t(parameter(delayTime) * 0.001f * float(sampleRate()) + 0.5f);
        // The 0.5 above rounds to the nearest frame: 350 ms at 44100 Hz gives 15435. The limits
        // keep the read index inside the line and off the slot about to be overwritten. Needs
        // prepare to have run.
        delay = std::min(std::max<size_t>(delay, 1), length - 1);
        const float fb = parameter(feedback) * 0.01f;
        const float wet = parameter(mix) * 0.01f;
        const float dry = 1.0f - wet;
        const bool cross = parameter(pingPong) >= 0.5f;

        for (uint32_t i = 0; i < frames; ++i) {
            // Wraps backwards around the ring: with length 44101, delay 15435 and position 100,
            // the slot read is 28766.
            const size_t read = position >= delay ? position - delay : position + length - delay;
            // Input and echoes go into locals before anything is written, so in and out may be the
            // same buffer.
            const float inL = in[2 * i], inR = in[2 * i + 1];
            const float echoL = left[read], echoR = right[read];
            if (cross) {
                // The left input starts on the left; each repeat swaps sides.
                left[position] = inL + fb * echoR;
                right[position] = inR + fb * echoL;
            } else {
                left[position] = inL + fb * echoL;
                right[position] = inR + fb * echoR;
            }
            // The mix is applied only here, not in the line, so a new Mix value also changes
            // echoes already stored.
            out[2 * i] = toSample(dry * inL + wet * echoL);
            out[2 * i + 1] = toSample(dry * inR + wet * echoR);
            if (++position == length) position = 0;
        }
    }

private:
    std::vector<float> left, right;
    size_t length = 1;
    size_t position = 0;
};

}  // namespace

HRESULT createEchoEffect(IUnknown* outer, REFIID iid, void** out)
{
    return createSampleEffect<EchoEffect>(outer, iid, out);
}

const EffectDescription& echoEffectDescription() { return echoDescription; }
