// SampleEffect's parameters (IMediaParamInfo, IMediaParams), the reports
// of changes made on its page, its programs and the page itself.
#include "samples/SampleEffect.h"

#include "support/ParamInfo.h"
#include "support/Text.h"

#include <cmath>
#include <utility>

namespace {

// {93AD712B-DAA0-4FFE-BC81-B0CE500FCDD9}: parameter times in reference time.
const GUID timeReference = {0x93AD712B, 0xDAA0, 0x4FFE, {0xBC, 0x81, 0xB0, 0xCE, 0x50, 0x0F, 0xCD, 0xD9}};

}  // namespace

// ---- IMediaParamInfo ---------------------------------------------------------

STDMETHODIMP SampleEffect::GetParamCount(DWORD* count) noexcept
{
    if (!count) return E_POINTER;
    *count = DWORD(description.parameterCount);
    return S_OK;
}

STDMETHODIMP SampleEffect::GetParamInfo(DWORD index, MP_PARAMINFO* info) noexcept
{
    if (!info) return E_POINTER;
    if (!validIndex(index)) return E_INVALIDARG;
    const ParameterDescription& p = description.parameters[index];
    describeParameter(*info, p.type, p.minimum, p.maximum, p.neutral, p.label, p.unit);
    return S_OK;
}

// The text is the label, then the unit, each zero-terminated; for a switch
// also the names of its two values.
STDMETHODIMP SampleEffect::GetParamText(DWORD index, WCHAR** text) noexcept
{
    if (!text) return E_POINTER;
    *text = nullptr;
    if (!validIndex(index)) return E_INVALIDARG;
    const ParameterDescription& p = description.parameters[index];
    const wchar_t* parts[4] = {p.label, p.unit, L"Off", L"On"};
    return taskMemoryTextList(parts, p.type == MPT_BOOL ? 4 : 2, text);
}

STDMETHODIMP SampleEffect::GetNumTimeFormats(DWORD* count) noexcept
{
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP SampleEffect::GetSupportedTimeFormat(DWORD index, GUID* format) noexcept
{
    if (!format) return E_POINTER;
    if (index != 0) return E_INVALIDARG;
    *format = timeReference;
    return S_OK;
}

STDMETHODIMP SampleEffect::GetCurrentTimeFormat(GUID* format, MP_TIMEDATA* unit) noexcept
{
    if (!format || !unit) return E_POINTER;
    *format = timeReference;
    *unit = 0;
    return S_OK;
}

// ---- IMediaParams ------------------------------------------------------------

STDMETHODIMP SampleEffect::GetParam(DWORD index, MP_DATA* value) noexcept
{
    if (!value) return E_POINTER;
    if (!validIndex(index)) return E_INVALIDARG;
    *value = parameter(int(index));
    return S_OK;
}

void SampleEffect::storeParameter(DWORD index, float value)
{
    const ParameterDescription& p = description.parameters[index];
    if (value < p.minimum) value = p.minimum;
    if (value > p.maximum) value = p.maximum;
    if (p.type != MPT_FLOAT) value = std::floor(value + 0.5f);
    values[index].store(value, std::memory_order_relaxed);
    dirty = true;
}

// Values outside the range are limited to it rather than refused: a host
// that computes a value a hair beyond the maximum still gets the maximum.
STDMETHODIMP SampleEffect::SetParam(DWORD index, MP_DATA value) noexcept
{
    if (!validIndex(index)) return E_INVALIDARG;
    storeParameter(index, value);
    return S_OK;
}

// This effect changes its parameters at once; there are no envelopes.
STDMETHODIMP SampleEffect::AddEnvelope(DWORD, DWORD, MP_ENVELOPE_SEGMENT*) noexcept { return E_NOTIMPL; }
STDMETHODIMP SampleEffect::FlushEnvelope(DWORD index, REFERENCE_TIME, REFERENCE_TIME) noexcept
{
    return validIndex(index) ? S_OK : E_INVALIDARG;
}

STDMETHODIMP SampleEffect::SetTimeFormat(GUID format, MP_TIMEDATA) noexcept
{
    return format == timeReference ? S_OK : E_INVALIDARG;
}

// ---- IMediaParamsSetUICallback, ParameterEdit ------------------------------

STDMETHODIMP SampleEffect::SetUICallback(IMediaParamsUICallback* callback) noexcept
{
    ComPtr<IMediaParamsUICallback> replaced = ComPtr<IMediaParamsUICallback>::retain(callback);
    EnterCriticalSection(&callbackLock);
    std::swap(uiCallback, replaced);
    LeaveCriticalSection(&callbackLock);
    // The old callback goes outside the lock: its Release may call back.
    return S_OK;
}

// A change made by the user on our page: set it, then tell the host. The
// report carries the value as stored (limited to the range).
STDMETHODIMP SampleEffect::editParameter(DWORD index, MP_DATA value) noexcept
{
    if (!validIndex(index)) return E_INVALIDARG;
    storeParameter(index, value);
    MP_DATA stored = parameter(int(index));
    EnterCriticalSection(&callbackLock);
    ComPtr<IMediaParamsUICallback> callback = uiCallback;
    LeaveCriticalSection(&callbackLock);
    if (callback) {
        callback->ParamsBeginCapture(&index, 1);
        callback->ParamsChanged(&index, 1, &stored);
        callback->ParamsEndCapture(&index, 1);
    }
    return S_OK;
}

// ---- ProgramInterface ---------------------------------------------------------

STDMETHODIMP SampleEffect::getProgramCount(int32_t* count) noexcept
{
    if (!count) return E_POINTER;
    *count = description.programCount;
    return S_OK;
}

STDMETHODIMP SampleEffect::getProgramName(int32_t index, wchar_t* buffer, int32_t size) noexcept
{
    if (!buffer || size <= 0) return E_POINTER;
    buffer[0] = 0;
    if (index < 0 || index >= description.programCount) return E_INVALIDARG;
    lstrcpynW(buffer, description.programs[index].name, size);
    return S_OK;
}

STDMETHODIMP SampleEffect::setProgram(int32_t index) noexcept
{
    if (index < 0 || index >= description.programCount) return E_INVALIDARG;
    for (int i = 0; i < description.parameterCount; ++i)
        storeParameter(DWORD(i), description.programs[index].values[i]);
    program = index;
    return S_OK;
}

// ---- ISpecifyPropertyPages ---------------------------------------------------

STDMETHODIMP SampleEffect::GetPages(CAUUID* pages) noexcept
{
    if (!pages) return E_POINTER;
    pages->cElems = 0;
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) return E_OUTOFMEMORY;
    pages->pElems[0] = CLSID_KorvelSampleParameterPage;
    pages->cElems = 1;
    return S_OK;
}
