// CMediaType: an AM_MEDIA_TYPE that owns its format block (task memory) and
// its pUnk reference, with value semantics.
//
// A plain value, no lock: whoever holds one guards it. Copies that run out of
// memory leave the target without a format block (cbFormat 0) rather than
// throwing; Set() reports E_OUTOFMEMORY for callers that care.
//
// The free functions are for AM_MEDIA_TYPEs that the platform and other
// filters hand around: FreeMediaType releases the contents of one,
// DeleteMediaType also frees a task-memory AM_MEDIA_TYPE itself,
// CreateMediaType makes a task-memory copy, CopyMediaType copies contents.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <uuids.h>

void WINAPI FreeMediaType(AM_MEDIA_TYPE& type) noexcept;
void WINAPI DeleteMediaType(AM_MEDIA_TYPE* type) noexcept;
AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* source) noexcept;
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) noexcept;

class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType() noexcept;
    explicit CMediaType(const GUID* majorType) noexcept;
    CMediaType(const AM_MEDIA_TYPE& type) noexcept;
    CMediaType(const CMediaType& type) noexcept;
    ~CMediaType();

    CMediaType& operator=(const AM_MEDIA_TYPE& type) noexcept;
    CMediaType& operator=(const CMediaType& type) noexcept;
    // Compares major type, subtype, format type and format block.
    bool operator==(const CMediaType& other) const noexcept;
    bool operator!=(const CMediaType& other) const noexcept { return !(*this == other); }

    HRESULT Set(const CMediaType& type) noexcept;
    HRESULT Set(const AM_MEDIA_TYPE& type) noexcept;

    BOOL IsValid() const noexcept { return majortype != GUID_NULL; }
    const GUID* Type() const noexcept { return &majortype; }
    void SetType(const GUID* type) noexcept { majortype = *type; }
    const GUID* Subtype() const noexcept { return &subtype; }
    void SetSubtype(const GUID* type) noexcept { subtype = *type; }
    const GUID* FormatType() const noexcept { return &formattype; }
    void SetFormatType(const GUID* type) noexcept { formattype = *type; }

    BOOL IsFixedSize() const noexcept { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const noexcept { return bTemporalCompression; }
    ULONG GetSampleSize() const noexcept { return IsFixedSize() ? lSampleSize : 0; }
    void SetSampleSize(ULONG size) noexcept;
    void SetVariableSize() noexcept { bFixedSizeSamples = FALSE; }
    void SetTemporalCompression(BOOL compressed) noexcept { bTemporalCompression = compressed; }

    ULONG FormatLength() const noexcept { return cbFormat; }
    BYTE* Format() const noexcept { return pbFormat; }
    // Copies length bytes into a new format block; FALSE when out of memory.
    BOOL SetFormat(const BYTE* format, ULONG length) noexcept;
    void ResetFormatBuffer() noexcept;
    // A fresh zeroed format block of length bytes (null when out of memory).
    BYTE* AllocFormatBuffer(ULONG length) noexcept;
    // Grows or shrinks the format block, keeping what fits.
    BYTE* ReallocFormatBuffer(ULONG length) noexcept;

    // Back to an empty type: no GUIDs, no format, fixed size samples of 1.
    void InitMediaType() noexcept;
    // Null major type or null format type: a pattern rather than a type.
    BOOL IsPartiallySpecified() const noexcept;
    // True when every field that partial specifies (non-null GUIDs; the
    // format block when a format type is given) equals ours.
    BOOL MatchesPartial(const CMediaType* partial) const noexcept;
};
