#include "hosting/HostedPlugin.h"

#include "endpoints/EndpointFilter.h"
#include "endpoints/EndpointInputPin.h"
#include "endpoints/EndpointOutputPin.h"
#include "hosting/SampleConversion.h"
#include "module/ModuleSettings.h"

// The whole data path of one block, on the caller's thread: the host's block
// into the standing sample, the sample into the effect, whose output lands in
// the host's buffers through the target pin before Deliver returns. No lock,
// no allocation, and nothing here throws: the pins answer HRESULTs.
void HostedPlugin::processBlock(float** input, float** output, int32_t /*reserved*/) noexcept
{
    if (!active || !source || !target) return;
    EndpointOutputPin* sourcePin = source->outputPin();
    EndpointInputPin* targetPin = target->inputPin();
    if (!sourcePin->currentBuffer) return;

    fillSample(input, moduleSettings().blockSize, sourcePin->isFloat, sourcePin->channelCount,
               sourcePin->currentBuffer, sourcePin->currentSize);
    targetPin->channelCursor = output;
    targetPin->receivedBytes = 0;
    sourcePin->Deliver(sourcePin->currentSample);
    // The host's pointers are valid only for this call: output the effect
    // delivers later is dropped rather than written through them.
    targetPin->channelCursor = nullptr;
}
