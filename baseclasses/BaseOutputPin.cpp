/*
 * Streaming calls take two routes to the connected pin: samples go through m_pInputPin
 * (IMemInputPin), while end of stream, flushes and new segments go through m_Connected (IPin).
 * CheckConnect fills m_pInputPin and CompleteConnect needs it to agree m_pAllocator, which Active,
 * Inactive and GetDeliveryBuffer then use. BreakConnect drops both, so a later attempt starts
 * empty.
 */
#include "baseclasses/BaseOutputPin.h"

#include "baseclasses/BaseFilter.h"

#include <cstring>
#include <utility>

CBaseOutputPin::CBaseOutputPin(const char* objectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                               LPCWSTR pName) noexcept
    : CBasePin(objectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT)
{
}

CBaseOutputPin::~CBaseOutputPin() = default;

HRESULT CBaseOutputPin::Active()
{
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

// Clears the run-time error itself, since CBasePin::Inactive is not called from here.
HRESULT CBaseOutputPin::Inactive()
{
    m_bRunTimeError = FALSE;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

// Runs again for each type tried, because BreakConnect drops m_pInputPin after a failed attempt.
// An override has to call this one, or CompleteConnect answers E_UNEXPECTED.
HRESULT CBaseOutputPin::CheckConnect(IPin* pPin)
{
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    ComPtr<IMemInputPin> input;
    hr = pPin->QueryInterface(IID_IMemInputPin, input.putVoid());
    if (FAILED(hr) || !input) return VFW_E_NO_TRANSPORT;
    m_pInputPin = std::move(input);
    return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (m_pAllocator) {
        // The input pin may hold its own reference to this allocator, so releasing ours would not
        // decommit it.
        m_pAllocator->Decommit();
        m_pAllocator.reset();
    }
    m_pInputPin.reset();
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*)
{
    if (!m_pInputPin) return E_UNEXPECTED;
    return DecideAllocator(m_pInputPin.get(), m_pAllocator.put());
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc)
{
    // An out parameter: what it held goes, and it is handed the agreed
    // allocator's reference only once both sides have settled on it.
    ComPtr<IMemAllocator>::adopt(*ppAlloc).reset();
    *ppAlloc = nullptr;
    ALLOCATOR_PROPERTIES request;
    std::memset(&request, 0, sizeof request);
    // The answer is ignored: a pin without requirements leaves the zeros in place, and an
    // alignment of 0 becomes 1, which means none.
    pPin->GetAllocatorRequirements(&request);
    if (request.cbAlign == 0) request.cbAlign = 1;

    // Sizes the allocator that the step made and tells the input pin about
    // it; gives it back when either refuses.
    ComPtr<IMemAllocator> allocator;
    // The argument is evaluated first, so allocator is already filled when the body runs. Success
    // with a null allocator counts as VFW_E_NO_ALLOCATOR. Both rounds share request, so what
    // DecideBufferSize changes in the first is still there in the second.
    auto settle = [&](HRESULT hr) -> HRESULT {
        if (SUCCEEDED(hr) && allocator) {
            hr = DecideBufferSize(allocator.get(), &request);
            if (SUCCEEDED(hr)) hr = pPin->NotifyAllocator(allocator.get(), FALSE);
            if (SUCCEEDED(hr)) {
                *ppAlloc = allocator.detach();
                return S_OK;
            }
        }
        allocator.reset();
        return FAILED(hr) ? hr : VFW_E_NO_ALLOCATOR;
    };

    // The input pin's allocator first: it may own memory the downstream
    // filter prefers (its own buffers, a device's).
    if (SUCCEEDED(settle(pPin->GetAllocator(allocator.put())))) return S_OK;
    // Only this second round's error reaches the caller; the first one's is dropped.
    return settle(InitAllocator(allocator.put()));
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags)
{
    if (!ppSample) return E_POINTER;
    *ppSample = nullptr;
    if (!m_pAllocator) return E_NOINTERFACE;
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample)
{
    if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(pSample);
}

// CoCreateInstance needs COM initialised on the connecting thread.
HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc)
{
    return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                            reinterpret_cast<void**>(ppAlloc));
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(tStart, tStop, dRate);
}

// Replaces the base's S_OK, so a call made on the wrong pin shows up as an error.
STDMETHODIMP CBaseOutputPin::EndOfStream() noexcept
{
    return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::BeginFlush() noexcept
{
    return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::EndFlush() noexcept
{
    return E_UNEXPECTED;
}
