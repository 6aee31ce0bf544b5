// CBasePin: the IPin (and IQualityControl) of a pin of a CBaseFilter.
//
// Owned by its filter, which deletes it; the pin's AddRef and Release act on
// the filter's reference count, so a reference to a pin keeps its filter
// alive. Connection, disconnection and type enumeration take the filter
// lock given at construction; streaming calls do not.
//
// Connecting (Connect on an output pin): with a complete media type given,
// only that type is tried; otherwise the receiver's types are tried first
// (ours first when m_bTryMyTypesFirst is set), then ours, each filtered by
// the partial type given. A type is tried by CheckConnect, CheckMediaType
// (only S_OK accepts), SetMediaType, the receiver's ReceiveConnection and
// finally CompleteConnect; a failure on the way undoes it with BreakConnect.
// Derived classes give CheckMediaType and GetMediaType, and may extend the
// other hooks.
#pragma once

#include "baseclasses/CritSec.h"
#include "baseclasses/MediaType.h"
#include "baseclasses/RefTime.h"
#include "baseclasses/Unknown.h"
#include "support/ComPtr.h"

#include <windows.h>
#include <strmif.h>
#include <control.h>

class CBaseFilter;

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    // pName is the pin's name and identifier (copied).
    CBasePin(const char* objectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
             PIN_DIRECTION dir) noexcept;
    ~CBasePin() override;

    DECLARE_IUNKNOWN

    // INonDelegatingUnknown: IPin, IQualityControl; the count is the filter's.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) noexcept override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() noexcept override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() noexcept override;

    // Changes whenever the types the pin offers change; type enumerators
    // compare it.
    virtual LONG GetMediaTypeVersion();
    void IncrementTypeVersion() noexcept { InterlockedIncrement(&m_TypeVersion); }

    // Called by the filter on a connected pin: Active when it leaves the
    // stopped state, Inactive when it stops, Run when it starts running.
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT Run(REFERENCE_TIME tStart);

    // S_OK accepts the type; anything else refuses it.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // Stores the agreed type in m_mt.
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    // Checks the other pin before a type is tried; the base refuses a pin of
    // our own direction (VFW_E_INVALID_DIRECTION).
    virtual HRESULT CheckConnect(IPin* pPin);
    // Undoes what CheckConnect and the connection set up.
    virtual HRESULT BreakConnect();
    // The last step of a connection, after the type is agreed.
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    // The type at iPosition that we offer; VFW_S_NO_MORE_ITEMS past the end.
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);

    // IPin
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) noexcept override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) noexcept override;
    STDMETHODIMP Disconnect() noexcept override;
    STDMETHODIMP ConnectedTo(IPin** pPin) noexcept override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) noexcept override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) noexcept override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) noexcept override;
    STDMETHODIMP QueryId(LPWSTR* Id) noexcept override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) noexcept override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) noexcept override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) noexcept override;
    STDMETHODIMP EndOfStream() noexcept override;
    STDMETHODIMP BeginFlush() noexcept override = 0;
    STDMETHODIMP EndFlush() noexcept override = 0;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) noexcept override;

    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) noexcept override;
    STDMETHODIMP SetSink(IQualityControl* piqc) noexcept override;

    // Helpers
    BOOL IsConnected() const noexcept { return m_Connected ? TRUE : FALSE; }
    // The connected pin, without a reference.
    IPin* GetConnected() const noexcept { return m_Connected.get(); }
    BOOL IsStopped() const noexcept;
    LPWSTR Name() const noexcept { return m_pName; }
    CBaseFilter* Filter() const noexcept { return m_pFilter; }
    const CMediaType& CurrentMediaType() const noexcept { return m_mt; }
    REFERENCE_TIME CurrentStartTime() const noexcept { return m_tStart; }
    REFERENCE_TIME CurrentStopTime() const noexcept { return m_tStop; }
    double CurrentRate() const noexcept { return m_dRate; }
    BOOL CanReconnectWhenActive() const noexcept { return m_bCanReconnectWhenActive; }
    void SetReconnectWhenActive(BOOL can) noexcept { m_bCanReconnectWhenActive = can; }

protected:
    // The connection steps, under the filter lock.
    HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
    HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
    HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    HRESULT DisconnectInternal();

    WCHAR* m_pName = nullptr;
    ComPtr<IPin> m_Connected;
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;
    BOOL m_bRunTimeError = FALSE;
    BOOL m_bCanReconnectWhenActive = FALSE;
    BOOL m_bTryMyTypesFirst = FALSE;
    CBaseFilter* m_pFilter;             // not counted: the filter owns us
    IQualityControl* m_pQSink = nullptr;  // not counted
    volatile LONG m_TypeVersion = 1;
    CMediaType m_mt;
    CRefTime m_tStart;
    CRefTime m_tStop;
    double m_dRate = 1.0;
};
