// The sample effects of KorvelSamples.dll, for its class factory and its
// registration.
#pragma once

#include "samples/SampleEffect.h"

#include <cmath>

extern const CLSID CLSID_KorvelSampleEcho;
extern const CLSID CLSID_KorvelSampleTone;

HRESULT createEchoEffect(IUnknown* outer, REFIID iid, void** out);
HRESULT createToneEffect(IUnknown* outer, REFIID iid, void** out);
HRESULT createParameterPage(IUnknown* outer, REFIID iid, void** out);

const EffectDescription& echoEffectDescription();
const EffectDescription& toneEffectDescription();

// A processed value back to a 16-bit sample: rounded to nearest, limited to
// the 16-bit range.
inline int16_t toSample(float x)
{
    const float r = std::floor(x + 0.5f);
    if (r >= 32767.0f) return 32767;
    if (r <= -32768.0f) return -32768;
    return int16_t(r);
}
