// CBaseAllocator: the IMemAllocator of the kit, a fixed number of samples of
// one size with a free list; derived classes make the samples and their
// memory (Alloc) and destroy them (Free).
//
// Reference counted through CUnknown; every sample that is out holds one
// reference on its allocator (taken in GetBuffer, given back when the sample
// comes home), so the allocator outlives the last sample even when its
// owners let go first.
//
// Threads: GetBuffer and a sample's return may come from any thread. One
// critical section (m_cs) guards the properties, the state and the free
// list. Taking a free sample and giving one back never touch a kernel
// object: only a GetBuffer that finds the list empty waits, on a semaphore
// that a returning sample (or Decommit) releases once per counted waiter.
//
// Decommit: GetBuffer fails (VFW_E_NOT_COMMITTED) from then on, waiters wake
// and fail; samples still out are freed when the last of them comes back,
// unless a Commit in between keeps them.
#pragma once

#include "baseclasses/CritSec.h"
#include "baseclasses/MediaSample.h"
#include "baseclasses/Unknown.h"

#include <strmif.h>

class CBaseAllocator : public CUnknown, public IMemAllocator {
public:
    CBaseAllocator(const char* objectName, IUnknown* outer, HRESULT* phr) noexcept;
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN

    // INonDelegatingUnknown: adds IMemAllocator.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) noexcept override;

    // IMemAllocator
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) noexcept override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) noexcept override;
    STDMETHODIMP Commit() noexcept override;
    STDMETHODIMP Decommit() noexcept override;
    // The start and end times are not used; AM_GBF_NOWAIT answers
    // VFW_E_TIMEOUT instead of waiting when no sample is free.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                           DWORD dwFlags) noexcept override;
    // Takes back a sample of this allocator that is out (a sample's Release
    // at a count of zero comes here).
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) noexcept override;

protected:
    // Called under m_cs by Commit: make m_lCount samples of m_lSize bytes
    // (after m_lPrefix bytes, aligned to m_lAlignment) and hand each to
    // addSample.
    virtual HRESULT Alloc() = 0;
    // Called under m_cs once the allocator is decommitted and every sample
    // is back (also after a failed Alloc): destroy what Alloc made. The base
    // forgets its lists itself.
    virtual void Free() = 0;

    // A new sample of this allocator, onto the free list.
    void addSample(CMediaSample* sample) noexcept;
    // Number of samples out now.
    long outstanding() const noexcept { return sampleCount - freeCount; }

    CCritSec m_cs;
    long m_lCount = 0;
    long m_lSize = 0;
    long m_lAlignment = 1;
    long m_lPrefix = 0;
    BOOL m_bCommitted = FALSE;
    BOOL m_bDecommitInProgress = FALSE;  // decommitted with samples still out

private:
    void freeAll() noexcept;

    CMediaSample* freeList = nullptr;
    CMediaSample* allSamples = nullptr;
    long freeCount = 0;
    long sampleCount = 0;
    long waiting = 0;            // GetBuffer callers counted onto the semaphore
    unsigned long decommits = 0;  // tells a woken waiter that a Decommit came
    HANDLE semaphore;
};
