// SampleEffect: everything a complete DMO audio effect needs besides its
// sound. The two sample effects (EchoEffect, ToneEffect) derive from it and
// supply a description (name, class, parameters, programs) and three
// functions: prepare, reset and process.
//
// What a host finds on such an effect:
//   IMediaObject               16-bit stereo PCM in and out, one stream each
//   IMediaParamInfo/IMediaParams  the parameters, in the effect's own units
//   IMediaParamsSetUICallback  reports of changes made on the property page
//   ProgramInterface           named presets
//   IPersistStream             the parameters and program as saved state
//   ISpecifyPropertyPages      one page (ParameterPage) with a slider each
//
// Aggregation: the platform's DMO wrapper filter creates DMOs aggregated
// (it is the outer object and exposes our interfaces as its own), so every
// interface's IUnknown delegates to `outer`, and a separate non-delegating
// IUnknown (`inner`) owns the reference count.
//
// Threads: the streaming calls (ProcessInput/ProcessOutput) come on the
// wrapper's streaming thread, parameter and program calls on the host's or
// the page's thread. Parameter values are atomics read once per buffer, so
// no lock is needed on the audio path; the streaming state itself is only
// touched by the streaming calls, which the wrapper serialises.
//
// The interfaces are implemented by idea:
//   SampleEffect.cpp            construction, the non-delegating IUnknown
//   SampleEffectStream.cpp      IMediaObject
//   SampleEffectParameters.cpp  IMediaParamInfo, IMediaParams, change
//                               reports, ProgramInterface, the page
//   SampleEffectState.cpp       IPersistStream
#pragma once

#include "support/ComPtr.h"
#include "support/MediaParamsUi.h"
#include "support/ProgramInterface.h"

#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <dmo.h>
#include <mediaobj.h>
#include <medparam.h>
#include <ocidl.h>
#include <atomic>
#include <cstdint>

// Between our property page and our effects only: sets a parameter the way
// a user does, so that the host hears of it through its change callback.
struct ParameterEdit : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE editParameter(DWORD index, MP_DATA value) = 0;
};
__CRT_UUID_DECL(ParameterEdit, 0x49590476, 0xC9B4, 0x4358, 0xB6, 0x93, 0x57, 0x30, 0x19, 0x74, 0xB5, 0x8A)

constexpr int maxParameters = 4;

struct ParameterDescription {
    const wchar_t* label;  // at most 31 characters
    const wchar_t* unit;
    MP_TYPE type;
    float minimum;
    float maximum;
    float neutral;  // the value a new effect starts with
};

struct ProgramDescription {
    const wchar_t* name;
    float values[maxParameters];
};

struct EffectDescription {
    const CLSID* clsid;
    const wchar_t* name;
    const ParameterDescription* parameters;
    int parameterCount;
    const ProgramDescription* programs;
    int programCount;
};

class SampleEffect : public IMediaObject,
                     public IMediaParamInfo,
                     public IMediaParams,
                     public IMediaParamsSetUICallback,
                     public ProgramInterface,
                     public IPersistStream,
                     public ISpecifyPropertyPages,
                     public ParameterEdit {
public:
    // Answers the non-delegating IUnknown with one reference.
    IUnknown* innerUnknown() { return &inner; }

    // IUnknown (delegating)
    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override { return outer->QueryInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() noexcept override { return outer->AddRef(); }
    STDMETHODIMP_(ULONG) Release() noexcept override { return outer->Release(); }

    // IMediaObject
    STDMETHODIMP GetStreamCount(DWORD* inputs, DWORD* outputs) noexcept override;
    STDMETHODIMP GetInputStreamInfo(DWORD stream, DWORD* flags) noexcept override;
    STDMETHODIMP GetOutputStreamInfo(DWORD stream, DWORD* flags) noexcept override;
    STDMETHODIMP GetInputType(DWORD stream, DWORD index, DMO_MEDIA_TYPE* type) noexcept override;
    STDMETHODIMP GetOutputType(DWORD stream, DWORD index, DMO_MEDIA_TYPE* type) noexcept override;
    STDMETHODIMP SetInputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) noexcept override;
    STDMETHODIMP SetOutputType(DWORD stream, const DMO_MEDIA_TYPE* type, DWORD flags) noexcept override;
    STDMETHODIMP GetInputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) noexcept override;
    STDMETHODIMP GetOutputCurrentType(DWORD stream, DMO_MEDIA_TYPE* type) noexcept override;
    STDMETHODIMP GetInputSizeInfo(DWORD stream, DWORD* size, DWORD* lookahead, DWORD* alignment) noexcept override;
    STDMETHODIMP GetOutputSizeInfo(DWORD stream, DWORD* size, DWORD* alignment) noexcept override;
    STDMETHODIMP GetInputMaxLatency(DWORD stream, REFERENCE_TIME* latency) noexcept override;
    STDMETHODIMP SetInputMaxLatency(DWORD stream, REFERENCE_TIME latency) noexcept override;
    STDMETHODIMP Flush() noexcept override;
    STDMETHODIMP Discontinuity(DWORD stream) noexcept override;
    STDMETHODIMP AllocateStreamingResources() noexcept override;
    STDMETHODIMP FreeStreamingResources() noexcept override;
    STDMETHODIMP GetInputStatus(DWORD stream, DWORD* flags) noexcept override;
    STDMETHODIMP ProcessInput(DWORD stream, IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME time,
                              REFERENCE_TIME length) noexcept override;
    STDMETHODIMP ProcessOutput(DWORD flags, DWORD count, DMO_OUTPUT_DATA_BUFFER* buffers,
                               DWORD* status) noexcept override;
    STDMETHODIMP Lock(LONG lock) noexcept override;

    // IMediaParamInfo
    STDMETHODIMP GetParamCount(DWORD* count) noexcept override;
    STDMETHODIMP GetParamInfo(DWORD index, MP_PARAMINFO* info) noexcept override;
    STDMETHODIMP GetParamText(DWORD index, WCHAR** text) noexcept override;
    STDMETHODIMP GetNumTimeFormats(DWORD* count) noexcept override;
    STDMETHODIMP GetSupportedTimeFormat(DWORD index, GUID* format) noexcept override;
    STDMETHODIMP GetCurrentTimeFormat(GUID* format, MP_TIMEDATA* unit) noexcept override;

    // IMediaParams
    STDMETHODIMP GetParam(DWORD index, MP_DATA* value) noexcept override;
    STDMETHODIMP SetParam(DWORD index, MP_DATA value) noexcept override;
    STDMETHODIMP AddEnvelope(DWORD index, DWORD count, MP_ENVELOPE_SEGMENT* segments) noexcept override;
    STDMETHODIMP FlushEnvelope(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) noexcept override;
    STDMETHODIMP SetTimeFormat(GUID format, MP_TIMEDATA unit) noexcept override;

    // IMediaParamsSetUICallback
    STDMETHODIMP SetUICallback(IMediaParamsUICallback* callback) noexcept override;

    // ProgramInterface
    STDMETHODIMP getProgramCount(int32_t* count) noexcept override;
    STDMETHODIMP getProgramName(int32_t index, wchar_t* buffer, int32_t size) noexcept override;
    STDMETHODIMP setProgram(int32_t index) noexcept override;

    // IPersist, IPersistStream
    STDMETHODIMP GetClassID(CLSID* clsid) noexcept override;
    STDMETHODIMP IsDirty() noexcept override;
    STDMETHODIMP Load(IStream* stream) noexcept override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) noexcept override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) noexcept override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) noexcept override;

    // ParameterEdit
    STDMETHODIMP editParameter(DWORD index, MP_DATA value) noexcept override;

protected:
    SampleEffect(const EffectDescription& description, IUnknown* outerUnknown);
    virtual ~SampleEffect();

    // Streaming starts (types set, resources asked for): allocate what the
    // sound needs for this sample rate. May throw std::bad_alloc.
    virtual void prepare(int sampleRate) = 0;
    // Forget the sound so far (a flush or a discontinuity).
    virtual void reset() = 0;
    // The audio path: `frames` interleaved stereo frames from in to out.
    // Allocates nothing; reads the parameters through parameter().
    virtual void process(const int16_t* in, int16_t* out, uint32_t frames) = 0;

    float parameter(int index) const { return values[index].load(std::memory_order_relaxed); }
    int sampleRate() const { return rate; }

private:
    class InnerUnknown : public IUnknown {
    public:
        explicit InnerUnknown(SampleEffect* effect) : effect(effect) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override;
        STDMETHODIMP_(ULONG) AddRef() noexcept override;
        STDMETHODIMP_(ULONG) Release() noexcept override;

    private:
        SampleEffect* effect;
        LONG refs = 1;
    };

    bool validIndex(DWORD index) const { return index < DWORD(description.parameterCount); }
    HRESULT checkType(const DMO_MEDIA_TYPE* type) const;
    HRESULT ensurePrepared();
    void releaseInput();
    void storeParameter(DWORD index, float value);

    const EffectDescription& description;
    InnerUnknown inner;
    IUnknown* outer;

    std::atomic<float> values[maxParameters];
    std::atomic<int32_t> program{0};
    std::atomic<bool> dirty{false};

    // Streaming state.
    bool inputTypeSet = false;
    bool outputTypeSet = false;
    WAVEFORMATEX format = {};
    int rate = 44100;
    bool prepared = false;
    ComPtr<IMediaBuffer> input;  // held between ProcessInput and the ProcessOutput that empties it
    BYTE* inputData = nullptr;
    DWORD inputLength = 0;
    DWORD inputOffset = 0;

    // Guards the change callback, set and used on different threads.
    CRITICAL_SECTION callbackLock;
    ComPtr<IMediaParamsUICallback> uiCallback;
};

// Makes an effect of class T, aggregated when outer is given.
template <class T>
HRESULT createSampleEffect(IUnknown* outer, REFIID iid, void** out)
{
    // The effect is made with one reference, the maker's, which goes here.
    ComPtr<IUnknown> unknown = ComPtr<IUnknown>::adopt((new T(outer))->innerUnknown());
    return unknown->QueryInterface(iid, out);
}

// Counts live objects of this DLL, for DllCanUnloadNow.
void objectCreated();
void objectDestroyed();

// The page's class, shared by both effects.
extern const CLSID CLSID_KorvelSampleParameterPage;
