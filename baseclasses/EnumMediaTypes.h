// CEnumMediaTypes: IEnumMediaTypes over the types a CBasePin offers
// (CBasePin::GetMediaType by position).
//
// Made by CBasePin::EnumMediaTypes; a self-deleting COM object that holds a
// reference to its pin (that is, to the pin's filter). One client at a time,
// no lock of its own. Each type handed out is a task-memory copy that the
// caller frees with DeleteMediaType. When the pin's type version changes,
// Next, Skip and Clone answer VFW_E_ENUM_OUT_OF_SYNC until Reset.
#pragma once

#include "baseclasses/Unknown.h"
#include "support/ComPtr.h"

#include <windows.h>
#include <strmif.h>

class CBasePin;

class CEnumMediaTypes final : public CUnknown, public IEnumMediaTypes {
public:
    CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* other);
    ~CEnumMediaTypes() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) noexcept override;

    // IEnumMediaTypes
    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) noexcept override;
    STDMETHODIMP Skip(ULONG cMediaTypes) noexcept override;
    STDMETHODIMP Reset() noexcept override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) noexcept override;

private:
    bool outOfSync() const noexcept;

    ComPtr<CBasePin> m_pPin;
    int m_Position = 0;
    LONG m_Version;
};
