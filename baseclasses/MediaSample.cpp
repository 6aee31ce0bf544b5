/*
 * Carries one buffer through the stream together with its times, flags and optional media type.
 * m_dwFlags is the shared record: the single setters switch bits in it, the getters read them, and
 * GetProperties and SetProperties exchange it with the other members as one structure. When the
 * last reference goes, the sample is handed back to its allocator and not deleted here. Only the
 * reference count is interlocked; the other members have no lock.
 */
#include "baseclasses/MediaSample.h"

#include "baseclasses/BaseAllocator.h"
#include "baseclasses/MediaType.h"

#include <cstddef>
#include <cstring>

CMediaSample::CMediaSample(const char*, CBaseAllocator* allocator, HRESULT* phr, BYTE* buffer, long length) noexcept
    : m_pBuffer(buffer), m_cbBuffer(length), m_lActual(length), m_pAllocator(allocator)
{
    // phr is written only on failure, so the caller must set it to a success code beforehand.
    if (length < 0 && phr) *phr = VFW_E_BUFFER_OVERFLOW;
}

CMediaSample::~CMediaSample()
{
    // The media type is the sample's own copy; the buffer is not freed here.
    if (m_pMediaType) DeleteMediaType(m_pMediaType);
}

// IUnknown

STDMETHODIMP CMediaSample::QueryInterface(REFIID iid, void** out) noexcept
{
    if (!out) return E_POINTER;
    // IMediaSample2 derives from the other two interfaces, so one pointer serves all three.
    if (iid == IID_IUnknown || iid == IID_IMediaSample || iid == IID_IMediaSample2) {
        *out = static_cast<IMediaSample2*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() noexcept
{
    return ULONG(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CMediaSample::Release() noexcept
{
    LONG left = InterlockedDecrement(&m_cRef);
    if (left == 0 && m_pAllocator) {
        // The allocator may destroy this sample (a pending decommit) and then
        // itself (the sample held its last reference): nothing of ours is
        // touched after this call.
        m_pAllocator->ReleaseBuffer(this);
    }
    // The count comes from the local variable, since the sample itself may be gone by now.
    return ULONG(left);
}

// IMediaSample

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) noexcept
{
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = m_pBuffer;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() noexcept
{
    return m_cbBuffer;
}

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) noexcept
{
    if (!pTimeStart || !pTimeEnd) return E_POINTER;
    if (!(m_dwFlags & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_Start;
    // A start without a stop is still a success: a start of 400000 gives an end of 400001, and the
    // status tells the caller that the end is made up.
    if (!(m_dwFlags & AM_SAMPLE_STOPVALID)) {
        *pTimeEnd = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeEnd = m_End;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) noexcept
{
    if (!pTimeStart) {
        // No start time: the sample has no time stamps at all.
        m_dwFlags &= ~DWORD(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
        return S_OK;
    }
    m_Start = *pTimeStart;
    m_dwFlags |= AM_SAMPLE_TIMEVALID;
    if (pTimeEnd) {
        m_End = *pTimeEnd;
        m_dwFlags |= AM_SAMPLE_STOPVALID;
    } else {
        // Clears the bit left by an earlier call, or GetTime would pair the new start with the old
        // end.
        m_dwFlags &= ~DWORD(AM_SAMPLE_STOPVALID);
    }
    return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() noexcept
{
    return (m_dwFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) noexcept
{
    setFlag(AM_SAMPLE_SPLICEPOINT, bIsSyncPoint != FALSE);
    return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() noexcept
{
    return (m_dwFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll) noexcept
{
    setFlag(AM_SAMPLE_PREROLL, bIsPreroll != FALSE);
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() noexcept
{
    return m_lActual;
}

STDMETHODIMP CMediaSample::SetActualDataLength(LONG length) noexcept
{
    if (length < 0) return E_INVALIDARG;
    // A length equal to the buffer size is allowed.
    if (length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    m_lActual = length;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) noexcept
{
    if (!ppMediaType) return E_POINTER;
    *ppMediaType = nullptr;
    // S_FALSE means that the sample carries no type; otherwise the caller receives a copy to free
    // with DeleteMediaType.
    if (!m_pMediaType) return S_FALSE;
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) noexcept
{
    AM_MEDIA_TYPE* copy = nullptr;
    if (pMediaType) {
        // The copy is made before the old type is freed, so running out of memory leaves the
        // sample as it was.
        copy = CreateMediaType(pMediaType);
        if (!copy) return E_OUTOFMEMORY;
    }
    if (m_pMediaType) DeleteMediaType(m_pMediaType);
    m_pMediaType = copy;
    // Keeps the rule that TYPECHANGED is set exactly when m_pMediaType is not null.
    setFlag(AM_SAMPLE_TYPECHANGED, copy != nullptr);
    return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() noexcept
{
    return (m_dwFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) noexcept
{
    setFlag(AM_SAMPLE_DATADISCONTINUITY, bDiscontinuity != FALSE);
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) noexcept
{
    if (!pTimeStart || !pTimeEnd) return E_POINTER;
    // Media times have their own validity flag outside m_dwFlags, and GetProperties does not
    // report them.
    if (!m_bMediaTimeValid) return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaEnd;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) noexcept
{
    if (!pTimeStart) {
        m_bMediaTimeValid = false;
        return S_OK;
    }
    // Unlike SetTime, a start without an end is refused.
    if (!pTimeEnd) return E_POINTER;
    m_MediaStart = *pTimeStart;
    m_MediaEnd = *pTimeEnd;
    m_bMediaTimeValid = true;
    return S_OK;
}

// IMediaSample2

STDMETHODIMP CMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) noexcept
{
    if (cbProperties == 0) return S_OK;
    if (!pbProperties) return E_POINTER;
    AM_SAMPLE2_PROPERTIES props;
    std::memset(&props, 0, sizeof props);
    // A short record gets only the leading bytes: with cbProperties 12, that is cbData,
    // dwTypeSpecificFlags and dwSampleFlags.
    props.cbData = cbProperties < sizeof props ? cbProperties : DWORD(sizeof props);
    props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
    props.dwSampleFlags = m_dwFlags;
    props.lActual = m_lActual;
    // The times are copied even when unset; the caller must look at the flags to know whether they
    // count.
    props.tStart = m_Start;
    props.tStop = m_End;
    props.dwStreamId = m_dwStreamId;
    // This and pbBuffer are the sample's own pointers, not copies, so the caller must not free
    // them.
    props.pMediaType = m_pMediaType;
    props.pbBuffer = m_pBuffer;
    props.cbBuffer = m_cbBuffer;
    std::memcpy(pbProperties, &props, props.cbData);
    return S_OK;
}

namespace {

// Whether the first `length` bytes of the record cover the whole member
// that ends at `end`.
inline bool covers(DWORD length, size_t end)
{
    return length >= end;
}

// Gives the offset just past a member. lActual follows three DWORDs and so ends at 16: a record of
// 16 bytes sets it, one of 15 does not.
#define SAMPLE2_END(member) (offsetof(AM_SAMPLE2_PROPERTIES, member) + sizeof(AM_SAMPLE2_PROPERTIES::member))

}  // namespace

STDMETHODIMP CMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) noexcept
{
    if (cbProperties == 0) return S_OK;
    if (!pbProperties) return E_POINTER;
    AM_SAMPLE2_PROPERTIES props;
    std::memset(&props, 0, sizeof props);
    // The cbProperties argument decides which members count; the record's own cbData is not
    // consulted.
    const DWORD length = cbProperties < sizeof props ? cbProperties : DWORD(sizeof props);
    std::memcpy(&props, pbProperties, length);

    // Everything is checked before anything changes.
    if (covers(length, SAMPLE2_END(lActual)) && (props.lActual < 0 || props.lActual > m_cbBuffer))
        return E_INVALIDARG;
    // The buffer is the allocator's: it can be named, not moved.
    if (covers(length, SAMPLE2_END(pbBuffer)) && props.pbBuffer && props.pbBuffer != m_pBuffer) return E_INVALIDARG;
    // A zero size, like a null pointer above, states nothing and passes.
    if (covers(length, SAMPLE2_END(cbBuffer)) && props.cbBuffer && props.cbBuffer != m_cbBuffer) return E_INVALIDARG;

    // The media type member lies after the flags: when it is given, so are
    // they. Flags without TYPECHANGED drop the sample's type; with it, the
    // record's type (when given) replaces it.
    const bool flagsGiven = covers(length, SAMPLE2_END(dwSampleFlags));
    const bool typeGiven = covers(length, SAMPLE2_END(pMediaType));
    const DWORD flags = flagsGiven ? props.dwSampleFlags : m_dwFlags;
    // If TYPECHANGED is set but the record ends before pMediaType, the sample keeps the type it
    // has.
    if (flagsGiven && (!(flags & AM_SAMPLE_TYPECHANGED) || typeGiven)) {
        AM_MEDIA_TYPE* type = (flags & AM_SAMPLE_TYPECHANGED) ? props.pMediaType : nullptr;
        // The pointers match when a record from GetProperties is passed back, and then no new copy
        // is needed.
        if (type != m_pMediaType) {
            // This is the last step that can fail, so it comes before the plain assignments and an
            // error leaves the sample unchanged.
            HRESULT hr = SetMediaType(type);
            if (FAILED(hr)) return hr;
        }
    }

    if (covers(length, SAMPLE2_END(dwTypeSpecificFlags))) m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
    // TYPECHANGED follows the type actually held, not the caller's bit: a record with the bit set
    // and a null pMediaType ends with the bit clear.
    if (flagsGiven)
        m_dwFlags = (flags & ~DWORD(AM_SAMPLE_TYPECHANGED)) | (m_pMediaType ? DWORD(AM_SAMPLE_TYPECHANGED) : 0);
    if (covers(length, SAMPLE2_END(lActual))) m_lActual = props.lActual;
    if (covers(length, SAMPLE2_END(tStart))) m_Start = props.tStart;
    if (covers(length, SAMPLE2_END(tStop))) m_End = props.tStop;
    if (covers(length, SAMPLE2_END(dwStreamId))) m_dwStreamId = props.dwStreamId;
    return S_OK;
}

#undef SAMPLE2_END

HRESULT CMediaSample::SetPointer(BYTE* buffer, long length) noexcept
{
    // Checked first, so a refused call keeps the old buffer. The previous buffer is not freed on
    // success.
    if (length < 0) return VFW_E_BUFFER_OVERFLOW;
    m_pBuffer = buffer;
    m_cbBuffer = length;
    m_lActual = length;
    return S_OK;
}

// Returns the sample to a blank state so that nothing from one use shows in the next; the buffer
// and its size stay.
void CMediaSample::resetProperties() noexcept
{
    m_lActual = m_cbBuffer;
    m_Start = m_End = 0;
    m_MediaStart = m_MediaEnd = 0;
    m_bMediaTimeValid = false;
    m_dwFlags = 0;
    m_dwTypeSpecificFlags = 0;
    m_dwStreamId = AM_STREAM_MEDIA;
    if (m_pMediaType) {
        // The flags were cleared above, so the type must go as well; the null afterwards keeps the
        // destructor from freeing it twice.
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
}
