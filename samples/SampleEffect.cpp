#include "samples/SampleEffect.h"

#include "support/Check.h"
#include "support/Text.h"
#include "support/ParamInfo.h"

#include <uuids.h>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace {

// The toolchain's headers lack these.
constexpr DWORD inputWholeSamples = 0x1;     // DMO_INPUT_STREAMF_WHOLE_SAMPLES
constexpr DWORD inputFixedSampleSize = 0x4;  // DMO_INPUT_STREAMF_FIXED_SAMPLE_SIZE
constexpr DWORD outputWholeSamples = 0x1;    // DMO_OUTPUT_STREAMF_WHOLE_SAMPLES
constexpr DWORD outputFixedSampleSize = 0x4; // DMO_OUTPUT_STREAMF_FIXED_SAMPLE_SIZE
// {93AD712B-DAA0-4FFE-BC81-B0CE500FCDD9}: parameter times in reference time.
const GUID timeReference = {0x93AD712B, 0xDAA0, 0x4FFE, {0xBC, 0x81, 0xB0, 0xCE, 0x50, 0x0F, 0xCD, 0xD9}};

// The saved state: a tag, a version, the effect's class (so that one effect's
// state is never loaded into another), the program and every parameter value.
constexpr DWORD stateTag = 0x3153564B;  // "KVS1"
constexpr DWORD stateVersion = 1;

constexpr WORD channels = 2;
constexpr WORD bitsPerSample = 16;
constexpr DWORD bytesPerFrame = channels * bitsPerSample / 8;
constexpr DWORD outputBufferBytes = 65536;  // 16384 frames

// The one type we offer on either side: 16-bit stereo PCM at 44100 Hz. We
// accept that layout at any rate.
HRESULT fillType(DMO_MEDIA_TYPE* type)
{
    auto* wave = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (!wave) return E_OUTOFMEMORY;
    wave->wFormatTag = WAVE_FORMAT_PCM;
    wave->nChannels = channels;
    wave->nSamplesPerSec = 44100;
    wave->wBitsPerSample = bitsPerSample;
    wave->nBlockAlign = bytesPerFrame;
    wave->nAvgBytesPerSec = 44100 * bytesPerFrame;
    wave->cbSize = 0;
    std::memset(type, 0, sizeof *type);
    type->majortype = MEDIATYPE_Audio;
    type->subtype = MEDIASUBTYPE_PCM;
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = bytesPerFrame;
    type->formattype = FORMAT_WaveFormatEx;
    type->cbFormat = sizeof(WAVEFORMATEX);
    type->pbFormat = reinterpret_cast<BYTE*>(wave);
    return S_OK;
}

HRESULT copyType(const WAVEFORMATEX& format, DMO_MEDIA_TYPE* type)
{
    HRESULT hr = fillType(type);
    if (SUCCEEDED(hr)) *reinterpret_cast<WAVEFORMATEX*>(type->pbFormat) = format;
    return hr;
}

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

SampleEffect::SampleEffect(const EffectDescription& description, IUnknown* outerUnknown)
    : description(description), inner(this), outer(outerUnknown ? outerUnknown : &inner)
{
    for (int i = 0; i < maxParameters; ++i)
        values[i].store(i < description.parameterCount ? description.parameters[i].neutral : 0.0f);
    InitializeCriticalSection(&callbackLock);
    objectCreated();
}

SampleEffect::~SampleEffect()
{
    releaseInput();
    uiCallback.reset();
    DeleteCriticalSection(&callbackLock);
    objectDestroyed();
}

// ---- the non-delegating IUnknown -------------------------------------------

STDMETHODIMP SampleEffect::InnerUnknown::QueryInterface(REFIID iid, void** out) noexcept
{
    if (!out) return E_POINTER;
    SampleEffect* e = effect;
    IUnknown* found = nullptr;
    if (iid == IID_IUnknown) {
        *out = this;
        AddRef();
        return S_OK;
    }
    if (iid == IID_IMediaObject) found = static_cast<IMediaObject*>(e);
    else if (iid == IID_IMediaParamInfo) found = static_cast<IMediaParamInfo*>(e);
    else if (iid == IID_IMediaParams) found = static_cast<IMediaParams*>(e);
    else if (iid == IID_IMediaParamsSetUICallback) found = static_cast<IMediaParamsSetUICallback*>(e);
    else if (iid == __uuidof(ProgramInterface)) found = static_cast<ProgramInterface*>(e);
    else if (iid == IID_IPersistStream || iid == IID_IPersist) found = static_cast<IPersistStream*>(e);
    else if (iid == IID_ISpecifyPropertyPages) found = static_cast<ISpecifyPropertyPages*>(e);
    else if (iid == __uuidof(ParameterEdit)) found = static_cast<ParameterEdit*>(e);
    if (!found) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The reference goes to whoever owns us: the outer object when aggregated.
    found->AddRef();
    *out = found;
    return S_OK;
}

STDMETHODIMP_(ULONG) SampleEffect::InnerUnknown::AddRef() noexcept
{
    return ULONG(InterlockedIncrement(&refs));
}

STDMETHODIMP_(ULONG) SampleEffect::InnerUnknown::Release() noexcept
{
    LONG left = InterlockedDecrement(&refs);
    if (left == 0) delete effect;
    return ULONG(left);
}

// ---- IMediaObject ------------------------------------------------------------

STDMETHODIMP SampleEffect::GetStreamCount(DWORD* inputs, DWORD* outputs) noexcept
{
    if (!inputs || !outputs) return E_POINTER;
    *inputs = 1;
    *outputs = 1;
    return S_OK;
}

STDMETHODIMP SampleEffect::GetInputStreamInfo(DWORD stream, DWORD* flags) noexcept
{
    if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (!flags) return E_POINTER;
    *flags = inputWholeSamples | inputFixedSampleSize;
    return S_OK;
}

STDMETHODIMP SampleEffect::GetOutputStreamInfo(DWORD stream, DWORD* flags) noexcept
{
    if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (!flags) return E_POINTER;
    *flags = outputWholeSamples | outputFixedSampleSize;
    return S_OK;
}

STDMETHODIMP SampleEffect::GetInputType(DWORD stream, DWORD index, DMO_MEDIA_TYPE* type) noexcept
{
    if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (index != 0) return DMO_E_NO_MORE_ITEMS;
    // A null type asks only whether there is one at this index.
    return type ? fillType(type) : S_OK;
}

STDMETHODIMP SampleEffect::GetOutputType(DWORD stream, DWORD index, DMO_MEDIA_TYPE* type) noexcept
{
    if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (index != 0) return DMO_E_NO_MORE_ITEMS;
    // Once the input is set the output is the same format.
    if (!type) return S_OK;
    return inputTypeSet ? copyType(format, type) : fillType(type);
}

HRESULT SampleEffect::checkType(const DMO_MEDIA_TYPE* type) const
{
    if (!type) return E_POINTER;
    if (type->majortype != MEDIATYPE_Audio || type->subtype != MEDIASUBTYPE_PCM ||
        type->formattype != FORMAT_WaveFormatEx || type->cbFormat < sizeof(WAVEFORMATEX) || !type->pbFormat)
        return DMO_E_TYPE_NOT_ACCEPTED;
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    if (wave->wFormatTag != WAVE_FORMAT_PCM || wave->nChannels != channels || wave->wBitsPerSample != bitsPerSample ||
        wave->nBlockAlign != bytesPerFrame || wave->nSamplesPerSec < 8000 || wave->nSamplesPerSec > 192000)
        return DMO_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

STDMETHODIMP SampleEffect::SetInputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) noexcept
{
    if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (flags & DMO_SET_TYPEF_CLEAR) {
        inputTypeSet = false;
        prepared = false;
        return S_OK;
    }
    HRESULT hr = checkType(type);
    if (FAILED(hr)) return hr;
    const auto& wave = *reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    // Input and output share one format.
    if (outputTypeSet && wave.nSamplesPerSec != format.nSamplesPerSec) return DMO_E_TYPE_NOT_ACCEPTED;
    if (flags & DMO_SET_TYPEF_TEST_ONLY) return S_OK;
    format = wave;
    format.cbSize = 0;
    rate = int(wave.nSamplesPerSec);
    inputTypeSet = true;
    prepared = false;
    return S_OK;
}

STDMETHODIMP SampleEffect::SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) noexcept
{
    if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (flags & DMO_SET_TYPEF_CLEAR) {
        outputTypeSet = false;
        return S_OK;
    }
    HRESULT hr = checkType(type);
    if (FAILED(hr)) return hr;
    const auto& wave = *reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
    if (inputTypeSet && wave.nSamplesPerSec != format.nSamplesPerSec) return DMO_E_TYPE_NOT_ACCEPTED;
    if (flags & DMO_SET_TYPEF_TEST_ONLY) return S_OK;
    if (!inputTypeSet) {
        format = wave;
        format.cbSize = 0;
        rate = int(wave.nSamplesPerSec);
    }
    outputTypeSet = true;
    return S_OK;
}

STDMETHODIMP SampleEffect::GetInputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) noexcept
{
    if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (!type) return E_POINTER;
    if (!inputTypeSet) return DMO_E_TYPE_NOT_SET;
    return copyType(format, type);
}

STDMETHODIMP SampleEffect::GetOutputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) noexcept
{
    if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (!type) return E_POINTER;
    if (!outputTypeSet) return DMO_E_TYPE_NOT_SET;
    return copyType(format, type);
}

STDMETHODIMP SampleEffect::GetInputSizeInfo(DWORD stream, DWORD* size, DWORD* lookahead, DWORD* alignment) noexcept
{
    if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (!size || !lookahead || !alignment) return E_POINTER;
    if (!inputTypeSet) return DMO_E_TYPE_NOT_SET;
    *size = bytesPerFrame;
    *lookahead = 0;
    *alignment = 1;
    return S_OK;
}

STDMETHODIMP SampleEffect::GetOutputSizeInfo(DWORD stream, DWORD* size, DWORD* alignment) noexcept
{
    if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (!size || !alignment) return E_POINTER;
    if (!outputTypeSet) return DMO_E_TYPE_NOT_SET;
    // Any whole number of frames would do for us, but a DMO wrapper filter may
    // size the buffers it gives us by this answer: ask for room for a host's
    // whole block, so that one input block comes out as one output sample.
    *size = outputBufferBytes;
    *alignment = 1;
    return S_OK;
}

STDMETHODIMP SampleEffect::GetInputMaxLatency(DWORD, REFERENCE_TIME*) noexcept { return E_NOTIMPL; }
STDMETHODIMP SampleEffect::SetInputMaxLatency(DWORD, REFERENCE_TIME) noexcept { return E_NOTIMPL; }

STDMETHODIMP SampleEffect::Flush() noexcept
{
    releaseInput();
    if (prepared) reset();
    return S_OK;
}

STDMETHODIMP SampleEffect::Discontinuity(DWORD stream) noexcept
{
    if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
    return S_OK;
}

HRESULT SampleEffect::ensurePrepared()
{
    if (prepared) return S_OK;
    if (!inputTypeSet || !outputTypeSet) return DMO_E_TYPE_NOT_SET;
    HRESULT hr = answerOr(hresultFromCurrentException, [&] {
        prepare(rate);
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    reset();
    prepared = true;
    return S_OK;
}

STDMETHODIMP SampleEffect::AllocateStreamingResources() noexcept
{
    return ensurePrepared();
}

STDMETHODIMP SampleEffect::FreeStreamingResources() noexcept
{
    releaseInput();
    return S_OK;
}

STDMETHODIMP SampleEffect::GetInputStatus(DWORD stream, DWORD* flags) noexcept
{
    if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (!flags) return E_POINTER;
    *flags = input ? 0 : DMO_INPUT_STATUSF_ACCEPT_DATA;
    return S_OK;
}

void SampleEffect::releaseInput()
{
    input.reset();
    inputData = nullptr;
    inputLength = inputOffset = 0;
}

STDMETHODIMP SampleEffect::ProcessInput(DWORD stream, IMediaBuffer* buffer, DWORD, REFERENCE_TIME,
                                        REFERENCE_TIME) noexcept
{
    if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (!buffer) return E_POINTER;
    if (input) return DMO_E_NOTACCEPTING;
    // A host that streams without asking for resources first still works:
    // the delay lines are made here, once.
    HRESULT hr = ensurePrepared();
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    DWORD length = 0;
    hr = buffer->GetBufferAndLength(&data, &length);
    if (FAILED(hr)) return hr;
    if (length < bytesPerFrame) return S_FALSE;  // nothing to do; the buffer is not kept
    input = ComPtr<IMediaBuffer>::retain(buffer);
    inputData = data;
    inputLength = length - length % bytesPerFrame;
    inputOffset = 0;
    return S_OK;
}

STDMETHODIMP SampleEffect::ProcessOutput(DWORD flags, DWORD count, DMO_OUTPUT_DATA_BUFFER* buffers,
                                         DWORD* status) noexcept
{
    if (!buffers || !status) return E_POINTER;
    if (count != 1) return E_INVALIDARG;
    *status = 0;
    DMO_OUTPUT_DATA_BUFFER& out = buffers[0];
    out.dwStatus = 0;
    if (!input) return S_FALSE;
    if (!out.pBuffer) {
        // The caller does not want this output: drop the input it came from.
        if (!(flags & DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER)) return E_POINTER;
        releaseInput();
        return S_OK;
    }

    BYTE* outData = nullptr;
    DWORD outLength = 0, outMax = 0;
    HRESULT hr = out.pBuffer->GetBufferAndLength(&outData, &outLength);
    if (SUCCEEDED(hr)) hr = out.pBuffer->GetMaxLength(&outMax);
    if (FAILED(hr)) return hr;

    const DWORD room = (outMax - outLength) / bytesPerFrame;
    const DWORD left = (inputLength - inputOffset) / bytesPerFrame;
    const DWORD frames = room < left ? room : left;
    process(reinterpret_cast<const int16_t*>(inputData + inputOffset), reinterpret_cast<int16_t*>(outData + outLength),
            frames);
    out.pBuffer->SetLength(outLength + frames * bytesPerFrame);
    inputOffset += frames * bytesPerFrame;
    if (inputOffset < inputLength) out.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
    else releaseInput();
    return frames ? S_OK : S_FALSE;
}

STDMETHODIMP SampleEffect::Lock(LONG) noexcept { return S_OK; }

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
