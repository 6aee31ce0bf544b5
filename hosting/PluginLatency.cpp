// The effect's latency as its own interfaces report it, in frames at the
// rate the stream runs at.
#include "hosting/HostedPlugin.h"

#include <mediaobj.h>

#include <algorithm>
#include <cstdint>

bool HostedPlugin::reportedLatency(int32_t& frames)
{
    frames = 0;
    if (!effect) return false;
    REFERENCE_TIME time = 0;
    bool reported = false;
    // A DMO says it through IMediaObject, which the DMO wrapper filter hands
    // out as its own; E_NOTIMPL there means "assume none".
    if (ComPtr<IMediaObject> dmo = effect.query<IMediaObject>())
        reported = SUCCEEDED(dmo->GetInputMaxLatency(0, &time));
    // A DirectShow filter on itself or on its output pin.
    if (!reported) {
        ComPtr<IAMLatency> latency = effect.query<IAMLatency>();
        if (!latency && effectOutputPin) latency = effectOutputPin.query<IAMLatency>();
        reported = latency && SUCCEEDED(latency->GetLatency(&time));
    }
    if (!reported) return false;
    // 100 ns units to the nearest frame; a negative answer counts as none.
    const double exact = double(time) * double(sampleRate) / 1e7;
    frames = exact > 0.0 ? int32_t(std::min(exact + 0.5, double(INT32_MAX))) : 0;
    return true;
}
