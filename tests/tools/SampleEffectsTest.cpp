// The sample effects as the platform and a host meet them: registered as DMO
// audio effects, created aggregated inside the DMO wrapper filter with every
// interface reachable through it, processing 16-bit stereo, saving and
// loading state, programs, and their property page in a real window.
#include "samples/SampleEffect.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <dmo.h>
#include <dmodshow.h>
#include <commctrl.h>
#include <uuids.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The three ids must match what the samples' DLL registers. The two effect ids are used to create
// an effect directly and to name it to the wrapper's Init, and pageClass is also compared with the
// answer of GetPages.
const CLSID echoClass = {0x95618A55, 0xCA62, 0x4184, {0xA5, 0x88, 0x65, 0x44, 0x2E, 0x6C, 0x52, 0x65}};
const CLSID toneClass = {0xA6A8526F, 0x9347, 0x4160, {0xA1, 0xB8, 0x1F, 0xFD, 0x27, 0xD4, 0x2E, 0x95}};
const CLSID pageClass = {0xE7B57CBB, 0x82E2, 0x4D22, {0xA4, 0x20, 0x1E, 0x47, 0x11, 0xC2, 0x77, 0x08}};

// Declared first in a test, so it is destroyed last: the Refs below it release their objects while
// COM is still initialised on the thread.
struct ComScope {
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};

// Owns one reference and releases it at the end of the scope. out() hands over the address of the
// pointer without releasing an earlier value, so it is called on an empty Ref. Pass p on instead
// of copying the Ref, because a copy would take no reference of its own and release twice.
template <class T>
struct Ref {
    T* p = nullptr;
    ~Ref() { if (p) p->Release(); }
    void** out() { return reinterpret_cast<void**>(&p); }
    T* operator->() const { return p; }
};

// A plain IMediaBuffer over a vector.
class Buffer final : public IMediaBuffer {
public:
    // The capacity is in bytes and the contents start zeroed. The length stays 0 until somebody
    // sets it, so an output buffer the effect never fills counts as empty.
    explicit Buffer(DWORD capacity) : data(capacity) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override
    {
        if (iid == IID_IUnknown || iid == IID_IMediaBuffer) { *out = this; AddRef(); return S_OK; }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() noexcept override { return ++refs; }
    // The count starts at 1 for the scope that owns the buffer, and dropping a reference never
    // deletes. A count back at 1 therefore shows that the effect gave up the references it took,
    // which run() checks.
    STDMETHODIMP_(ULONG) Release() noexcept override { return --refs; }  // lives on the stack
    STDMETHODIMP SetLength(DWORD n) noexcept override { length = n; return S_OK; }
    STDMETHODIMP GetMaxLength(DWORD* n) noexcept override { *n = DWORD(data.size()); return S_OK; }
    // Either pointer may be null, for a caller that wants just the address or just the length.
    STDMETHODIMP GetBufferAndLength(BYTE** p, DWORD* n) noexcept override
    {
        if (p) *p = data.data();
        if (n) *n = length;
        return S_OK;
    }
    std::vector<BYTE> data;
    DWORD length = 0;
    ULONG refs = 1;
};

// Takes the first input type the effect offers and sets it on both sides, so the tests rely on
// 16-bit stereo being offered first. A failed ASSERT leaves this helper but not the test that
// called it.
void setStereo16(IMediaObject* dmo)
{
    DMO_MEDIA_TYPE type = {};
    ASSERT_EQ(dmo->GetInputType(0, 0, &type), S_OK);
    ASSERT_EQ(dmo->SetInputType(0, &type, 0), S_OK);
    ASSERT_EQ(dmo->SetOutputType(0, &type, 0), S_OK);
    // The format block was allocated by GetInputType and belongs to the caller. It is freed after
    // both Set calls, which still read it.
    CoTaskMemFree(type.pbFormat);
}

// Runs `in` (interleaved stereo) through the effect and answers the output.
std::vector<int16_t> run(IMediaObject* dmo, const std::vector<int16_t>& in, DWORD outCapacityFrames)
{
    // Two bytes per 16-bit sample: 3000 samples make a buffer of 6000 bytes.
    Buffer input(DWORD(in.size() * 2));
    memcpy(input.data.data(), in.data(), in.size() * 2);
    input.length = DWORD(in.size() * 2);
    EXPECT_EQ(dmo->ProcessInput(0, &input, 0, 0, 0), S_OK);
    std::vector<int16_t> out;
    // The effect may need many calls to hand out one input: 1500 frames through a 97-frame buffer
    // take 16. The guard ends the loop if the effect never stops reporting more output.
    for (int guard = 0; guard < 10000; ++guard) {
        // A stereo frame is 4 bytes. A fresh buffer for each call starts at length 0, so a call
        // that produces nothing adds nothing to the result.
        Buffer output(outCapacityFrames * 4);
        DMO_OUTPUT_DATA_BUFFER data = {&output, 0, 0, 0};
        DWORD status = 0;
        HRESULT hr = dmo->ProcessOutput(0, 1, &data, &status);
        const int16_t* s = reinterpret_cast<const int16_t*>(output.data.data());
        out.insert(out.end(), s, s + output.length / 2);
        // S_FALSE means there was nothing to produce, and a failure ends the loop as well. After
        // S_OK the INCOMPLETE flag says that output is still waiting and another call is needed.
        if (hr != S_OK || !(data.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE)) break;
    }
    EXPECT_EQ(input.refs, 1u) << "the effect keeps no input buffer once it is used up";
    return out;
}

// Answers the display names of the registered DMOs in the audio effect category, or an empty list
// if the enumeration fails, so a caller sees a failure as a missing name.
std::vector<std::wstring> dmoAudioEffects()
{
    std::vector<std::wstring> names;
    IEnumDMO* list = nullptr;
    // No input or output types are given, so the category alone selects the effects.
    if (FAILED(DMOEnum(DMOCATEGORY_AUDIO_EFFECT, 0, 0, nullptr, 0, nullptr, &list)) || !list) return names;
    CLSID clsid;
    WCHAR* name = nullptr;
    DWORD got = 0;
    // Fetches one entry at a time, and Next stops answering S_OK at the end of the list. The name
    // is allocated for the caller, so it is copied into the vector and then freed.
    while (list->Next(1, &clsid, &name, &got) == S_OK && got == 1) {
        names.emplace_back(name);
        CoTaskMemFree(name);
    }
    list->Release();
    return names;
}

TEST(SampleEffects, AreListedAsDmoAudioEffects)
{
    ComScope com;
    const std::vector<std::wstring> names = dmoAudioEffects();
    for (const wchar_t* expected : {L"Korvel Sample Echo", L"Korvel Sample Gain/Tone"}) {
        bool found = false;
        for (const auto& n : names) found = found || n == expected;
        // Narrows the name character by character, which is enough for these plain ASCII names.
        EXPECT_TRUE(found) << "not listed: " << std::string(expected, expected + wcslen(expected));
    }
}

// The wrapper aggregates the DMO and must hand out every interface a host
// and the page use.
TEST(SampleEffects, WorkAggregatedInsideTheDmoWrapper)
{
    ComScope com;
    for (const CLSID* clsid : {&echoClass, &toneClass}) {
        Ref<IBaseFilter> filter;
        // The filter is an empty shell until Init below gives it the DMO. The effect's own
        // interfaces can be asked for on the filter only after that.
        ASSERT_EQ(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.out()), S_OK);
        Ref<IDMOWrapperFilter> wrapper;
        ASSERT_EQ(filter->QueryInterface(IID_IDMOWrapperFilter, wrapper.out()), S_OK);
        ASSERT_EQ(wrapper->Init(*clsid, DMOCATEGORY_AUDIO_EFFECT), S_OK);
        struct { const IID* iid; const char* name; } interfaces[] = {
            {&IID_IMediaParamInfo, "IMediaParamInfo"}, {&IID_IMediaParams, "IMediaParams"},
            {&IID_IPersistStream, "IPersistStream"}, {&IID_ISpecifyPropertyPages, "ISpecifyPropertyPages"},
            {&IID_IMediaParamsSetUICallback, "IMediaParamsSetUICallback"},
            {&__uuidof(ProgramInterface), "ProgramInterface"}, {&__uuidof(ParameterEdit), "ParameterEdit"},
        };
        for (const auto& i : interfaces) {
            // Only the presence of the interface matters. Any COM interface starts with the
            // methods of IUnknown, so this Ref can release whichever one came back, before the
            // next is asked for.
            Ref<IUnknown> unknown;
            EXPECT_EQ(filter->QueryInterface(*i.iid, unknown.out()), S_OK) << i.name;
        }
    }
}

TEST(SampleEffects, GainMultipliesEverySampleAndRounds)
{
    ComScope com;
    Ref<IMediaObject> dmo;
    ASSERT_EQ(CoCreateInstance(toneClass, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject, dmo.out()), S_OK);
    setStereo16(dmo.p);
    Ref<IMediaParams> params;
    ASSERT_EQ(dmo->QueryInterface(IID_IMediaParams, params.out()), S_OK);
    // Parameter 0 is the gain in dB. The others keep their defaults, and the expected values below
    // contain nothing but the gain, so those defaults must leave the sound unchanged.
    ASSERT_EQ(params->SetParam(0, -6.0f), S_OK);
    std::vector<int16_t> in;
    // Steps through the 16-bit range in jumps of 7919, wrapping at 65536: -32768, then -24849, and
    // so on. As the step is odd, none of the 3000 values repeats, so a lost or swapped sample
    // shows up.
    for (int i = 0; i < 3000; ++i) in.push_back(int16_t((i * 7919) % 65536 - 32768));
    // A small output buffer makes the effect hold its input over many calls.
    const std::vector<int16_t> out = run(dmo.p, in, 97);
    ASSERT_EQ(out.size(), in.size());
    // -6 dB is a factor of about 0.5012, kept as float because the comparison is exact. The first
    // sample, -32768, becomes about -16422.9; adding 0.5 and taking the floor gives -16423.
    const float gain = float(std::pow(10.0, -6.0 / 20.0));
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(out[i], int16_t(std::floor(float(in[i]) * gain + 0.5f))) << "sample " << i;
}

TEST(SampleEffects, EchoRepeatsAnImpulseAfterTheDelay)
{
    ComScope com;
    Ref<IMediaObject> dmo;
    ASSERT_EQ(CoCreateInstance(echoClass, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject, dmo.out()), S_OK);
    setStereo16(dmo.p);
    Ref<IMediaParams> params;
    ASSERT_EQ(dmo->QueryInterface(IID_IMediaParams, params.out()), S_OK);
    params->SetParam(0, 100.0f);  // ms: 4410 frames
    // Parameter 1 is the feedback and parameter 2 the wet share of the mix, both in percent.
    params->SetParam(1, 50.0f);
    params->SetParam(2, 50.0f);
    // 10000 frames, so that the second repeat at frame 8820 still falls inside the output.
    std::vector<int16_t> in(2 * 10000, 0);
    in[0] = 20000;  // left only
    // 4096 frames at a time need three calls. The repeats at 4410 and 8820 fall into the second
    // and third, so the delay must carry on from one call to the next.
    const std::vector<int16_t> out = run(dmo.p, in, 4096);
    ASSERT_EQ(out.size(), in.size());
    // Samples are interleaved: frame n has its left sample at 2n and its right one at 2n + 1. Half
    // of 20000 comes through dry, the first repeat is again 20000 at half wet, and the second has
    // been halved once more by the feedback.
    EXPECT_EQ(out[0], 10000);            // dry half
    EXPECT_EQ(out[2 * 4410], 10000);     // first repeat, wet half
    EXPECT_EQ(out[2 * 8820], 5000);      // second repeat, fed back at 50 %
    EXPECT_EQ(out[2 * 4410 + 1], 0);     // nothing on the right
}

TEST(SampleEffects, StateAndProgramsRoundTrip)
{
    ComScope com;
    Ref<IPersistStream> first;
    ASSERT_EQ(CoCreateInstance(echoClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistStream, first.out()), S_OK);
    Ref<ProgramInterface> programs;
    ASSERT_EQ(first->QueryInterface(__uuidof(ProgramInterface), programs.out()), S_OK);
    int32_t count = 0;
    programs->getProgramCount(&count);
    EXPECT_EQ(count, 4);
    wchar_t name[128];
    EXPECT_EQ(programs->getProgramName(1, name, 128), S_OK);
    EXPECT_STREQ(name, L"Slapback");
    // Programs count from 0, so index 4 is the first one past the end.
    EXPECT_NE(programs->getProgramName(4, name, 128), S_OK);
    // The program comes first and the single change after it, so the saved state has to hold a
    // mixture: 61.5 for parameter 1 and the values of program 2 for the rest. In the other order
    // the program could overwrite the change.
    programs->setProgram(2);
    Ref<IMediaParams> params;
    ASSERT_EQ(first->QueryInterface(IID_IMediaParams, params.out()), S_OK);
    params->SetParam(1, 61.5f);

    Ref<IStream> stream;
    // TRUE lets the stream free its memory with its last reference.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream.p), S_OK);
    ASSERT_EQ(first->Save(stream.p, TRUE), S_OK);
    LARGE_INTEGER zero = {};
    // Save leaves the position behind what it wrote. Without the rewind, Load would start at the
    // end and find nothing.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);

    Ref<IPersistStream> second;
    ASSERT_EQ(CoCreateInstance(echoClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistStream, second.out()), S_OK);
    ASSERT_EQ(second->Load(stream.p), S_OK);
    Ref<IMediaParams> loaded;
    ASSERT_EQ(second->QueryInterface(IID_IMediaParams, loaded.out()), S_OK);
    // 61.5 has an exact float value, so it can be compared without a tolerance. No expected value
    // is 0, so a GetParam that leaves v untouched fails the comparison.
    const float expected[] = {375.0f, 61.5f, 40.0f, 1.0f};
    for (DWORD i = 0; i < 4; ++i) {
        MP_DATA v = 0;
        loaded->GetParam(i, &v);
        EXPECT_EQ(v, expected[i]) << "parameter " << i;
    }

    // Another effect's state, a foreign or a short record changes nothing.
    Ref<IPersistStream> tone;
    ASSERT_EQ(CoCreateInstance(toneClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistStream, tone.out()), S_OK);
    // Rewound again because the second echo has read the stream. Otherwise the tone effect could
    // refuse it for being at its end and not for belonging to another effect.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_NE(tone->Load(stream.p), S_OK);
    Ref<IMediaParams> toneParams;
    ASSERT_EQ(tone->QueryInterface(IID_IMediaParams, toneParams.out()), S_OK);
    // Starts at 1 so that a GetParam that writes nothing cannot pass for the expected 0.
    MP_DATA gain = 1;
    toneParams->GetParam(0, &gain);
    EXPECT_EQ(gain, 0.0f);
    Ref<IStream> junk;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &junk.p), S_OK);
    // Writes three of the four characters, so the record ends early.
    junk->Write("KVS1", 3, nullptr);
    junk->Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_NE(second->Load(junk.p), S_OK);
    MP_DATA v = 0;
    // Still the value from the successful Load: a refused one must not leave the effect half
    // changed.
    loaded->GetParam(1, &v);
    EXPECT_EQ(v, 61.5f);
}

// The page in a real window, on the effect as the wrapper exposes it; an
// applied slider move reaches the effect and the host's change callback.
class CountingCallback final : public IMediaParamsUICallback {
public:
    STDMETHODIMP QueryInterface(REFIID, void** out) noexcept override { *out = nullptr; return E_NOINTERFACE; }
    // The object lives on the test's stack, so the counts are fixed numbers and Release deletes
    // nothing. The test has to take the callback back from the effect before it goes out of scope.
    STDMETHODIMP_(ULONG) AddRef() noexcept override { return 2; }
    STDMETHODIMP_(ULONG) Release() noexcept override { return 1; }
    STDMETHODIMP ParamsBeginCapture(DWORD*, DWORD) noexcept override { return S_OK; }
    STDMETHODIMP ParamsChanged(DWORD* index, DWORD count, MP_DATA* values) noexcept override
    {
        // Adds up parameters and not calls, so one call reporting three parameters would count as
        // 3. The first entry is read without a check, so count must be at least 1.
        changes += int(count);
        lastIndex = index[0];
        lastValue = values[0];
        return S_OK;
    }
    STDMETHODIMP ParamsEndCapture(DWORD*, DWORD) noexcept override { return S_OK; }
    int changes = 0;
    // 99 is no index of this three-parameter effect, so a later 0 can only have come from a call.
    DWORD lastIndex = 99;
    MP_DATA lastValue = 0;
};

TEST(SampleEffects, PropertyPageShowsRowsAndReportsChanges)
{
    ComScope com;
    Ref<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.out()), S_OK);
    Ref<IDMOWrapperFilter> wrapper;
    ASSERT_EQ(filter->QueryInterface(IID_IDMOWrapperFilter, wrapper.out()), S_OK);
    ASSERT_EQ(wrapper->Init(toneClass, DMOCATEGORY_AUDIO_EFFECT), S_OK);
    Ref<ISpecifyPropertyPages> specify;
    ASSERT_EQ(filter->QueryInterface(IID_ISpecifyPropertyPages, specify.out()), S_OK);
    CAUUID pages = {};
    ASSERT_EQ(specify->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_EQ(pages.pElems[0], pageClass);
    CoTaskMemFree(pages.pElems);

    CountingCallback callback;
    Ref<IMediaParamsSetUICallback> setter;
    ASSERT_EQ(filter->QueryInterface(IID_IMediaParamsSetUICallback, setter.out()), S_OK);
    setter->SetUICallback(&callback);

    Ref<IPropertyPage> page;
    // The page is created on its own and learns of the effect through SetObjects below. It is
    // given the filter, not the DMO, and so has to reach the effect's interfaces through the
    // wrapper.
    ASSERT_EQ(CoCreateInstance(pageClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, page.out()), S_OK);
    PROPPAGEINFO info = {};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_GT(info.size.cx, 100);
    EXPECT_GT(info.size.cy, 50);
    CoTaskMemFree(info.pszTitle);
    IUnknown* objects[] = {filter.p};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);

    // STATIC is a class of the system, so nothing has to be registered. The host is visible
    // because IsWindowVisible answers false for any child of a hidden window, which would make the
    // check on the fourth row pass for the wrong reason.
    HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_TRUE(host) << "no window: is there an X display?";
    RECT rect = {0, 0, info.size.cx, info.size.cy};
    ASSERT_EQ(page->Activate(host, &rect, FALSE), S_OK);
    HWND dialog = GetWindow(host, GW_CHILD);
    ASSERT_TRUE(dialog);
    wchar_t text[64] = {};
    // Control ids are a base plus the row: labels from 1000, sliders from 1100, value texts from
    // 1200. Row 0 is the gain, and 1003 is the label of a fourth row.
    GetDlgItemTextW(dialog, 1000, text, 64);
    EXPECT_STREQ(text, L"Gain");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 1003))) << "a fourth row on a three-parameter effect";

    // Move the gain slider to its end, as a user does.
    HWND slider = GetDlgItem(dialog, 1100);
    SendMessageW(slider, TBM_SETPOS, TRUE, 1000);
    // Setting the position from code does not notify the parent, so the message a slider sends
    // when the user lets go is sent by hand.
    SendMessageW(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    // Exactly one parameter was reported, so neither the rows that did not move nor the setting up
    // of the page reached the callback.
    EXPECT_EQ(callback.changes, 1);
    EXPECT_EQ(callback.lastIndex, 0u);
    EXPECT_EQ(callback.lastValue, 12.0f);
    GetDlgItemTextW(dialog, 1200, text, 64);
    EXPECT_STREQ(text, L"12.0 dB");

    // The order matters: the page gives up its dialog while the host window still exists, then
    // lets go of the filter. The effect then drops the callback, which is destroyed before the
    // filter is.
    page->Deactivate();
    page->SetObjects(0, nullptr);
    setter->SetUICallback(nullptr);
    DestroyWindow(host);
}

// TRUE for WM_INITDIALOG lets the system set the focus, and 0 for the rest leaves those messages
// to the default handling. The dialog thus appears as its template describes it.
INT_PTR CALLBACK plainDialog(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

// The page measures itself from its dialog's font, so it gives the same
// size with a display and without one (page-size-without-display.sh runs
// this twice and compares what it prints); with a display, the size its
// dialog really comes up with.
TEST(SampleEffects, ThePageMeasuresItselfByItsDialogsFont)
{
    ComScope com;
    Ref<IPropertyPage> page;
    ASSERT_EQ(CoCreateInstance(pageClass, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, page.out()), S_OK);
    PROPPAGEINFO info = {};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    CoTaskMemFree(info.pszTitle);
    // Printed before the display is tried, so that a run without one shows the size too.
    std::printf("page size %ld x %ld\n", long(info.size.cx), long(info.size.cy));
    EXPECT_GT(info.size.cx, 100);
    EXPECT_GT(info.size.cy, 50);

    HWND holder = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!holder) GTEST_SKIP() << "no display: only the size is shown";
    const int parametersDialog = 101;  // IDD_PARAMETERS of the samples' resources
    // GetModuleHandleW finds a DLL only if it is already loaded, which creating the page above has
    // seen to.
    HWND dialog = CreateDialogParamW(GetModuleHandleW(L"KorvelSamples.dll"), MAKEINTRESOURCEW(parametersDialog), holder,
                                     plainDialog, 0);
    ASSERT_TRUE(dialog);
    RECT r = {};
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.right - r.left, info.size.cx);
    EXPECT_EQ(r.bottom - r.top, info.size.cy);
    // Destroying the holder takes the dialog with it.
    DestroyWindow(holder);
}

}  // namespace
