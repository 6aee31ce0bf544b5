/*
 * Walks a pin's media types by index, asking the pin for the type at m_Position on each call
 * instead of keeping a list. Next, Skip and Clone first compare the stored version with the pin's
 * current one; Reset goes back to the first type and adopts the current version.
 */
#include "baseclasses/EnumMediaTypes.h"

#include "baseclasses/BasePin.h"
#include "support/Check.h"

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* other)
    : CUnknown("CEnumMediaTypes", nullptr),
      m_pPin(ComPtr<CBasePin>::retain(pPin)),
      m_Version(pPin->GetMediaTypeVersion())
{
    m_cRef = 1;  // the creator's reference
    // A clone takes the source's version, not the pin's, so that a change after the source was
    // made still shows as out of sync.
    if (other) {
        m_Position = other->m_Position;
        m_Version = other->m_Version;
    }
}

CEnumMediaTypes::~CEnumMediaTypes() = default;

STDMETHODIMP CEnumMediaTypes::NonDelegatingQueryInterface(REFIID iid, void** out) noexcept
{
    if (!out) return E_POINTER;
    if (iid == IID_IEnumMediaTypes) return GetInterface(static_cast<IEnumMediaTypes*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

bool CEnumMediaTypes::outOfSync() const noexcept
{
    return m_pPin->GetMediaTypeVersion() != m_Version;
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) noexcept
{
    if (!ppMediaTypes) return E_POINTER;
    // Without pcFetched a partial count could not be reported, so only a request for one type may
    // omit it.
    if (!pcFetched && cMediaTypes != 1) return E_INVALIDARG;
    if (pcFetched) *pcFetched = 0;
    return answerOr(hresultFromCurrentException, [&] {
        if (outOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
        ULONG fetched = 0;
        // With two types and m_Position 0, a request for three stores two copies, leaves
        // m_Position at 2 and answers S_FALSE.
        while (fetched < cMediaTypes) {
            CMediaType type;
            if (m_pPin->GetMediaType(m_Position, &type) != S_OK) break;
            AM_MEDIA_TYPE* copy = CreateMediaType(&type);
            // m_Position has not moved yet, so the next call tries this type again.
            if (!copy) break;
            ++m_Position;
            ppMediaTypes[fetched++] = copy;
        }
        if (pcFetched) *pcFetched = fetched;
        return fetched == cMediaTypes ? S_OK : S_FALSE;
    });
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        if (outOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
        while (cMediaTypes > 0) {
            CMediaType type;
            // No count of types is at hand, so each position is probed by fetching its type.
            if (m_pPin->GetMediaType(m_Position, &type) != S_OK) return S_FALSE;
            ++m_Position;
            --cMediaTypes;
        }
        return S_OK;
    });
}

STDMETHODIMP CEnumMediaTypes::Reset() noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        m_Position = 0;
        m_Version = m_pPin->GetMediaTypeVersion();
        return S_OK;
    });
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) noexcept
{
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    return answerOr(hresultFromCurrentException, [&] {
        if (outOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
        *ppEnum = new CEnumMediaTypes(m_pPin.get(), this);
        return S_OK;
    });
}
