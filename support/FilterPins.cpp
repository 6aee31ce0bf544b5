/*
 * Walks a filter's pin enumerator one pin at a time and keeps the pins that face the wanted way.
 */
#include "support/FilterPins.h"

#include "support/Check.h"

#include <utility>

HRESULT pinsByDirection(IBaseFilter* filter, PIN_DIRECTION wanted, std::vector<ComPtr<IPin>>& found)
{
    found.clear();
    if (!filter) return E_POINTER;
    ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(pins.put());
    if (FAILED(hr)) return hr;
    if (!pins) return E_POINTER;
    // Growing found can throw; bad_alloc becomes E_OUTOFMEMORY here, and found keeps the pins
    // already added.
    return answerOr(hresultFromCurrentException, [&] {
        for (;;) {
            ComPtr<IPin> pin;
            if (pins->Next(1, pin.put(), nullptr) != S_OK || !pin) break;
            PIN_DIRECTION direction;
            if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) found.push_back(std::move(pin));
        }
        return S_OK;
    });
}
