// SampleEffect's stream (IMediaObject): one 16-bit stereo PCM type on
// either side, an input buffer held until the output has emptied it, and
// the effect's process() run over whatever fits the output buffer.
#include "samples/SampleEffect.h"

#include "support/Check.h"
#include "support/WaveFormat.h"

#include <uuids.h>
#include <cstring>

namespace {

// The toolchain's headers lack these.
constexpr DWORD inputWholeSamples = 0x1;     // DMO_INPUT_STREAMF_WHOLE_SAMPLES
constexpr DWORD inputFixedSampleSize = 0x4;  // DMO_INPUT_STREAMF_FIXED_SAMPLE_SIZE
constexpr DWORD outputWholeSamples = 0x1;    // DMO_OUTPUT_STREAMF_WHOLE_SAMPLES
constexpr DWORD outputFixedSampleSize = 0x4; // DMO_OUTPUT_STREAMF_FIXED_SAMPLE_SIZE

constexpr WORD channels = 2;
constexpr WORD bitsPerSample = 16;
// 2 channels * 16 bits / 8 = 4 bytes. Lengths and offsets below are kept in whole multiples of
// this.
constexpr DWORD bytesPerFrame = channels * bitsPerSample / 8;
constexpr DWORD outputBufferBytes = 65536;  // 16384 frames

// The one type we offer on either side: 16-bit stereo PCM at 44100 Hz. We
// accept that layout at any rate.
HRESULT fillType(DMO_MEDIA_TYPE* type)
{
    // The format block is allocated before the caller's structure is touched, so running out of
    // memory leaves that structure as it was. On success the caller owns the block and frees it
    // with the media type.
    auto* wave = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (!wave) return E_OUTOFMEMORY;
    *wave = pcmFormat(channels, 44100, bitsPerSample);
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

// Lets fillType allocate and fill in everything, then overwrites its 44100 Hz format with the
// given one, so that a stream set to 48000 Hz is reported at 48000 Hz.
HRESULT copyType(const WAVEFORMATEX& format, DMO_MEDIA_TYPE* type)
{
    HRESULT hr = fillType(type);
    if (SUCCEEDED(hr)) *reinterpret_cast<WAVEFORMATEX*>(type->pbFormat) = format;
    return hr;
}

}  // namespace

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
    // The list has one entry; this answer at index 1 is what ends a host's enumeration.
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

// Accepts just the layout process() is given: 16-bit stereo PCM with 4-byte frames, from 8000 to
// 192000 Hz inclusive. The size and pointer of the format block are tested before it is read as a
// WAVEFORMATEX, and SetInputType and SetOutputType rely on that when they cast the same pointer
// after a successful check.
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
    // Clearing comes before checkType because such a call may carry a null type. The effect must
    // then be prepared again, since the next type may bring another rate.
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
    // A test-only call has passed every check by now and must leave before any state changes.
    if (flags & DMO_SET_TYPEF_TEST_ONLY) return S_OK;
    format = wave;
    // Only the plain structure was copied, so extra bytes announced by the caller's block must not
    // be announced by our copy.
    format.cbSize = 0;
    rate = int(wave.nSamplesPerSec);
    inputTypeSet = true;
    // Whatever prepare() built was for the earlier rate; this makes ensurePrepared run it again
    // before the next input is taken.
    prepared = false;
    return S_OK;
}

// Mirrors SetInputType: whichever side is set first fixes the rate. With the input at 48000 Hz, an
// output type at 44100 Hz is refused.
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
    // When the input is already set, its rate is known to match and the shared format is left
    // alone. Otherwise the output's format is stored, and SetInputType will hold the input to it.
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

// The smallest useful input is one frame, the same limit below which ProcessInput keeps nothing.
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

// Drops unread input and clears the effect's history, but keeps the types and the prepared state.
// Before preparation there is no call to reset(), which in this code follows prepare().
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

// Brings the effect to a state where process() may run: both types set, prepare() called with the
// rate, then reset(). Repeated calls return at once until an input type is set or cleared.
HRESULT SampleEffect::ensurePrepared()
{
    if (prepared) return S_OK;
    if (!inputTypeSet || !outputTypeSet) return DMO_E_TYPE_NOT_SET;
    // The callers are noexcept, so an exception leaving prepare() would end the process; it has to
    // become an HRESULT here.
    HRESULT hr = answerOr(hresultFromCurrentException, [&] {
        prepare(rate);
        return S_OK;
    });
    if (FAILED(hr)) return hr;
    reset();
    // Set last, so that a failed attempt is tried again on the next call.
    prepared = true;
    return S_OK;
}

STDMETHODIMP SampleEffect::AllocateStreamingResources() noexcept
{
    return ensurePrepared();
}

// Gives back only the held buffer. The prepared flag stays, so a later AllocateStreamingResources
// neither prepares nor resets again.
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

// inputData points into the buffer's own memory, so it must be cleared together with the reference
// that keeps that memory alive.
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
    // One buffer is held at a time. The host has to empty it through ProcessOutput, or call Flush,
    // before it can hand over another; GetInputStatus reports the same condition.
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
    // The samples are not copied: this reference keeps them valid until releaseInput.
    input = ComPtr<IMediaBuffer>::retain(buffer);
    inputData = data;
    // A trailing partial frame is cut off: 4099 bytes become 4096, or 1024 frames. ProcessOutput
    // needs this, because its offset moves in whole frames and must land exactly on inputLength
    // for the input to be released.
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
    // Nothing is held, so there is nothing to produce; the host should supply input first.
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

    // Output is appended after what the buffer already holds, so only the space behind outLength
    // counts. With 24000 frames held and an empty 65536-byte buffer, room is 16384: the first call
    // writes 16384 frames and the next the remaining 7616.
    const DWORD room = (outMax - outLength) / bytesPerFrame;
    const DWORD left = (inputLength - inputOffset) / bytesPerFrame;
    const DWORD frames = room < left ? room : left;
    process(reinterpret_cast<const int16_t*>(inputData + inputOffset), reinterpret_cast<int16_t*>(outData + outLength),
            frames);
    out.pBuffer->SetLength(outLength + frames * bytesPerFrame);
    inputOffset += frames * bytesPerFrame;
    // The flag tells the host to call again before sending more input. Once the last frame is out
    // the buffer is released, and ProcessInput accepts data again.
    if (inputOffset < inputLength) out.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
    else releaseInput();
    // With room for less than one frame nothing is written, the input stays held and the
    // incomplete flag is set.
    return frames ? S_OK : S_FALSE;
}

STDMETHODIMP SampleEffect::Lock(LONG) noexcept { return S_OK; }
