#include "baseclasses/BaseInputPin.h"

#include "baseclasses/BaseFilter.h"
#include "baseclasses/MemAllocator.h"
#include "support/Check.h"

#include <evcode.h>
#include <new>

CBaseInputPin::CBaseInputPin(const char* objectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                             LPCWSTR pName) noexcept
    : CBasePin(objectName, pFilter, pLock, phr, pName, PINDIR_INPUT)
{
}

CBaseInputPin::~CBaseInputPin() = default;

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** out) noexcept
{
    if (!out) return E_POINTER;
    if (iid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), out);
    return CBasePin::NonDelegatingQueryInterface(iid, out);
}

HRESULT CBaseInputPin::Inactive()
{
    m_bRunTimeError = FALSE;
    m_bFlushing = FALSE;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::BreakConnect()
{
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator.reset();
    }
    return S_OK;
}

HRESULT CBaseInputPin::CheckStreaming()
{
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bFlushing) return S_FALSE;
    if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

// IMemInputPin

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) noexcept
{
    if (!ppAllocator) return E_POINTER;
    *ppAllocator = nullptr;
    CAutoLock lock(m_pLock);
    if (!m_pAllocator) {
        // The kit's own allocator: taking and giving back a free sample costs
        // no kernel call, where the platform's signals an event each time
        // (Wine: a server round trip, once per block of every effect).
        HRESULT hr = S_OK;
        auto* allocator = new (std::nothrow) CMemAllocator("CMemAllocator", nullptr, &hr);
        if (!allocator) return E_OUTOFMEMORY;
        if (FAILED(hr)) {
            delete allocator;
            return hr;
        }
        m_pAllocator = ComPtr<IMemAllocator>::retain(allocator);
    }
    m_pAllocator.copyTo(ppAllocator);
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) noexcept
{
    if (!pAllocator) return E_POINTER;
    CAutoLock lock(m_pLock);
    m_pAllocator = ComPtr<IMemAllocator>::retain(pAllocator);
    m_bReadOnly = bReadOnly;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) noexcept
{
    return E_NOTIMPL;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) noexcept
{
    if (!pSample) return E_POINTER;
    return answerOr(hresultFromCurrentException, [&]() KORVEL_STREAMING_BODY {
        HRESULT hr = CheckStreaming();
        if (hr != S_OK) return hr;

        // IMediaSample2 fills the whole record, its media type still owned
        // by the sample.
        bool typeOwnedBySample = false;
        ComPtr<IMediaSample2> sample2;
        if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, sample2.putVoid())) && sample2) {
            hr = sample2->GetProperties(sizeof m_SampleProps, reinterpret_cast<BYTE*>(&m_SampleProps));
            if (FAILED(hr)) return hr;
            typeOwnedBySample = true;
        } else {
            // Only IMediaSample: gather the same record by hand.
            m_SampleProps = {};
            m_SampleProps.cbData = sizeof m_SampleProps;
            // VFW_S_NO_STOP_TIME: a valid start time, but the stop time is
            // only start + 1 made up by the sample.
            HRESULT timed = pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
            if (SUCCEEDED(timed)) m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
            if (timed == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_STOPVALID;
            if (pSample->IsSyncPoint() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
            if (pSample->IsPreroll() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
            if (pSample->IsDiscontinuity() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
            AM_MEDIA_TYPE* type = nullptr;
            if (pSample->GetMediaType(&type) == S_OK && type) {
                m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
                m_SampleProps.pMediaType = type;  // freed below
            }
            pSample->GetPointer(&m_SampleProps.pbBuffer);
            m_SampleProps.lActual = pSample->GetActualDataLength();
            m_SampleProps.cbBuffer = pSample->GetSize();
        }

        // A type change must still be one we accept.
        if (m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
            HRESULT accepted = S_OK;
            if (m_SampleProps.pMediaType) {
                CMediaType changed(*m_SampleProps.pMediaType);
                // Ours goes before CheckMediaType runs, so that a derived
                // check that throws leaks nothing.
                if (!typeOwnedBySample) {
                    DeleteMediaType(m_SampleProps.pMediaType);
                    m_SampleProps.pMediaType = nullptr;
                }
                accepted = CheckMediaType(&changed);
            }
            if (accepted != S_OK) {
                m_bRunTimeError = TRUE;
                EndOfStream();
                m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
                return VFW_E_INVALIDMEDIATYPE;
            }
        }
        return S_OK;
    });
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, long nSamples, long* nSamplesProcessed) noexcept
{
    if (!pSamples || !nSamplesProcessed) return E_POINTER;
    *nSamplesProcessed = 0;
    HRESULT hr = S_OK;
    while (nSamples-- > 0) {
        // Receive through the interface: a derived class's own Receive.
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK) break;
        ++*nSamplesProcessed;
    }
    return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock() noexcept
{
    return answerOr(hresultFromCurrentException, [&] {
        // A filter without outputs renders, and may block; otherwise we block
        // if anything downstream of our outputs may.
        int outputs = 0;
        for (int n = 0, count = m_pFilter->GetPinCount(); n < count; ++n) {
            CBasePin* pin = m_pFilter->GetPin(n);
            PIN_DIRECTION dir;
            if (!pin || FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
            ++outputs;
            IPin* connected = pin->GetConnected();
            if (!connected) return S_OK;
            ComPtr<IMemInputPin> input;
            if (FAILED(connected->QueryInterface(IID_IMemInputPin, input.putVoid())) || !input) return S_OK;
            if (input->ReceiveCanBlock() != S_FALSE) return S_OK;
        }
        return outputs == 0 ? S_OK : S_FALSE;
    });
}

// IPin

STDMETHODIMP CBaseInputPin::BeginFlush() noexcept
{
    CAutoLock lock(m_pLock);
    m_bFlushing = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() noexcept
{
    CAutoLock lock(m_pLock);
    m_bFlushing = FALSE;
    m_bRunTimeError = FALSE;
    return S_OK;
}
