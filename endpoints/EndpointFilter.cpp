#include "endpoints/EndpointFilter.h"

#include "endpoints/EndpointInputPin.h"
#include "endpoints/EndpointOutputPin.h"

// Reported through GetClassID only; the endpoints are never registered nor
// created through COM.
const CLSID CLSID_KorvelEndpointFilter = {0x12798c0b, 0x7ec1, 0x4440, {0x9a, 0x58, 0x6c, 0x78, 0x38, 0xb5, 0xbf, 0x69}};

EndpointFilter::EndpointFilter(const char* objectName, int32_t direction)
    // filterLock is constructed after the base, which only keeps its address.
    : CBaseFilter(objectName, nullptr, &filterLock, CLSID_KorvelEndpointFilter),
      classId(CLSID_KorvelEndpointFilter),
      direction(direction)
{
    m_cRef = 1;  // the owner's reference, never given back through Release
    if (direction == 1) {
        targetPin = new EndpointInputPin("PlombIn", this, &filterLock, L"MyInPin");
        targetPin->AddRef();
    } else if (direction == 0) {
        sourcePin = new EndpointOutputPin("PlombOut", this, &filterLock, L"MyOutPin");
        sourcePin->AddRef();
    }
}

EndpointFilter::~EndpointFilter()
{
    if (sourcePin) {
        sourcePin->Release();
        delete sourcePin;
        sourcePin = nullptr;
    }
    if (targetPin) {
        targetPin->Release();
        delete targetPin;
        targetPin = nullptr;
    }
}

STDMETHODIMP_(ULONG) EndpointFilter::NonDelegatingRelease() noexcept
{
    // An effect that gives back one reference too many must not destroy an
    // object its owner will still delete.
    LONG left = InterlockedDecrement(&m_cRef);
    if (left < 0) {
        InterlockedIncrement(&m_cRef);
        return 0;
    }
    return ULONG(left);
}

int EndpointFilter::GetPinCount()
{
    return 1;
}

CBasePin* EndpointFilter::GetPin(int n)
{
    CAutoLock lock(&filterLock);
    if (n != 0) return nullptr;
    return direction == 0 ? static_cast<CBasePin*>(sourcePin) : static_cast<CBasePin*>(targetPin);
}

const AMOVIESETUP_FILTER* EndpointFilter::GetSetupData()
{
    return nullptr;
}
