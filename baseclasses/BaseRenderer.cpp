#include "baseclasses/BaseRenderer.h"

#include "support/Check.h"

#include <evcode.h>

// ---- CRendererInputPin --------------------------------------------------

CRendererInputPin::CRendererInputPin(CBaseRenderer* renderer, HRESULT* phr, LPCWSTR pinName) noexcept
    : CBaseInputPin("Renderer pin", renderer, &renderer->m_InterfaceLock, phr, pinName), m_pRenderer(renderer)
{
}

STDMETHODIMP CRendererInputPin::Receive(IMediaSample* pSample) noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        return m_pRenderer->Receive(pSample);
    });
}

STDMETHODIMP CRendererInputPin::EndOfStream() noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        CAutoLock interfaceLock(&m_pRenderer->m_InterfaceLock);
        HRESULT hr = CheckStreaming();
        if (hr != S_OK) return hr;
        return m_pRenderer->EndOfStream();
    });
}

STDMETHODIMP CRendererInputPin::BeginFlush() noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        CAutoLock interfaceLock(&m_pRenderer->m_InterfaceLock);
        CBaseInputPin::BeginFlush();
        return m_pRenderer->BeginFlush();
    });
}

STDMETHODIMP CRendererInputPin::EndFlush() noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        CAutoLock interfaceLock(&m_pRenderer->m_InterfaceLock);
        HRESULT hr = m_pRenderer->EndFlush();
        if (FAILED(hr)) return hr;
        return CBaseInputPin::EndFlush();
    });
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt)
{
    return m_pRenderer->CheckMediaType(pmt);
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* pmt)
{
    HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pRenderer->SetMediaType(pmt);
}

HRESULT CRendererInputPin::BreakConnect()
{
    HRESULT hr = m_pRenderer->BreakConnect();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::CompleteConnect(IPin* pReceivePin)
{
    HRESULT hr = m_pRenderer->CompleteConnect(pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CRendererInputPin::Active()
{
    return m_pRenderer->Active();
}

HRESULT CRendererInputPin::Inactive()
{
    CBaseInputPin::Inactive();
    return m_pRenderer->Inactive();
}

// ---- CBaseRenderer ------------------------------------------------------

CBaseRenderer::CBaseRenderer(REFCLSID clsid, const char* objectName, IUnknown* outer, HRESULT* phr) noexcept
    : CBaseFilter(objectName, outer, &m_InterfaceLock, clsid, phr)
{
    m_pInputPin = new (std::nothrow) CRendererInputPin(this, phr, L"In");
    if (!m_pInputPin && phr) *phr = E_OUTOFMEMORY;
    // Stopped is a complete state.
    Ready();
}

CBaseRenderer::~CBaseRenderer()
{
    ClearPendingSample();
    CancelNotification();
    if (m_pAdviseClock) {
        // The clock may still be finishing the last advise it fired (waking
        // our signals' sleepers after setting the bit); its Unadvise waits
        // for that, so m_signals outlives it.
        if (m_dwFiredAdvise) m_pAdviseClock->Unadvise(m_dwFiredAdvise);
        m_pAdviseClock.reset();
    }
    delete m_pInputPin;
}

HRESULT CBaseRenderer::SourceThreadCanWait(BOOL canWait)
{
    // Both ways of waiting see it: a state change is rare.
    if (canWait) {
        m_ThreadSignal.Reset();
        m_signals.Reset(THREAD_SIGNAL);
    } else {
        m_ThreadSignal.Set();
        m_signals.Set(THREAD_SIGNAL);
    }
    return S_OK;
}

HRESULT CBaseRenderer::WaitForRenderTime()
{
    OnWaitStart();
    HRESULT hr = VFW_E_STATE_CHANGED;
    for (;;) {
        bool local = m_bLocalWait.load(std::memory_order_acquire);
        bool due = false;
        if (local) {
            due = m_signals.Wait(THREAD_SIGNAL | RENDER_DUE, INFINITE) == RENDER_DUE;
        } else {
            HANDLE waits[2] = {m_ThreadSignal, m_RenderEvent};
            due = WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
        }
        if (!due) break;
        // Woken only to wait the other way, for an advise made meanwhile.
        if (local != m_bLocalWait.load(std::memory_order_acquire)) continue;
        hr = S_OK;
        break;
    }
    OnWaitEnd();
    return hr;
}

void CBaseRenderer::SetWaitLocal(bool local) noexcept
{
    if (m_bLocalWait.load(std::memory_order_relaxed) == local) return;
    // What the new way holds from its last use is stale. A thread may be
    // waiting the old way (a sample held while paused, now scheduled by the
    // run): woken, it sees the change and waits again the new way.
    if (local) {
        m_signals.Reset(RENDER_DUE);
        m_bLocalWait.store(true, std::memory_order_release);
        m_RenderEvent.Set();
    } else {
        m_RenderEvent.Reset();
        m_bLocalWait.store(false, std::memory_order_release);
        m_signals.Set(RENDER_DUE);
    }
}

void CBaseRenderer::RenderNow() noexcept
{
    SetWaitLocal(true);
    m_signals.Set(RENDER_DUE);
}

void CBaseRenderer::ResetRenderSignals() noexcept
{
    m_RenderEvent.Reset();
    m_signals.Reset(RENDER_DUE);
}

HRESULT CBaseRenderer::CompleteStateChange(FILTER_STATE)
{
    // Without a connection or after the end of the stream there is nothing
    // to wait for; with a sample held the pause is complete.
    if (!m_pInputPin->IsConnected() || m_bEOS || HaveCurrentSample()) {
        Ready();
        return S_OK;
    }
    NotReady();
    return S_FALSE;
}

BOOL CBaseRenderer::ScheduleSample(IMediaSample* pSample)
{
    REFERENCE_TIME start = 0, end = 0;
    HRESULT hr = GetSampleTimes(pSample, &start, &end);
    if (FAILED(hr)) return FALSE;
    if (hr == S_OK) {
        if (m_bArriving)
            m_bDueOnArrival = TRUE;
        else
            RenderNow();
        return TRUE;
    }
    if (m_pAdviseClock.get() != m_pClock.get()) {
        // A new clock: this kit's is asked for local advises. The reference
        // keeps the clock, and with it our advise's target, until the
        // advise is gone.
        m_pAdviseClock = m_pClock;
        ComPtr<ILocalAdvise> local;
        m_pLocalAdvise = SUCCEEDED(m_pClock->QueryInterface(IID_ILocalAdvise, local.putVoid())) ? local.get() : nullptr;
    }
    if (m_pLocalAdvise) {
        SetWaitLocal(true);
        hr = m_pLocalAdvise->AdviseLocal(m_tStart, start, &m_signals, RENDER_DUE, &m_dwAdvise);
    } else {
        SetWaitLocal(false);
        hr = m_pClock->AdviseTime(m_tStart, start, reinterpret_cast<HEVENT>(static_cast<HANDLE>(m_RenderEvent)),
                                  &m_dwAdvise);
    }
    // A clock that refuses the advise: render rather than stall.
    if (FAILED(hr)) {
        m_dwAdvise = 0;
        RenderNow();
    }
    return TRUE;
}

HRESULT CBaseRenderer::GetSampleTimes(IMediaSample* pSample, REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd)
{
    HRESULT hr = pSample->GetTime(pStart, pEnd);
    if (FAILED(hr)) return S_OK;  // no time stamps: render at once
    if (hr == VFW_S_NO_STOP_TIME) *pEnd = *pStart + 1;
    if (*pEnd < *pStart) return VFW_E_START_TIME_AFTER_END;
    if (!m_pClock) return S_OK;
    return ShouldDrawSampleNow(pSample, pStart, pEnd);
}

HRESULT CBaseRenderer::SendEndOfStream()
{
    if (!m_bEOS || m_bEOSDelivered || !m_bStreaming || HaveCurrentSample()) return S_OK;
    m_bEOSDelivered = TRUE;
    return NotifyEvent(EC_COMPLETE, S_OK, 0);
}

HRESULT CBaseRenderer::ResetEndOfStream()
{
    m_bEOS = FALSE;
    m_bEOSDelivered = FALSE;
    return S_OK;
}

HRESULT CBaseRenderer::EndOfStream()
{
    if (m_State == State_Stopped) return S_OK;
    m_bEOS = TRUE;
    // A pause waiting for its first sample is complete: none will come.
    Ready();
    CAutoLock sampleLock(&m_RendererLock);
    return SendEndOfStream();
}

HRESULT CBaseRenderer::CancelNotification()
{
    HRESULT hr = S_FALSE;
    if (m_dwAdvise) {
        if (m_pAdviseClock) m_pAdviseClock->Unadvise(m_dwAdvise);
        m_dwAdvise = 0;
        hr = S_OK;
    }
    ResetRenderSignals();
    return hr;
}

HRESULT CBaseRenderer::ClearPendingSample()
{
    CAutoLock sampleLock(&m_RendererLock);
    m_pMediaSample.reset();
    return S_OK;
}

HRESULT CBaseRenderer::Active()
{
    ResetEndOfStream();
    return S_OK;
}

HRESULT CBaseRenderer::Inactive()
{
    ClearPendingSample();
    return S_OK;
}

HRESULT CBaseRenderer::StartStreaming()
{
    CAutoLock sampleLock(&m_RendererLock);
    if (m_bStreaming) return S_OK;
    m_bStreaming = TRUE;
    OnStartStreaming();
    if (m_pMediaSample) {
        if (!ScheduleSample(m_pMediaSample.get())) RenderNow();
    } else {
        SendEndOfStream();
    }
    return S_OK;
}

HRESULT CBaseRenderer::StopStreaming()
{
    CAutoLock sampleLock(&m_RendererLock);
    if (m_bStreaming) {
        m_bStreaming = FALSE;
        OnStopStreaming();
    }
    return S_OK;
}

HRESULT CBaseRenderer::BeginFlush()
{
    SourceThreadCanWait(FALSE);
    CancelNotification();
    ClearPendingSample();
    return S_OK;
}

HRESULT CBaseRenderer::EndFlush()
{
    ResetEndOfStream();
    SourceThreadCanWait(TRUE);
    // Paused again without a sample: the pause completes with the next one.
    if (m_State == State_Paused) NotReady();
    return S_OK;
}

HRESULT CBaseRenderer::BreakConnect()
{
    if (!m_pInputPin->IsConnected()) return S_FALSE;
    if (m_State != State_Stopped && !m_pInputPin->CanReconnectWhenActive()) return VFW_E_NOT_STOPPED;
    ResetEndOfStream();
    ClearPendingSample();
    return S_OK;
}

HRESULT CBaseRenderer::CompleteConnect(IPin*)
{
    return S_OK;
}

HRESULT CBaseRenderer::PrepareReceive(IMediaSample* pSample)
{
    CAutoLock interfaceLock(&m_InterfaceLock);
    HRESULT hr = m_pInputPin->CBaseInputPin::Receive(pSample);
    if (hr != S_OK) return hr;
    CAutoLock sampleLock(&m_RendererLock);
    m_bDueOnArrival = FALSE;
    if (m_pMediaSample || m_bEOS) return E_UNEXPECTED;
    if (m_bStreaming) {
        m_bArriving = TRUE;
        BOOL scheduled = ScheduleSample(pSample);
        m_bArriving = FALSE;
        if (!scheduled) return VFW_E_SAMPLE_REJECTED;
    }
    m_pMediaSample = ComPtr<IMediaSample>::retain(pSample);
    // A sample fresh from a flush or a new pause waits for the next advise.
    if (!m_bStreaming) ResetRenderSignals();
    return S_OK;
}

HRESULT CBaseRenderer::Receive(IMediaSample* pSample)
{
    if (!pSample) return E_POINTER;
    HRESULT hr = PrepareReceive(pSample);
    if (hr == VFW_E_SAMPLE_REJECTED) return S_OK;
    if (hr != S_OK) return hr;

    {
        CAutoLock interfaceLock(&m_InterfaceLock);
        if (m_State == State_Paused) {
            {
                CAutoLock sampleLock(&m_RendererLock);
                OnReceiveFirstSample(pSample);
            }
            // The pause is complete once it holds a sample.
            Ready();
        }
    }

    BOOL dueNow = FALSE;
    {
        CAutoLock sampleLock(&m_RendererLock);
        dueNow = m_bDueOnArrival;
        m_bDueOnArrival = FALSE;
    }
    for (;;) {
        // Due on arrival: no wait. A stop, flush or pause meanwhile is seen
        // below all the same.
        hr = dueNow ? S_OK : WaitForRenderTime();
        dueNow = FALSE;
        if (FAILED(hr)) {
            // Released by a stop or a flush: the sample is not rendered.
            ClearPendingSample();
            return S_OK;
        }
        PrepareRender();
        CAutoLock interfaceLock(&m_InterfaceLock);
        if (m_State == State_Stopped || !HaveCurrentSample()) {
            ClearPendingSample();
            return S_OK;
        }
        // Paused again before the sample was due: wait for the next run.
        if (!m_bStreaming) continue;
        CAutoLock sampleLock(&m_RendererLock);
        if (m_dwAdvise) m_dwFiredAdvise = m_dwAdvise;
        m_dwAdvise = 0;
        OnRenderStart(m_pMediaSample.get());
        hr = Render(m_pMediaSample.get());
        OnRenderEnd(m_pMediaSample.get());
        m_pMediaSample.reset();
        SendEndOfStream();
        return hr;
    }
}

BOOL CBaseRenderer::HaveCurrentSample()
{
    CAutoLock sampleLock(&m_RendererLock);
    return m_pMediaSample ? TRUE : FALSE;
}

IMediaSample* CBaseRenderer::GetCurrentSample()
{
    CAutoLock sampleLock(&m_RendererLock);
    IMediaSample* sample = nullptr;
    m_pMediaSample.copyTo(&sample);  // the caller's reference
    return sample;
}

HRESULT CBaseRenderer::Render(IMediaSample* pSample)
{
    if (!pSample) return E_POINTER;
    return DoRenderSample(pSample);
}

// ---- IMediaFilter -------------------------------------------------------

STDMETHODIMP CBaseRenderer::Stop() noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        CAutoLock interfaceLock(&m_InterfaceLock);
        if (m_State == State_Stopped) return S_OK;
        HRESULT hr = CBaseFilter::Stop();
        StopStreaming();
        SourceThreadCanWait(FALSE);
        ResetEndOfStream();
        CancelNotification();
        ClearPendingSample();
        Ready();
        return hr;
    });
}

STDMETHODIMP CBaseRenderer::Pause() noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        CAutoLock interfaceLock(&m_InterfaceLock);
        FILTER_STATE oldState = m_State;
        if (oldState == State_Paused) return CompleteStateChange(State_Paused);
        if (oldState == State_Stopped) NotReady();
        HRESULT hr = CBaseFilter::Pause();
        if (FAILED(hr)) {
            Ready();
            return hr;
        }
        StopStreaming();
        SourceThreadCanWait(TRUE);
        CancelNotification();
        return CompleteStateChange(oldState);
    });
}

STDMETHODIMP CBaseRenderer::Run(REFERENCE_TIME tStart) noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        CAutoLock interfaceLock(&m_InterfaceLock);
        if (m_State == State_Running) return S_OK;
        HRESULT hr = CBaseFilter::Run(tStart);
        if (FAILED(hr)) return hr;
        SourceThreadCanWait(TRUE);
        Ready();
        StartStreaming();
        return S_OK;
    });
}

STDMETHODIMP CBaseRenderer::GetState(DWORD dwMSecs, FILTER_STATE* state) noexcept
{
    if (!state) return E_POINTER;
    BOOL complete = m_evComplete.Wait(dwMSecs);
    *state = m_State;
    return complete ? S_OK : VFW_S_STATE_INTERMEDIATE;
}
