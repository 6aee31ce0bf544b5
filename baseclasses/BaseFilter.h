// CBaseFilter: the IBaseFilter of a filter with a fixed or self-managed set
// of pins.
//
// Owned through its reference count (CUnknown), or by whoever a derived
// class names. Derived classes give the pins (GetPinCount, GetPin) and may
// give setup data for registration (GetSetupData). Any thread may call; the
// filter lock passed in at construction guards the state, the clock, the
// graph and the name, and is the lock the pins share. The lock is not taken
// while samples stream.
//
// State changes: Pause from stopped calls Active on every connected pin (a
// pin that refuses leaves the filter stopped and the pins before it are made
// Inactive again), Run from stopped pauses first, then calls Run(tStart) on
// every connected pin; Stop calls Inactive on every connected pin. JoinFilterGraph holds the
// graph and its event sink without a reference (the graph owns the filter).
#pragma once

#include "baseclasses/CritSec.h"
#include "baseclasses/FilterSetup.h"
#include "baseclasses/RefTime.h"
#include "baseclasses/Unknown.h"
#include "support/ComPtr.h"

#include <windows.h>
#include <strmif.h>

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
public:
    CBaseFilter(const char* objectName, IUnknown* outer, CCritSec* lock, REFCLSID clsid) noexcept;
    CBaseFilter(const char* objectName, IUnknown* outer, CCritSec* lock, REFCLSID clsid, HRESULT* phr) noexcept;
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN

    // INonDelegatingUnknown: IBaseFilter, IMediaFilter, IPersist, IAMovieSetup
    STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) noexcept override;

    // The filter's stream time: the clock's time less the run's start time;
    // VFW_E_NO_CLOCK without a clock.
    virtual HRESULT StreamTime(CRefTime& rtStream);
    // Changes whenever the set of pins changes; pin enumerators compare it.
    virtual LONG GetPinVersion();
    void IncrementPinVersion() noexcept { InterlockedIncrement(&m_PinVersion); }

    virtual int GetPinCount() = 0;
    // The pin at n, without a reference; null beyond the last.
    virtual CBasePin* GetPin(int n) = 0;
    // The registration data of the filter; none by default.
    virtual const AMOVIESETUP_FILTER* GetSetupData();

    // IPersist
    STDMETHODIMP GetClassID(CLSID* pClsID) noexcept override;

    // IMediaFilter
    STDMETHODIMP Stop() noexcept override;
    STDMETHODIMP Pause() noexcept override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) noexcept override;
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* state) noexcept override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) noexcept override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) noexcept override;

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) noexcept override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) noexcept override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) noexcept override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) noexcept override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) noexcept override;

    // IAMovieSetup: through IFilterMapper with GetSetupData(); S_FALSE when
    // the filter has none.
    STDMETHODIMP Register() noexcept override;
    STDMETHODIMP Unregister() noexcept override;

    // Helpers for derived classes and pins.
    BOOL IsActive() const noexcept { return m_State != State_Stopped; }
    BOOL IsStopped() const noexcept { return m_State == State_Stopped; }
    IFilterGraph* GetFilterGraph() const noexcept { return m_pGraph; }
    // Sends an event to the graph; EC_COMPLETE carries this filter as its
    // second parameter. E_NOTIMPL outside a graph.
    HRESULT NotifyEvent(long eventCode, LONG_PTR param1, LONG_PTR param2) noexcept;
    // Asks the graph to reconnect pin (with type, when given).
    HRESULT ReconnectPin(IPin* pin, const AM_MEDIA_TYPE* type) noexcept;

protected:
    FILTER_STATE m_State = State_Stopped;
    ComPtr<IReferenceClock> m_pClock;
    CRefTime m_tStart;
    CLSID m_clsid;
    CCritSec* m_pLock;
    WCHAR* m_pName = nullptr;             // graph name, new[]
    IFilterGraph* m_pGraph = nullptr;     // not counted
    IMediaEventSink* m_pSink = nullptr;   // not counted
    volatile LONG m_PinVersion = 1;
};
