// Running the effect at the host's rate. Both connections are taken down and
// made anew with the format rows at the new rate; when the effect refuses
// that rate, they are made again at the rate it had, so that the plug-in is
// as it was. Called on the host's thread, never while processBlock runs.
#include "hosting/HostedPlugin.h"

#include "endpoints/EndpointFilter.h"
#include "endpoints/EndpointInputPin.h"
#include "endpoints/EndpointOutputPin.h"

namespace {
// The rates a host may ask for: telephone speech to four times 96 kHz.
constexpr int32_t lowestRate = 8000;
constexpr int32_t highestRate = 384000;
}  // namespace

bool HostedPlugin::changeSampleRate(int32_t rate)
{
    if (rate < lowestRate || rate > highestRate) return false;
    if (rate == sampleRate) return true;
    if (!effect || !source || !target || !graph) return false;

    // The connections change only between stopped filters; the source pin
    // gives back its standing sample here and takes a new one of the new
    // size when it runs again.
    effect->Stop();
    source->Stop();
    target->Stop();
    const int32_t previous = sampleRate;
    const bool changed = reconnectAt(rate);
    // Should the old rate itself fail now, the plug-in stays unconnected and
    // processBlock leaves the host's output alone.
    if (!changed) reconnectAt(previous);
    if (active) {
        effect->Run(0);
        source->Run(0);
        target->Run(0);
    }
    return changed;
}

bool HostedPlugin::reconnectAt(int32_t rate) noexcept
{
    disconnectEffect();
    sampleRate = rate;
    try {
        connectEffect();
        return true;
    } catch (...) {
        // A half-made connection goes too, so that the next try starts clean.
        disconnectEffect();
        return false;
    }
}

// Both pins of both connections: the graph's Disconnect takes one pin at a
// time. A pin that is not connected answers S_FALSE, which is fine.
void HostedPlugin::disconnectEffect() noexcept
{
    graph->Disconnect(source->GetPin(0));
    graph->Disconnect(effectInputPin.get());
    graph->Disconnect(effectOutputPin.get());
    graph->Disconnect(target->GetPin(0));
}
