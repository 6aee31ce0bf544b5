/*
 * Carries a connection from Connect through AgreeMediaType and TryMediaTypes to AttemptConnection,
 * which calls the other pin's ReceiveConnection while our filter lock is held. Inside an attempt,
 * failed steps travel as exceptions to one catch block that undoes the work, and the public
 * methods turn them back into HRESULTs. m_Connected alone tells whether the pin is connected; m_mt
 * keeps the last type set, even after a disconnect.
 */
#include "baseclasses/BasePin.h"

#include "baseclasses/BaseFilter.h"
#include "baseclasses/EnumMediaTypes.h"
#include "support/Check.h"

#include <cstring>
#include <new>
#include <cwchar>

CBasePin::CBasePin(const char* objectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                   PIN_DIRECTION dir) noexcept
    : CUnknown(objectName, nullptr), m_dir(dir), m_pLock(pLock), m_pFilter(pFilter)
{
    // The constructor is noexcept, so the allocation must not throw; a failure is reported through
    // phr, which is written only then. The copy includes the terminator: "In" takes 3 WCHARs.
    // Without a name m_pName stays null, and QueryId and QueryPinInfo give an empty string.
    if (pName) {
        size_t length = std::wcslen(pName);
        m_pName = new (std::nothrow) WCHAR[length + 1];
        if (m_pName)
            std::wmemcpy(m_pName, pName, length + 1);
        else if (phr)
            *phr = E_OUTOFMEMORY;
    }
}

CBasePin::~CBasePin()
{
    // A pin dies connected only when its filter is torn down outside a
    // graph; m_Connected gives the other pin back at least.
    delete[] m_pName;
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID iid, void** out) noexcept
{
    if (!out) return E_POINTER;
    if (iid == IID_IPin) return GetInterface(static_cast<IPin*>(this), out);
    if (iid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() noexcept
{
    return m_pFilter->AddRef();
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() noexcept
{
    return m_pFilter->Release();
}

LONG CBasePin::GetMediaTypeVersion()
{
    return m_TypeVersion;
}

HRESULT CBasePin::Active()
{
    return S_OK;
}

// Clears the run-time error, so that one met in this run does not carry over into the next.
HRESULT CBasePin::Inactive()
{
    m_bRunTimeError = FALSE;
    return S_OK;
}

HRESULT CBasePin::Run(REFERENCE_TIME)
{
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt)
{
    return m_mt.Set(*pmt);
}

HRESULT CBasePin::CheckConnect(IPin* pPin)
{
    PIN_DIRECTION other;
    HRESULT hr = pPin->QueryDirection(&other);
    if (FAILED(hr)) return hr;
    return other == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect()
{
    return S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin*)
{
    return S_OK;
}

// A pin that offers types of its own has to override this.
HRESULT CBasePin::GetMediaType(int, CMediaType*)
{
    return E_UNEXPECTED;
}

BOOL CBasePin::IsStopped() const noexcept
{
    return m_pFilter->IsStopped();
}

// IPin

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) noexcept
{
    if (!pReceivePin) return E_POINTER;
    return answerOr(hresultFromCurrentException, [&] {
        CAutoLock lock(m_pLock);
        if (m_Connected) return VFW_E_ALREADY_CONNECTED;
        if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
        if (!pmt) return AgreeMediaType(pReceivePin, nullptr);
        CMediaType wanted(*pmt);
        return AgreeMediaType(pReceivePin, &wanted);
    });
}

// A complete type gets a single attempt, with no enumeration. A null or partial one goes through
// both pins' lists, and the first success ends the search.
HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt)
{
    if (pmt && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);

    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int pass = 0; pass < 2; ++pass) {
        // With m_bTryMyTypesFirst FALSE, pass 0 gives true == false, so the receiver's list comes
        // first, and pass 1 gives false == false, ours. With TRUE the two swap.
        bool ours = (pass == 0) == (m_bTryMyTypesFirst != FALSE);
        ComPtr<IEnumMediaTypes> types;
        HRESULT hr = ours ? EnumMediaTypes(types.put()) : pReceivePin->EnumMediaTypes(types.put());
        // A pin that cannot enumerate is passed over; the other list may still hold a match.
        if (FAILED(hr) || !types) continue;
        hr = TryMediaTypes(pReceivePin, pmt, types.get());
        if (SUCCEEDED(hr)) return hr;
        // Keep the most telling failure: that of a type actually tried.
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES) result = hr;
    }
    return result;
}

// Returns at the first type that connects, otherwise with the failure of the last type tried.
// VFW_E_NO_ACCEPTABLE_TYPES means that no attempt gave a more specific error, for instance because
// the list was empty or nothing matched pmt.
HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum)
{
    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    if (FAILED(pEnum->Reset())) return result;
    for (;;) {
        AM_MEDIA_TYPE* next = nullptr;
        ULONG fetched = 0;
        if (pEnum->Next(1, &next, &fetched) != S_OK || fetched != 1 || !next) {
            if (next) DeleteMediaType(next);
            return result;
        }
        // Copied first, so that the enumerator's block can be freed before the paths below part.
        CMediaType candidate(*next);
        DeleteMediaType(next);
        if (pmt && !candidate.MatchesPartial(pmt)) continue;
        HRESULT hr = AttemptConnection(pReceivePin, &candidate);
        if (SUCCEEDED(hr)) return hr;
        result = hr;
    }
}

namespace {

// CheckMediaType's answer as a step of a connection: only S_OK accepts.
HRESULT acceptance(HRESULT checked) noexcept
{
    // S_FALSE is a success code, so a plain FAILED test would let a refusal through: S_FALSE
    // becomes VFW_E_TYPE_NOT_ACCEPTED, while E_OUTOFMEMORY stays as it is.
    if (checked == S_OK) return S_OK;
    return FAILED(checked) ? checked : VFW_E_TYPE_NOT_ACCEPTED;
}

}  // namespace

// The receiver finishes its whole side, its CompleteConnect included, before ours runs; an output
// pin therefore agrees the allocator with a pin that is already connected.
HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt)
{
    bool received = false;
    try {
        check(CheckConnect(pReceivePin));
        check(acceptance(CheckMediaType(pmt)));
        // Set before SetMediaType, so that overrides of the later steps can reach the other pin
        // through GetConnected.
        m_Connected = ComPtr<IPin>::retain(pReceivePin);
        check(SetMediaType(pmt));
        check(pReceivePin->ReceiveConnection(this, pmt));
        received = true;
        check(CompleteConnect(pReceivePin));
        return S_OK;
    } catch (...) {
        // Undone in the reverse order of the steps that held.
        if (received) pReceivePin->Disconnect();
        m_Connected.reset();
        // Runs even when CheckConnect itself failed, and once for each type that fails, so an
        // override must cope with nothing having been set up.
        BreakConnect();
        return hresultFromCurrentException();
    }
}

// The receiving half of AttemptConnection: the same steps without a call back to the connector's
// ReceiveConnection, and only the one type offered.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) noexcept
{
    if (!pConnector || !pmt) return E_POINTER;
    return answerOr(hresultFromCurrentException, [&] {
        CAutoLock lock(m_pLock);
        if (m_Connected) return VFW_E_ALREADY_CONNECTED;
        if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
        try {
            check(CheckConnect(pConnector));
            CMediaType offered(*pmt);
            check(acceptance(CheckMediaType(&offered)));
            m_Connected = ComPtr<IPin>::retain(pConnector);
            check(SetMediaType(&offered));
            check(CompleteConnect(pConnector));
            return S_OK;
        } catch (...) {
            m_Connected.reset();
            BreakConnect();
            // Rethrown once undone, for answerOr to turn into the HRESULT the connector sees.
            throw;
        }
    });
}

STDMETHODIMP CBasePin::Disconnect() noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        CAutoLock lock(m_pLock);
        // Unlike Connect, this does not consult m_bCanReconnectWhenActive: a pin that may
        // reconnect while active still cannot be disconnected this way.
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        return DisconnectInternal();
    });
}

// BreakConnect comes first, so that an override still finds the pin connected. Its failure is
// reported, but the connection is dropped all the same. S_FALSE is kept for a pin that was not
// connected.
HRESULT CBasePin::DisconnectInternal()
{
    if (!m_Connected) return S_FALSE;
    HRESULT hr = BreakConnect();
    m_Connected.reset();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) noexcept
{
    if (!pPin) return E_POINTER;
    m_Connected.copyTo(pPin);
    return *pPin ? S_OK : VFW_E_NOT_CONNECTED;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) noexcept
{
    if (!pmt) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_Connected) {
        std::memset(pmt, 0, sizeof *pmt);
        return VFW_E_NOT_CONNECTED;
    }
    // A deep copy, format block included, which the caller has to free.
    return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) noexcept
{
    if (!pInfo) return E_POINTER;
    // The caller's reference; ours is not counted (the filter owns us).
    pInfo->pFilter = m_pFilter;
    if (m_pFilter) m_pFilter->AddRef();
    pInfo->achName[0] = L'\0';
    if (m_pName) {
        // wcsncpy adds no terminator when the name fills the count, so the last element is set by
        // hand; a longer name is cut to MAX_PIN_NAME - 1 characters.
        std::wcsncpy(pInfo->achName, m_pName, MAX_PIN_NAME - 1);
        pInfo->achName[MAX_PIN_NAME - 1] = L'\0';
    }
    pInfo->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) noexcept
{
    if (!pPinDir) return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) noexcept
{
    if (!Id) return E_POINTER;
    const WCHAR* name = m_pName ? m_pName : L"";
    // Counted in bytes with the terminator: "In" needs (2 + 1) * 2 = 6. The caller frees the block
    // with CoTaskMemFree.
    size_t bytes = (std::wcslen(name) + 1) * sizeof(WCHAR);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*Id) return E_OUTOFMEMORY;
    std::memcpy(*Id, name, bytes);
    return S_OK;
}

// Any exception counts as a refusal, so the caller gets S_FALSE rather than an error code.
STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) noexcept
{
    if (!pmt) return E_POINTER;
    return answerOr(S_FALSE, [&] {
        CMediaType offered(*pmt);
        return CheckMediaType(&offered) == S_OK ? S_OK : S_FALSE;
    });
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) noexcept
{
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    return answerOr(hresultFromCurrentException, [&] {
        *ppEnum = new CEnumMediaTypes(this, nullptr);
        return S_OK;
    });
}

// To the filter graph, E_NOTIMPL means that each input pin connects to all of the filter's output
// pins.
STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*) noexcept
{
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream() noexcept
{
    return S_OK;
}

// Only records the values for CurrentStartTime, CurrentStopTime and CurrentRate; nothing is passed
// downstream from here.
STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) noexcept
{
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

// IQualityControl

STDMETHODIMP CBasePin::Notify(IBaseFilter*, Quality) noexcept
{
    return E_NOTIMPL;
}

// The sink must outlive its use here or be replaced first, since no reference is taken; null
// clears it.
STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc) noexcept
{
    CAutoLock lock(m_pLock);
    m_pQSink = piqc;
    return S_OK;
}
