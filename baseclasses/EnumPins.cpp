/*
 * Walks a filter's pins by index, fetching each from the filter when it is asked for. The filter's
 * pin version, stored at construction and on Reset, guards Next, Skip and Clone: once it differs,
 * m_Position may no longer point at the same pin.
 */
#include "baseclasses/EnumPins.h"

#include "baseclasses/BaseFilter.h"
#include "baseclasses/BasePin.h"
#include "support/Check.h"

CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* other)
    : CUnknown("CEnumPins", nullptr),
      m_pFilter(ComPtr<CBaseFilter>::retain(pFilter)),
      m_Version(pFilter->GetPinVersion())
{
    m_cRef = 1;  // the creator's reference
    // The version is copied along with the position, because a position means something only for
    // the pin set it was counted in.
    if (other) {
        m_Position = other->m_Position;
        m_Version = other->m_Version;
    }
}

CEnumPins::~CEnumPins() = default;

STDMETHODIMP CEnumPins::NonDelegatingQueryInterface(REFIID iid, void** out) noexcept
{
    if (!out) return E_POINTER;
    if (iid == IID_IEnumPins) return GetInterface(static_cast<IEnumPins*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

bool CEnumPins::outOfSync() const noexcept
{
    return m_pFilter->GetPinVersion() != m_Version;
}

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) noexcept
{
    if (!ppPins) return E_POINTER;
    // A caller asking for several pins needs pcFetched to know how many entries of ppPins were
    // filled.
    if (!pcFetched && cPins != 1) return E_INVALIDARG;
    if (pcFetched) *pcFetched = 0;
    return answerOr(hresultFromCurrentException, [&] {
        if (outOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
        ULONG fetched = 0;
        int count = m_pFilter->GetPinCount();
        while (fetched < cPins && m_Position < count) {
            // The position moves on before the null test, so an index without a pin is passed over
            // once and does not hold the loop.
            CBasePin* pin = m_pFilter->GetPin(m_Position++);
            if (!pin) continue;
            pin->AddRef();  // the caller's reference: a pin counts on its filter
            ppPins[fetched++] = pin;
        }
        if (pcFetched) *pcFetched = fetched;
        return fetched == cPins ? S_OK : S_FALSE;
    });
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        if (outOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
        int count = m_pFilter->GetPinCount();
        // With three pins and m_Position 1, two are left: Skip(5) moves to 3 and answers S_FALSE,
        // while Skip(2) also moves to 3 but answers S_OK.
        if (ULONG(count - m_Position) < cPins) {
            m_Position = count;
            return S_FALSE;
        }
        m_Position += int(cPins);
        return S_OK;
    });
}

STDMETHODIMP CEnumPins::Reset() noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        m_Position = 0;
        m_Version = m_pFilter->GetPinVersion();
        return S_OK;
    });
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) noexcept
{
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    return answerOr(hresultFromCurrentException, [&] {
        if (outOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
        *ppEnum = new CEnumPins(m_pFilter.get(), this);
        return S_OK;
    });
}
