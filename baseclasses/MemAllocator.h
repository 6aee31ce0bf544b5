// CMemAllocator: the kit's memory allocator, the one CBaseInputPin offers.
//
// SetProperties requires a power-of-two alignment and rounds each buffer up
// so that prefix and buffer together fill a whole number of alignment units;
// Commit then takes one heap block for every buffer (aligned, zeroed) and
// one array for the samples over it, so handing samples out and taking them
// back allocates nothing. Both go when the allocator is decommitted and the
// last sample is back, or with the allocator. Locking and threads are
// CBaseAllocator's.
#pragma once

#include "baseclasses/BaseAllocator.h"

class CMemAllocator : public CBaseAllocator {
public:
    CMemAllocator(const char* objectName, IUnknown* outer, HRESULT* phr) noexcept;
    ~CMemAllocator() override;

    // IMemAllocator
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) noexcept override;

protected:
    HRESULT Alloc() override;
    void Free() override;

private:
    BYTE* memory = nullptr;         // the one block of sample memory (heap)
    CMediaSample* samples = nullptr;  // array of m_lCount, placed in sampleStorage
    void* sampleStorage = nullptr;
    long samplesMade = 0;
};
