/*
 * Moves a filter's connected pins between stopped, paused and running, and keeps its clock, graph,
 * name and event sink. State changes walk the pins by index under the filter lock and write
 * m_State after the walk, so a pin called on the way still sees the earlier state. Calls that may
 * allocate or reach derived overrides run inside answerOr, which turns an exception into a failure
 * code. JoinFilterGraph stores the pointers that NotifyEvent and ReconnectPin depend on.
 */
#include "baseclasses/BaseFilter.h"

#include "baseclasses/BasePin.h"
#include "baseclasses/EnumPins.h"
#include "support/Check.h"

#include <control.h>
#include <evcode.h>
#include <cwchar>

// The lock is borrowed, not owned: it must outlive the filter.
CBaseFilter::CBaseFilter(const char* objectName, IUnknown* outer, CCritSec* lock, REFCLSID clsid) noexcept
    : CUnknown(objectName, outer), m_clsid(clsid), m_pLock(lock)
{
}

// The result pointer is never written, so the caller has to set it to S_OK beforehand.
CBaseFilter::CBaseFilter(const char* objectName, IUnknown* outer, CCritSec* lock, REFCLSID clsid,
                         HRESULT*) noexcept
    : CBaseFilter(objectName, outer, lock, clsid)
{
}

CBaseFilter::~CBaseFilter()
{
    delete[] m_pName;
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** out) noexcept
{
    if (!out) return E_POINTER;
    // IBaseFilter derives from IMediaFilter, and that from IPersist, so one pointer serves all
    // three.
    if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter*>(this), out);
    if (iid == __uuidof(IAMovieSetup)) return GetInterface(static_cast<IAMovieSetup*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CBaseFilter::StreamTime(CRefTime& rtStream)
{
    if (!m_pClock) return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    HRESULT hr = m_pClock->GetTime(&now);
    if (FAILED(hr)) return hr;
    // In units of 100 ns: a clock at 50,000,000 and a start of 30,000,000 give 20,000,000, two
    // seconds into the run. Before the start time is reached the result is negative.
    rtStream = now - m_tStart.m_time;
    return S_OK;
}

LONG CBaseFilter::GetPinVersion()
{
    return m_PinVersion;
}

const AMOVIESETUP_FILTER* CBaseFilter::GetSetupData()
{
    return nullptr;
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) noexcept
{
    if (!pClsID) return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Stop() noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        CAutoLock lock(m_pLock);
        HRESULT result = S_OK;
        if (m_State != State_Stopped) {
            for (int n = 0, count = GetPinCount(); n < count; ++n) {
                CBasePin* pin = GetPin(n);
                if (!pin || !pin->IsConnected()) continue;
                HRESULT hr = pin->Inactive();
                // Keeps the first failure and goes on to the later pins. An input pin without an
                // allocator answers VFW_E_NO_ALLOCATOR, for example, and Stop returns that
                // although the filter does stop.
                if (FAILED(hr) && SUCCEEDED(result)) result = hr;
            }
        }
        // Stopped whatever the pins said: a pin that fails to deactivate
        // must not keep the filter running.
        m_State = State_Stopped;
        return result;
    });
}

STDMETHODIMP CBaseFilter::Pause() noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        CAutoLock lock(m_pLock);
        // From running, the pins are not called; only the state changes.
        if (m_State == State_Stopped) {
            for (int n = 0, count = GetPinCount(); n < count; ++n) {
                CBasePin* pin = GetPin(n);
                if (!pin || !pin->IsConnected()) continue;
                HRESULT hr = pin->Active();
                if (FAILED(hr)) {
                    // The filter stays stopped, so no Stop would ever reach
                    // the pins that did go active (a committed allocator, a
                    // started thread): they go back now.
                    for (int m = 0; m < n; ++m) {
                        // If pin 2 refuses, pins 0 and 1 are undone and pin 2 itself is not. Their
                        // own results are dropped, so the caller sees why pin 2 refused.
                        CBasePin* active = GetPin(m);
                        if (active && active->IsConnected()) active->Inactive();
                    }
                    return hr;
                }
            }
        }
        m_State = State_Paused;
        return S_OK;
    });
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        CAutoLock lock(m_pLock);
        m_tStart = tStart;
        // Pause takes the filter lock again on this thread, so the lock must be re-entrant. It
        // leaves m_State at paused, which lets the loop below run. A filter already running only
        // gets the new start time.
        if (m_State == State_Stopped) check(Pause());
        if (m_State != State_Running) {
            for (int n = 0, count = GetPinCount(); n < count; ++n) {
                CBasePin* pin = GetPin(n);
                if (!pin || !pin->IsConnected()) continue;
                check(pin->Run(tStart));
            }
        }
        m_State = State_Running;
        return S_OK;
    });
}

STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* state) noexcept
{
    // The timeout is ignored, as there is no intermediate state to wait out. No lock is taken
    // either, so the call does not wait for a state change in progress.
    if (!state) return E_POINTER;
    *state = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) noexcept
{
    CAutoLock lock(m_pLock);
    m_pClock = ComPtr<IReferenceClock>::retain(pClock);
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) noexcept
{
    if (!pClock) return E_POINTER;
    CAutoLock lock(m_pLock);
    m_pClock.copyTo(pClock);
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) noexcept
{
    if (!ppEnum) return E_POINTER;
    *ppEnum = nullptr;
    return answerOr(hresultFromCurrentException, [&] {
        *ppEnum = new CEnumPins(this, nullptr);
        return S_OK;
    });
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) noexcept
{
    if (!ppPin || !Id) return E_POINTER;
    *ppPin = nullptr;
    return answerOr(hresultFromCurrentException, [&] {
        CAutoLock lock(m_pLock);
        for (int n = 0, count = GetPinCount(); n < count; ++n) {
            CBasePin* pin = GetPin(n);
            // The match is exact, including case; with duplicate names the lowest index wins.
            if (pin && pin->Name() && std::wcscmp(pin->Name(), Id) == 0) {
                // The caller's reference: a pin counts on its filter.
                *ppPin = pin;
                pin->AddRef();
                return S_OK;
            }
        }
        return VFW_E_NOT_FOUND;
    });
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) noexcept
{
    if (!pInfo) return E_POINTER;
    CAutoLock lock(m_pLock);
    pInfo->achName[0] = L'\0';
    if (m_pName) {
        // wcsncpy adds no terminator when the name fills the space, hence the next line. With
        // MAX_FILTER_NAME at 128, a name of 200 characters is cut to 127.
        std::wcsncpy(pInfo->achName, m_pName, MAX_FILTER_NAME - 1);
        pInfo->achName[MAX_FILTER_NAME - 1] = L'\0';
    }
    // The caller's reference; ours is not counted.
    pInfo->pGraph = m_pGraph;
    if (m_pGraph) m_pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        CAutoLock lock(m_pLock);
        WCHAR* name = nullptr;
        if (pGraph && pName) {
            size_t length = std::wcslen(pName);
            // Allocated before any member changes: if new throws, the old name, graph and sink all
            // stay in place. The extra element holds the terminator, so a name of two characters
            // takes three.
            name = new WCHAR[length + 1];
            std::wmemcpy(name, pName, length + 1);
        }
        delete[] m_pName;
        m_pName = name;
        m_pGraph = pGraph;
        // Cleared first, so that leaving the graph, or joining one without an event sink, does not
        // keep the old pointer.
        m_pSink = nullptr;
        if (pGraph) {
            // The graph owns us; holding its sink counted would make a cycle,
            // so the query's reference goes at the end of this block.
            ComPtr<IMediaEventSink> sink;
            // The bare pointer stays good only while the graph lives, so the graph must call this
            // method with null before it goes away.
            if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, sink.putVoid()))) m_pSink = sink.get();
        }
        return S_OK;
    });
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo) noexcept
{
    if (pVendorInfo) *pVendorInfo = nullptr;
    return E_NOTIMPL;
}

namespace {

HRESULT registerSetup(const AMOVIESETUP_FILTER* setup, BOOL bRegister) noexcept
{
    if (!setup) return S_FALSE;
    ComPtr<IFilterMapper> mapper;
    // COM must already be initialised on the calling thread, or this fails and the error goes back
    // to the caller.
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                                  mapper.putVoid());
    if (FAILED(hr)) return hr;
    return AMovieSetupRegisterFilter(setup, mapper.get(), bRegister);
}

}  // namespace

STDMETHODIMP CBaseFilter::Register() noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        return registerSetup(GetSetupData(), TRUE);
    });
}

STDMETHODIMP CBaseFilter::Unregister() noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        return registerSetup(GetSetupData(), FALSE);
    });
}

HRESULT CBaseFilter::NotifyEvent(long eventCode, LONG_PTR param1, LONG_PTR param2) noexcept
{
    // Read once, without the filter lock, so the null test and the call use the same pointer and a
    // sender does not wait for a state change.
    IMediaEventSink* sink = m_pSink;
    if (!sink) return E_NOTIMPL;
    // Whatever the caller passed as param2 is replaced for this event. The cast picks the
    // IBaseFilter base, whose address can differ from this in a class with several bases.
    if (eventCode == EC_COMPLETE) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return sink->Notify(eventCode, param1, param2);
}

HRESULT CBaseFilter::ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* type) noexcept
{
    CAutoLock lock(m_pLock);
    if (!m_pGraph) return E_NOINTERFACE;
    ComPtr<IFilterGraph2> graph2;
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_IFilterGraph2, graph2.putVoid())) && graph2)
        return graph2->ReconnectEx(pin, type);
    // Reconnect has no parameter for a media type, so on a graph without IFilterGraph2 the
    // requested type is dropped.
    return m_pGraph->Reconnect(pin);
}
