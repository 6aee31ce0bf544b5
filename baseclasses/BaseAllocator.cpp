#include "baseclasses/BaseAllocator.h"

#include "support/Check.h"

#include <climits>

CBaseAllocator::CBaseAllocator(const char* objectName, IUnknown* outer, HRESULT* phr) noexcept
    : CUnknown(objectName, outer),
      semaphore(CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr))
{
    if (!semaphore && phr) *phr = E_OUTOFMEMORY;
}

CBaseAllocator::~CBaseAllocator()
{
    // A derived destructor has freed the samples (Free is its own and no
    // longer reachable from here).
    if (semaphore) CloseHandle(semaphore);
}

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID iid, void** out) noexcept
{
    if (!out) return E_POINTER;
    if (iid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// IMemAllocator

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) noexcept
{
    if (!pRequest || !pActual) return E_POINTER;
    CAutoLock lock(&m_cs);
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    if (outstanding() > 0) return VFW_E_BUFFERS_OUTSTANDING;
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;
    m_lCount = pRequest->cBuffers;
    m_lSize = pRequest->cbBuffer;
    m_lAlignment = pRequest->cbAlign;
    m_lPrefix = pRequest->cbPrefix;
    pActual->cBuffers = m_lCount;
    pActual->cbBuffer = m_lSize;
    pActual->cbAlign = m_lAlignment;
    pActual->cbPrefix = m_lPrefix;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) noexcept
{
    if (!pProps) return E_POINTER;
    CAutoLock lock(&m_cs);
    pProps->cBuffers = m_lCount;
    pProps->cbBuffer = m_lSize;
    pProps->cbAlign = m_lAlignment;
    pProps->cbPrefix = m_lPrefix;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Commit() noexcept
{
    CAutoLock lock(&m_cs);
    if (m_bCommitted) return S_OK;
    if (m_bDecommitInProgress) {
        // Samples are still out: keep them and their memory.
        m_bDecommitInProgress = FALSE;
        m_bCommitted = TRUE;
        return S_OK;
    }
    if (m_lCount <= 0 || m_lSize <= 0) return VFW_E_SIZENOTSET;
    // A derived Alloc that throws fails the commit like one that answers.
    HRESULT hr = answerOr(hresultFromCurrentException, [&] { return Alloc(); });
    if (FAILED(hr)) {
        freeAll();
        return hr;
    }
    m_bCommitted = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Decommit() noexcept
{
    CAutoLock lock(&m_cs);
    if (!m_bCommitted) return S_OK;
    m_bCommitted = FALSE;
    ++decommits;
    if (waiting > 0) {
        ReleaseSemaphore(semaphore, waiting, nullptr);
        waiting = 0;
    }
    if (outstanding() == 0)
        freeAll();
    else
        m_bDecommitInProgress = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*,
                                       DWORD dwFlags) noexcept
{
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = nullptr;
    CMediaSample* sample = nullptr;
    m_cs.Lock();
    const unsigned long seen = decommits;
    for (;;) {
        if (!m_bCommitted || decommits != seen) {
            m_cs.Unlock();
            return VFW_E_NOT_COMMITTED;
        }
        if (freeList) break;
        if (dwFlags & AM_GBF_NOWAIT) {
            m_cs.Unlock();
            return VFW_E_TIMEOUT;
        }
        // Counted before the lock goes, so that a sample coming back before
        // we wait still leaves its signal for us.
        ++waiting;
        m_cs.Unlock();
        WaitForSingleObject(semaphore, INFINITE);
        m_cs.Lock();
    }
    sample = freeList;
    freeList = sample->nextFree;
    sample->nextFree = nullptr;
    sample->isFree = false;
    --freeCount;
    sample->m_cRef = 1;
    m_cs.Unlock();

    // The sample's hold on its allocator, given back in ReleaseBuffer: it
    // belongs to the sample while it is out, not to any scope of ours, so
    // it is counted by hand.
    AddRef();
    *ppBuffer = sample;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) noexcept
{
    if (!pBuffer) return E_POINTER;
    {
        CAutoLock lock(&m_cs);
        CMediaSample* sample = allSamples;
        while (sample && static_cast<IMediaSample*>(sample) != pBuffer) sample = sample->nextSample;
        if (!sample || sample->isFree) return E_INVALIDARG;

        sample->resetProperties();
        sample->m_cRef = 0;
        sample->isFree = true;
        sample->nextFree = freeList;
        freeList = sample;
        ++freeCount;
        if (waiting > 0) {
            --waiting;
            ReleaseSemaphore(semaphore, 1, nullptr);
        }
        if (m_bDecommitInProgress && outstanding() == 0) {
            m_bDecommitInProgress = FALSE;
            freeAll();
        }
    }
    // Outside the lock: this may be the allocator's last reference.
    Release();
    return S_OK;
}

void CBaseAllocator::addSample(CMediaSample* sample) noexcept
{
    sample->nextSample = allSamples;
    allSamples = sample;
    ++sampleCount;
    sample->isFree = true;
    sample->nextFree = freeList;
    freeList = sample;
    ++freeCount;
}

void CBaseAllocator::freeAll() noexcept
{
    Free();
    freeList = nullptr;
    allSamples = nullptr;
    freeCount = 0;
    sampleCount = 0;
}
