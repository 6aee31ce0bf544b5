// EndpointFilter: one end of a hosted effect's filter graph. Direction 0
// makes the source (one EndpointOutputPin, from which the host's blocks are
// delivered to the effect), direction 1 the target (one EndpointInputPin,
// which copies what the effect delivers into the host's buffers).
//
// Owned by the HostedPlugin that creates it, which deletes it. Its reference
// count starts at 1 and the pin holds one more, so the references the graph
// and the effect take and give back never bring it to zero; a Release never
// destroys it in any case. filterLock is the filter lock of the base and of
// the pin: state changes, connections and GetPin take it; the data path
// (Deliver, Receive) runs on the host's processing thread without it.
#pragma once

#include "baseclasses/BaseFilter.h"

#include <cstdint>

class EndpointOutputPin;
class EndpointInputPin;

class EndpointFilter : public CBaseFilter {
public:
    // objectName is a diagnostic name of the object, not its graph name.
    EndpointFilter(const char* objectName, int32_t direction);
    ~EndpointFilter() override;
    EndpointFilter(const EndpointFilter&) = delete;
    EndpointFilter& operator=(const EndpointFilter&) = delete;

    // INonDelegatingUnknown: counts down but never deletes; the owner does.
    STDMETHODIMP_(ULONG) NonDelegatingRelease() noexcept override;

    // CBaseFilter
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    const AMOVIESETUP_FILTER* GetSetupData() override;

    // The pin of the filter's direction; null for the other one.
    EndpointOutputPin* outputPin() const noexcept { return sourcePin; }
    EndpointInputPin* inputPin() const noexcept { return targetPin; }
    int32_t filterDirection() const noexcept { return direction; }
    // The current reference count, for checks.
    LONG referenceCount() const noexcept { return m_cRef; }

private:
    CLSID classId;
    EndpointOutputPin* sourcePin = nullptr;  // owned; direction 0
    EndpointInputPin* targetPin = nullptr;   // owned; direction 1
    CCritSec filterLock;
    int32_t direction;
};

extern const CLSID CLSID_KorvelEndpointFilter;
