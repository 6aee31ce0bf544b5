// CBaseRenderer and CRendererInputPin: a filter with one input pin that
// renders each sample when the graph's reference clock reaches its start
// time.
//
// Owned through its reference count; the pin is a member of the filter's
// lifetime (deleted with it). Locks: m_InterfaceLock is the filter lock (state
// changes, connection, and the moment of rendering); m_RendererLock guards
// the pending sample. Receive runs on the upstream filter's streaming thread:
// it takes the sample as the one pending sample, asks the clock for an
// advise at the sample's start time (or renders at once without a clock or
// time stamps), and waits, with no lock held, until the advise fires or a
// state change or flush releases it. Paused, the first sample is held
// (that completes the pause) until the filter runs. Stop and flushes release
// the waiting thread and drop the pending sample. End of stream is sent to
// the graph (EC_COMPLETE) once the last sample has been rendered while
// running.
//
// With this kit's own clock (ILocalAdvise) the wait for a sample's time is
// on signals in process memory; with any other clock, on Win32 events.
#pragma once

#include "baseclasses/AMEvent.h"
#include "baseclasses/LocalSignals.h"
#include "baseclasses/RefClock.h"
#include "baseclasses/BaseFilter.h"
#include "baseclasses/BaseInputPin.h"

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
public:
    CRendererInputPin(CBaseRenderer* renderer, HRESULT* phr, LPCWSTR pinName) noexcept;

    // IMemInputPin
    STDMETHODIMP Receive(IMediaSample* pSample) noexcept override;

    // IPin
    STDMETHODIMP EndOfStream() noexcept override;
    STDMETHODIMP BeginFlush() noexcept override;
    STDMETHODIMP EndFlush() noexcept override;

    // CBasePin
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // The allocator agreed for the connection; no reference added.
    IMemAllocator* Allocator() const noexcept { return m_pAllocator.get(); }

private:
    CBaseRenderer* m_pRenderer;
};

class CBaseRenderer : public CBaseFilter {
public:
    CBaseRenderer(REFCLSID clsid, const char* objectName, IUnknown* outer, HRESULT* phr) noexcept;
    ~CBaseRenderer() override;

    // CBaseFilter
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pInputPin : nullptr; }

    // IMediaFilter
    STDMETHODIMP Stop() noexcept override;
    STDMETHODIMP Pause() noexcept override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) noexcept override;
    // Waits up to dwMSecs for a pause to complete (a sample has arrived);
    // VFW_S_STATE_INTERMEDIATE while it has not.
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* state) noexcept override;

    // Hooks and steps, in the order a sample meets them.
    virtual HRESULT GetMediaPositionInterface(REFIID riid, void** ppv) { return E_NOINTERFACE; }
    // FALSE releases a thread waiting in Receive (a state change or flush).
    virtual HRESULT SourceThreadCanWait(BOOL canWait);
    virtual HRESULT WaitForRenderTime();
    virtual HRESULT CompleteStateChange(FILTER_STATE oldState);
    virtual void OnReceiveFirstSample(IMediaSample* pSample) {}
    virtual void OnRenderStart(IMediaSample* pSample) {}
    virtual void OnRenderEnd(IMediaSample* pSample) {}
    virtual HRESULT OnStartStreaming() { return S_OK; }
    virtual HRESULT OnStopStreaming() { return S_OK; }
    virtual void OnWaitStart() {}
    virtual void OnWaitEnd() {}
    virtual void PrepareRender() {}
    // TRUE when the sample is to be rendered (at once or at its advise).
    virtual BOOL ScheduleSample(IMediaSample* pSample);
    // S_OK: render now; S_FALSE: wait for the clock at *pStart; an error
    // drops the sample.
    virtual HRESULT GetSampleTimes(IMediaSample* pSample, REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd);
    virtual HRESULT ShouldDrawSampleNow(IMediaSample* pSample, REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd)
    {
        return S_FALSE;
    }
    virtual HRESULT SendEndOfStream();
    virtual HRESULT ResetEndOfStream();
    virtual HRESULT EndOfStream();
    virtual HRESULT CancelNotification();
    virtual HRESULT ClearPendingSample();
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT StartStreaming();
    virtual HRESULT StopStreaming();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT BreakConnect();
    virtual HRESULT SetMediaType(const CMediaType* pmt) { return S_OK; }
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    virtual HRESULT PrepareReceive(IMediaSample* pSample);
    virtual HRESULT Receive(IMediaSample* pSample);
    virtual BOOL HaveCurrentSample();
    virtual IMediaSample* GetCurrentSample();
    virtual HRESULT Render(IMediaSample* pSample);
    virtual HRESULT DoRenderSample(IMediaSample* pSample) = 0;
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;

    BOOL IsStreaming() const noexcept { return m_bStreaming; }
    BOOL IsEndOfStream() const noexcept { return m_bEOS; }
    FILTER_STATE State() const noexcept { return m_State; }
    CRendererInputPin* InputPin() const noexcept { return m_pInputPin; }
    // Called with the outcome of an advise wait.
    void Ready() noexcept { m_evComplete.Set(); }
    void NotReady() noexcept { m_evComplete.Reset(); }

    CCritSec m_InterfaceLock;
    CCritSec m_RendererLock;

protected:
    CRendererInputPin* m_pInputPin = nullptr;
    ComPtr<IMediaSample> m_pMediaSample;  // the pending sample
    BOOL m_bEOS = FALSE;
    BOOL m_bEOSDelivered = FALSE;
    BOOL m_bStreaming = FALSE;
    DWORD_PTR m_dwAdvise = 0;
    // The pending sample is due. Auto-reset: the wait that sees it consumes
    // it, which saves a reset per sample (each a round trip to the kernel).
    // The event serves a clock of another kind; the local RENDER_DUE bit
    // serves this kit's clock and samples due without an advise.
    CAMEvent m_RenderEvent;
    // A sample found due as it arrives is rendered by the thread that
    // brought it without setting and then waiting on m_RenderEvent: two
    // kernel round trips saved on most samples of a stream that keeps up.
    BOOL m_bArriving = FALSE;      // ScheduleSample is called from PrepareReceive
    BOOL m_bDueOnArrival = FALSE;  // ... and found the sample due
    CAMEvent m_ThreadSignal{TRUE};  // set: no thread may wait in Receive
    CAMEvent m_evComplete{TRUE};    // the current state is complete

private:
    // The local twins of m_ThreadSignal and m_RenderEvent.
    static constexpr unsigned THREAD_SIGNAL = 1, RENDER_DUE = 2;
    CLocalSignals m_signals{RENDER_DUE};
    // Where the pending sample's wait is: true on m_signals, false on the
    // events. Changed only by ScheduleSample, which then wakes a thread
    // already waiting the other way so that it waits again the new way.
    std::atomic<bool> m_bLocalWait{true};
    // The clock that holds our advises, and its ILocalAdvise when it is
    // this kit's (not counted; lives as long as the clock).
    ComPtr<IReferenceClock> m_pAdviseClock;
    ILocalAdvise* m_pLocalAdvise = nullptr;
    DWORD_PTR m_dwFiredAdvise = 0;  // the last advise that released a sample

    void RenderNow() noexcept;
    void ResetRenderSignals() noexcept;
    void SetWaitLocal(bool local) noexcept;
};
