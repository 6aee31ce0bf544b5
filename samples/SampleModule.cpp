// KorvelSamples.dll's COM entry points: class factories for the two
// effects and their page, and self-registration (regsvr32) as DMO audio
// effects.
#include "samples/SampleEffects.h"
#include "support/ClassFactory.h"
#include "support/ComPtr.h"

#include <dmo.h>
#include <uuids.h>
#include <new>
#include <string>

namespace {

HINSTANCE moduleHandle = nullptr;
// Counts effects, pages and held factories through the two functions below; DllCanUnloadNow allows
// unloading only at zero.
LONG liveObjects = 0;

using CreateFunction = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);

// One row describes a class to all of its users here: DllGetClassObject, DllRegisterServer and
// DllUnregisterServer. A class added to the table is picked up by all three.
struct SampleClass {
    const CLSID* clsid;
    const wchar_t* name;
    CreateFunction create;
    const EffectDescription* (*effect)();  // null for the page
};

const EffectDescription* echo() { return &echoEffectDescription(); }
const EffectDescription* tone() { return &toneEffectDescription(); }

const SampleClass sampleClasses[] = {
    {&CLSID_KorvelSampleEcho, L"Korvel Sample Echo", createEchoEffect, echo},
    {&CLSID_KorvelSampleTone, L"Korvel Sample Gain/Tone", createToneEffect, tone},
    {&CLSID_KorvelSampleParameterPage, L"Korvel Sample Parameter Page", createParameterPage, nullptr},
};

std::wstring classKey(const CLSID& clsid)
{
    // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
    wchar_t text[40];
    StringFromGUID2(clsid, text, 40);
    return std::wstring(L"CLSID\\") + text;
}

// Creates the key if it does not exist and writes one string value; a null valueName writes the
// key's default value.
HRESULT setText(const std::wstring& path, const wchar_t* valueName, const wchar_t* text)
{
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    // The size is in bytes and includes the terminator: "Both" gives (4 + 1) * 2 = 10.
    status = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                            DWORD((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return HRESULT_FROM_WIN32(status);
}

}  // namespace

// Interlocked, because the classes are registered as "Both" and their objects may be created and
// released on different threads.
void objectCreated() { InterlockedIncrement(&liveObjects); }
void objectDestroyed() { InterlockedDecrement(&liveObjects); }
HINSTANCE samplesModule() { return moduleHandle; }

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        moduleHandle = instance;
        // DllMain does nothing for thread events, so Windows need not send them.
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out) return E_POINTER;
    *out = nullptr;
    for (const SampleClass& c : sampleClasses) {
        if (*c.clsid != clsid) continue;
        // Factories count as live objects: the DLL stays while one is held.
        auto* factory = new (std::nothrow)
            ClassFactory(c.create, [](bool lock) { lock ? objectCreated() : objectDestroyed(); });
        // The loop has already matched the class, so only memory can be lacking here; an unknown
        // class falls through to the end.
        if (!factory) return E_OUTOFMEMORY;
        // The factory is made with one reference, the maker's, which goes here.
        return ComPtr<IClassFactory>::adopt(factory)->QueryInterface(iid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT WINAPI DllCanUnloadNow()
{
    return liveObjects == 0 ? S_OK : S_FALSE;
}

// The COM class keys of all three classes, and a DMO registration of each
// effect under the audio effects with its one input and output type.
extern "C" HRESULT WINAPI DllRegisterServer()
{
    // The DLL's own path, which COM reads from InprocServer32 to load it.
    wchar_t path[MAX_PATH];
    if (!GetModuleFileNameW(moduleHandle, path, MAX_PATH)) return HRESULT_FROM_WIN32(GetLastError());
    for (const SampleClass& c : sampleClasses) {
        const std::wstring key = classKey(*c.clsid);
        HRESULT hr = setText(key, nullptr, c.name);
        if (SUCCEEDED(hr)) hr = setText(key + L"\\InprocServer32", nullptr, path);
        if (SUCCEEDED(hr)) hr = setText(key + L"\\InprocServer32", L"ThreadingModel", L"Both");
        // Stops at the first failure; keys written for earlier rows stay in place.
        if (FAILED(hr)) return hr;
        // The page is an ordinary COM class and gets no entry among the audio effects.
        if (!c.effect) continue;
        DMO_PARTIAL_MEDIATYPE pcm = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
        hr = DMORegister(c.name, *c.clsid, DMOCATEGORY_AUDIO_EFFECT, 0, 1, &pcm, 1, &pcm);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

extern "C" HRESULT WINAPI DllUnregisterServer()
{
    // Results are ignored, so an entry that is already gone does not keep the others from being
    // removed.
    for (const SampleClass& c : sampleClasses) {
        if (c.effect) DMOUnregister(*c.clsid, DMOCATEGORY_AUDIO_EFFECT);
        const std::wstring key = classKey(*c.clsid);
        RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
        RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
    }
    return S_OK;
}
