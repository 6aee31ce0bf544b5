// SampleEffect's saved state (IPersistStream): the parameters and the
// program, behind a tag, a version and the effect's class.
#include "samples/SampleEffect.h"

namespace {

// The saved state: a tag, a version, the effect's class (so that one effect's
// state is never loaded into another), the program and every parameter value.
constexpr DWORD stateTag = 0x3153564B;  // "KVS1"
constexpr DWORD stateVersion = 1;

template <class T>
HRESULT readValue(IStream* stream, T& value)
{
    ULONG got = 0;
    HRESULT hr = stream->Read(&value, sizeof value, &got);
    if (FAILED(hr)) return hr;
    return got == sizeof value ? S_OK : E_FAIL;
}

template <class T>
HRESULT writeValue(IStream* stream, const T& value)
{
    ULONG put = 0;
    HRESULT hr = stream->Write(&value, sizeof value, &put);
    if (FAILED(hr)) return hr;
    return put == sizeof value ? S_OK : STG_E_MEDIUMFULL;
}

}  // namespace

// ---- IPersistStream ----------------------------------------------------------

STDMETHODIMP SampleEffect::GetClassID(CLSID* clsid) noexcept
{
    if (!clsid) return E_POINTER;
    *clsid = *description.clsid;
    return S_OK;
}

STDMETHODIMP SampleEffect::IsDirty() noexcept
{
    return dirty ? S_OK : S_FALSE;
}

// Reads everything before changing anything, so that a short or foreign
// record leaves the effect as it was.
STDMETHODIMP SampleEffect::Load(IStream* stream) noexcept
{
    if (!stream) return E_POINTER;
    DWORD tag = 0, version = 0, count = 0;
    CLSID savedClass = {};
    int32_t savedProgram = 0;
    float saved[maxParameters] = {};
    HRESULT hr = readValue(stream, tag);
    if (SUCCEEDED(hr)) hr = readValue(stream, version);
    if (SUCCEEDED(hr) && (tag != stateTag || version != stateVersion)) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = readValue(stream, savedClass);
    if (SUCCEEDED(hr) && savedClass != *description.clsid) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = readValue(stream, savedProgram);
    if (SUCCEEDED(hr)) hr = readValue(stream, count);
    if (SUCCEEDED(hr) && count > DWORD(maxParameters)) hr = E_FAIL;
    for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) hr = readValue(stream, saved[i]);
    if (FAILED(hr)) return hr;
    // A record of an older edition with fewer parameters keeps the others.
    for (DWORD i = 0; i < count && i < DWORD(description.parameterCount); ++i) storeParameter(i, saved[i]);
    if (savedProgram >= 0 && savedProgram < description.programCount) program = savedProgram;
    dirty = false;
    return S_OK;
}

STDMETHODIMP SampleEffect::Save(IStream* stream, BOOL clearDirty) noexcept
{
    if (!stream) return E_POINTER;
    HRESULT hr = writeValue(stream, stateTag);
    if (SUCCEEDED(hr)) hr = writeValue(stream, stateVersion);
    if (SUCCEEDED(hr)) hr = writeValue(stream, *description.clsid);
    if (SUCCEEDED(hr)) hr = writeValue(stream, program.load());
    if (SUCCEEDED(hr)) hr = writeValue(stream, DWORD(description.parameterCount));
    for (int i = 0; SUCCEEDED(hr) && i < description.parameterCount; ++i) hr = writeValue(stream, parameter(i));
    if (SUCCEEDED(hr) && clearDirty) dirty = false;
    return hr;
}

STDMETHODIMP SampleEffect::GetSizeMax(ULARGE_INTEGER* size) noexcept
{
    if (!size) return E_POINTER;
    size->QuadPart = 4 * sizeof(DWORD) + sizeof(CLSID) + maxParameters * sizeof(float);
    return S_OK;
}
