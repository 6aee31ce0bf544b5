// CMediaSample: one buffer of an allocator of the kit, handed out as an
// IMediaSample2.
//
// Its allocator makes it at Commit, over a slice of the allocator's one
// block of memory, and destroys it once the allocator is decommitted and
// every sample is back. It is never deleted by Release: when its count
// reaches zero it goes back to its allocator (ReleaseBuffer), which resets
// its properties and puts it on the free list. AddRef and Release are
// interlocked and may come from any thread; the properties (times, flags,
// length, media type) are plain values that only the sample's current holder
// touches, so they take no lock.
#pragma once

#include <windows.h>
#include <strmif.h>

class CBaseAllocator;

class CMediaSample : public IMediaSample2 {
public:
    // buffer/length: the sample's memory (not owned); allocator: where the
    // sample goes back at a count of zero, or none.
    CMediaSample(const char* objectName, CBaseAllocator* allocator, HRESULT* phr, BYTE* buffer = nullptr,
                 long length = 0) noexcept;
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;
    virtual ~CMediaSample();

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override;
    STDMETHODIMP_(ULONG) AddRef() noexcept override;
    STDMETHODIMP_(ULONG) Release() noexcept override;

    // IMediaSample
    STDMETHODIMP GetPointer(BYTE** ppBuffer) noexcept override;
    STDMETHODIMP_(LONG) GetSize() noexcept override;
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) noexcept override;
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) noexcept override;
    STDMETHODIMP IsSyncPoint() noexcept override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) noexcept override;
    STDMETHODIMP IsPreroll() noexcept override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) noexcept override;
    STDMETHODIMP_(LONG) GetActualDataLength() noexcept override;
    STDMETHODIMP SetActualDataLength(LONG length) noexcept override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) noexcept override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) noexcept override;
    STDMETHODIMP IsDiscontinuity() noexcept override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) noexcept override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) noexcept override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) noexcept override;

    // IMediaSample2: the AM_SAMPLE2_PROPERTIES record, or its first
    // cbProperties bytes. The media type it answers stays the sample's own.
    STDMETHODIMP GetProperties(DWORD cbProperties, BYTE* pbProperties) noexcept override;
    STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE* pbProperties) noexcept override;

    // Points the sample at other memory (for allocators that hand out
    // memory of their own making); the actual length becomes the size.
    HRESULT SetPointer(BYTE* buffer, long length) noexcept;

protected:
    friend class CBaseAllocator;

    // Back to the state of a fresh sample: no times, flags or media type,
    // the whole buffer as its data.
    void resetProperties() noexcept;

    BYTE* m_pBuffer;
    long m_cbBuffer;
    long m_lActual;
    REFERENCE_TIME m_Start = 0;
    REFERENCE_TIME m_End = 0;
    LONGLONG m_MediaStart = 0;
    LONGLONG m_MediaEnd = 0;
    bool m_bMediaTimeValid = false;
    void setFlag(DWORD flag, bool on) noexcept
    {
        if (on)
            m_dwFlags |= flag;
        else
            m_dwFlags &= ~flag;
    }

    DWORD m_dwFlags = 0;  // AM_SAMPLE_* bits; TYPECHANGED exactly when m_pMediaType is set
    DWORD m_dwTypeSpecificFlags = 0;
    DWORD m_dwStreamId = AM_STREAM_MEDIA;
    AM_MEDIA_TYPE* m_pMediaType = nullptr;  // task memory, owned
    volatile LONG m_cRef = 0;
    CBaseAllocator* m_pAllocator;  // not counted: a sample out holds its allocator through GetBuffer's reference

private:
    // The allocator's lists, guarded by the allocator's lock.
    CMediaSample* nextFree = nullptr;
    CMediaSample* nextSample = nullptr;
    bool isFree = false;
};
