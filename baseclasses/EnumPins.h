// CEnumPins: IEnumPins over a CBaseFilter's pins, by position.
//
// Made by CBaseFilter::EnumPins; a self-deleting COM object that holds a
// reference to its filter. One client at a time (no lock of its own); the
// filter answers GetPin itself. When the filter's pin version changes, Next,
// Skip and Clone answer VFW_E_ENUM_OUT_OF_SYNC until Reset.
#pragma once

#include "baseclasses/Unknown.h"
#include "support/ComPtr.h"

#include <windows.h>
#include <strmif.h>

class CBaseFilter;

class CEnumPins final : public CUnknown, public IEnumPins {
public:
    // Starts at the beginning, or where other stands when cloning.
    CEnumPins(CBaseFilter* pFilter, CEnumPins* other);
    ~CEnumPins() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) noexcept override;

    // IEnumPins
    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) noexcept override;
    STDMETHODIMP Skip(ULONG cPins) noexcept override;
    STDMETHODIMP Reset() noexcept override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) noexcept override;

private:
    bool outOfSync() const noexcept;

    ComPtr<CBaseFilter> m_pFilter;
    int m_Position = 0;
    LONG m_Version;
};
