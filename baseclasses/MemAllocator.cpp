/*
 * Carves equally sized, aligned sample buffers out of a single heap block. SetProperties fixes the
 * sizes, Alloc builds the block and the sample objects over it, and Free undoes both, including an
 * Alloc that stopped half way. samplesMade records how many objects were constructed and so must
 * be destroyed.
 */
#include "baseclasses/MemAllocator.h"

#include <climits>
#include <cstdint>
#include <new>

CMemAllocator::CMemAllocator(const char* objectName, IUnknown* outer, HRESULT* phr) noexcept
    : CBaseAllocator(objectName, outer, phr)
{
}

CMemAllocator::~CMemAllocator()
{
    // No sample can be out here (each holds a reference on us): a decommit
    // frees them at once.
    Decommit();
    CAutoLock lock(&m_cs);
    if (samplesMade || memory) Free();
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) noexcept
{
    if (!pRequest || !pActual) return E_POINTER;
    const long align = pRequest->cbAlign;
    // A power of two shares no bit with the number below it: 16 & 15 is 0, but 24 & 23 is 16. The
    // address mask in Alloc relies on this.
    if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
    if (pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;
    // Each buffer starts a prefix after a multiple of the alignment: round
    // prefix + buffer up to the alignment, the buffer takes the difference.
    const int64_t slot = (int64_t(pRequest->cbPrefix) + pRequest->cbBuffer + align - 1) / align * align;
    if (slot > LONG_MAX) return E_OUTOFMEMORY;
    ALLOCATOR_PROPERTIES rounded = *pRequest;
    // With prefix 4, buffer 100 and alignment 16, slot is 119 / 16 * 16 = 112, so the buffer grows
    // to 108.
    rounded.cbBuffer = long(slot - pRequest->cbPrefix);
    return CBaseAllocator::SetProperties(&rounded, pActual);
}

HRESULT CMemAllocator::Alloc()
{
    const int64_t slot = int64_t(m_lPrefix) + m_lSize;
    // The extra alignment - 1 bytes leave room to move the first slot up to a boundary: three
    // slots of 112 at alignment 16 need 351 bytes.
    const int64_t bytes = slot * m_lCount + m_lAlignment - 1;
    if (bytes > INT32_MAX || int64_t(m_lCount) * sizeof(CMediaSample) > INT32_MAX) return E_OUTOFMEMORY;

    memory = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, SIZE_T(bytes)));
    sampleStorage = ::operator new(size_t(m_lCount) * sizeof(CMediaSample), std::nothrow);
    if (!memory || !sampleStorage) return E_OUTOFMEMORY;  // Commit calls Free

    const uintptr_t align = uintptr_t(m_lAlignment);
    BYTE* first = reinterpret_cast<BYTE*>((reinterpret_cast<uintptr_t>(memory) + align - 1) & ~(align - 1));
    samples = static_cast<CMediaSample*>(sampleStorage);
    for (long n = 0; n < m_lCount; ++n) {
        HRESULT hr = S_OK;
        BYTE* buffer = first + int64_t(n) * slot + m_lPrefix;
        CMediaSample* sample = new (&samples[n]) CMediaSample("CMemAllocator sample", this, &hr, buffer, m_lSize);
        // Counted before hr is checked, so Free also destroys a sample whose constructor reported
        // failure.
        ++samplesMade;
        if (FAILED(hr)) return hr;
        addSample(sample);
    }
    return S_OK;
}

void CMemAllocator::Free()
{
    // The samples were made by placement new, so their destructors are called by hand before the
    // raw storage goes.
    for (long n = 0; n < samplesMade; ++n) samples[n].~CMediaSample();
    samplesMade = 0;
    samples = nullptr;
    ::operator delete(sampleStorage);
    sampleStorage = nullptr;
    if (memory) HeapFree(GetProcessHeap(), 0, memory);
    memory = nullptr;
}
