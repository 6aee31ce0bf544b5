/*
 * Copies, compares and frees AM_MEDIA_TYPE structures, which own two things: a format block in COM
 * task memory and a counted pUnk. The free functions do the raw work and CMediaType builds on
 * them. Its constructors first reach the empty state through InitMediaType; copies and assignments
 * then go through Set, which builds the new contents before freeing the old. The format methods
 * change pbFormat and cbFormat together, so the length keeps describing the block that is there.
 */
#include "baseclasses/MediaType.h"

#include <cstring>

void WINAPI FreeMediaType(AM_MEDIA_TYPE& type) noexcept
{
    // Either field is enough to enter, so a length left without a block is cleared too;
    // CoTaskMemFree accepts null. Clearing the fields means a second call finds nothing to free.
    if (type.cbFormat != 0 || type.pbFormat) {
        CoTaskMemFree(type.pbFormat);
        type.cbFormat = 0;
        type.pbFormat = nullptr;
    }
    // pUnk is a counted reference inside a plain C structure that the
    // platform copies and frees by hand, so it is counted by hand here too.
    if (type.pUnk) {
        type.pUnk->Release();
        type.pUnk = nullptr;
    }
}

void WINAPI DeleteMediaType(AM_MEDIA_TYPE* type) noexcept
{
    if (!type) return;
    FreeMediaType(*type);
    CoTaskMemFree(type);
}

// Overwrites target without freeing it: target may be raw memory, as in CreateMediaType, but a
// caller whose target already owns something must free that first.
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) noexcept
{
    if (!target || !source) return E_POINTER;
    if (target == source) return S_OK;
    *target = *source;
    if (source->cbFormat != 0 && source->pbFormat) {
        target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
        if (!target->pbFormat) {
            // The structure copy brought over source's pUnk without taking a reference. Dropping
            // it here leaves target owning nothing, so a later FreeMediaType does not release a
            // reference that was never added.
            target->cbFormat = 0;
            target->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    } else {
        // A length without a block, or a block with length zero, becomes neither, so target does
        // not share source's pointer.
        target->cbFormat = 0;
        target->pbFormat = nullptr;
    }
    if (target->pUnk) target->pUnk->AddRef();  // by hand, as FreeMediaType gives it back
    return S_OK;
}

AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* source) noexcept
{
    if (!source) return nullptr;
    auto* type = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!type) return nullptr;
    if (FAILED(CopyMediaType(type, source))) {
        // The failed copy left nothing owned inside, so freeing the structure alone is enough.
        CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

CMediaType::CMediaType() noexcept
{
    // InitMediaType starts by freeing what the fields point to, so they must be zero before its
    // first call.
    std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
    InitMediaType();
}

CMediaType::CMediaType(const GUID* majorType) noexcept : CMediaType()
{
    if (majorType) majortype = *majorType;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& type) noexcept : CMediaType()
{
    Set(type);
}

CMediaType::CMediaType(const CMediaType& type) noexcept : CMediaType()
{
    Set(type);
}

CMediaType::~CMediaType()
{
    FreeMediaType(*this);
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& type) noexcept
{
    Set(type);
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& type) noexcept
{
    Set(type);
    return *this;
}

HRESULT CMediaType::Set(const CMediaType& type) noexcept
{
    return Set(static_cast<const AM_MEDIA_TYPE&>(type));
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& type) noexcept
{
    if (&type == static_cast<AM_MEDIA_TYPE*>(this)) return S_OK;
    // Copy first, free after: type may live inside what we free (its pUnk).
    // The same holds when the format block cannot be copied: the rest of
    // the type, its pUnk reference taken, is settled before anything goes.
    AM_MEDIA_TYPE copy;
    HRESULT hr = CopyMediaType(&copy, &type);
    if (FAILED(hr)) {
        copy = type;
        copy.cbFormat = 0;
        copy.pbFormat = nullptr;
        if (copy.pUnk) copy.pUnk->AddRef();
    }
    FreeMediaType(*this);
    *static_cast<AM_MEDIA_TYPE*>(this) = copy;
    // A failure code does not mean the old type is still here: it has been replaced in both cases.
    return hr;
}

// Sample size, flags and pUnk take no part, so types that differ only there are equal. Lengths are
// compared before memcmp reads either block.
bool CMediaType::operator==(const CMediaType& other) const noexcept
{
    return majortype == other.majortype && subtype == other.subtype && formattype == other.formattype
        && cbFormat == other.cbFormat
        && (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

void CMediaType::SetSampleSize(ULONG size) noexcept
{
    if (size == 0) {
        // Only the flag changes; lSampleSize keeps its old value, which GetSampleSize hides by
        // answering 0.
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = size;
    }
}

BOOL CMediaType::SetFormat(const BYTE* format, ULONG length) noexcept
{
    if (length == 0) {
        ResetFormatBuffer();
        return TRUE;
    }
    // On FALSE the former format block is still in place, because AllocFormatBuffer gives it up
    // only once it has a new one.
    BYTE* block = AllocFormatBuffer(length);
    if (!block) return FALSE;
    std::memcpy(block, format, length);
    return TRUE;
}

void CMediaType::ResetFormatBuffer() noexcept
{
    CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) noexcept
{
    if (length == 0) return nullptr;
    // A block of the right length is reused, so its address stays the same but its contents are
    // lost. With another length, pointers taken earlier from Format() go stale.
    if (pbFormat && cbFormat == length) {
        std::memset(pbFormat, 0, length);
        return pbFormat;
    }
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block) return nullptr;
    std::memset(block, 0, length);
    ResetFormatBuffer();
    pbFormat = block;
    cbFormat = length;
    return block;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) noexcept
{
    // Zero is refused without touching the current block; ResetFormatBuffer is the way to drop it.
    if (length == 0) return nullptr;
    if (pbFormat && cbFormat == length) return pbFormat;
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!block) return nullptr;
    std::memset(block, 0, length);
    // Growing from 40 to 60 bytes copies 40 and leaves the last 20 zero; shrinking from 60 to 40
    // copies the first 40.
    if (pbFormat) std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
    ResetFormatBuffer();
    pbFormat = block;
    cbFormat = length;
    return block;
}

void CMediaType::InitMediaType() noexcept
{
    FreeMediaType(*this);
    std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

BOOL CMediaType::IsPartiallySpecified() const noexcept
{
    // A null subtype does not count here, although MatchesPartial treats it as a wildcard.
    return majortype == GUID_NULL || formattype == GUID_NULL;
}

BOOL CMediaType::MatchesPartial(const CMediaType* partial) const noexcept
{
    if (partial->majortype != GUID_NULL && partial->majortype != majortype) return FALSE;
    if (partial->subtype != GUID_NULL && partial->subtype != subtype) return FALSE;
    // Without a format type in partial, its format block is ignored, whatever it holds. partial
    // itself must not be null.
    if (partial->formattype != GUID_NULL) {
        if (partial->formattype != formattype) return FALSE;
        if (partial->cbFormat != cbFormat) return FALSE;
        if (cbFormat != 0 && std::memcmp(partial->pbFormat, pbFormat, cbFormat) != 0) return FALSE;
    }
    return TRUE;
}
