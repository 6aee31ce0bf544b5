/*
 * Writes a filter's entry first, then each pin followed by that pin's media types, stopping at the
 * first failure.
 */
#include "baseclasses/FilterSetup.h"

HRESULT AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER* setup, IFilterMapper* mapper, BOOL bRegister) noexcept
{
    if (!setup || !mapper) return E_POINTER;
    // clsID is dereferenced for removal too, so it must not be null.
    const CLSID& clsid = *setup->clsID;
    if (!bRegister) return mapper->UnregisterFilter(clsid);

    HRESULT hr = mapper->RegisterFilter(clsid, setup->strName, setup->dwMerit);
    for (UINT p = 0; SUCCEEDED(hr) && p < setup->nPins; ++p) {
        const AMOVIESETUP_PIN& pin = setup->lpPin[p];
        hr = mapper->RegisterPin(clsid, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                                 pin.clsConnectsToFilter ? *pin.clsConnectsToFilter : GUID_NULL,
                                 pin.strConnectsToPin);
        for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t)
            hr = mapper->RegisterPinType(clsid, pin.strName, *pin.lpMediaType[t].clsMajorType,
                                         *pin.lpMediaType[t].clsMinorType);
    }
    // The result of this clean-up is ignored, so the caller gets the error that stopped the
    // registration.
    if (FAILED(hr)) mapper->UnregisterFilter(clsid);
    return hr;
}
