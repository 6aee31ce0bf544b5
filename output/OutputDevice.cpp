#include "output/OutputDevice.h"

#include "module/ModuleSettings.h"
#include "output/HostFill.h"
#include "output/StreamingSource.h"
#include "support/Check.h"
#include "support/ScalarDelete.h"
#include "support/UniqueHandle.h"

#include <mmsystem.h>
#include <dsound.h>
#include <oleauto.h>
#include <uuids.h>

namespace {

// DirectSound reports the primary sound driver with a null GUID; it is not
// a device of its own and is left out.
BOOL CALLBACK directSoundDeviceFound(GUID* guid, const char* description, const char*, void* context) noexcept
{
    if (!guid) return TRUE;
    // Out of memory: list what fitted, and stop.
    return answerOr(FALSE, [&] {
        static_cast<KorvelOutputDevice*>(context)->appendDirectSoundDevice(*guid, description);
        return TRUE;
    });
}

// How long setOutputBufferSize lets the stopped graph finish. On a stopped
// graph the wait answers at once (VFW_E_WRONG_STATE); a graph that did not
// stop would otherwise keep the host waiting for ever.
constexpr long completionWaitMs = 200;

}  // namespace

KorvelOutputDevice::KorvelOutputDevice()
{
    CoInitialize(nullptr);
}

KorvelOutputDevice::~KorvelOutputDevice()
{
    close();
    renderer.reset();
    mediaEvent.reset();
    mediaControl.reset();
    source.reset();
    graph.reset();
    finalAudioFilter.reset();
    // The catalogue's monikers are COM objects too: every reference goes
    // before the apartment it was made in is left (released after it, each
    // moniker kept its registry key open for good).
    devices.clear();
    CoUninitialize();
}

void* KorvelOutputDevice::scalarDeletingDestructor(unsigned flags) noexcept
{
    // From inside fillBlock the device cannot go: closing it would wait for
    // the very thread that asks. Outside the contract; the device stays.
    if (hostFill::insideFill()) return this;
    return scalarDelete(this, flags);
}

void KorvelOutputDevice::release() noexcept
{
    scalarDeletingDestructor(1);
}

KorvelInt KorvelOutputDevice::enumerate() noexcept
{
    devices.clear();
    DirectSoundEnumerateA(directSoundDeviceFound, this);
    // Out of memory half way: the list holds what was gathered.
    answerOr(false, [&] {
        appendWdmDevices();
        return true;
    });
    return 1;
}

void KorvelOutputDevice::appendDirectSoundDevice(const GUID& guid, const char* description)
{
    OutputDeviceEntry entry;
    entry.deviceGuid = guid;
    entry.name = description;
    entry.isWdm = 0;
    devices.push_back(entry);
}

void KorvelOutputDevice::appendWdmDevices()
{
    ComPtr<ICreateDevEnum> deviceEnumerator;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum,
                                deviceEnumerator.putVoid())))
        return;
    // The category may be empty (S_FALSE, no enumerator): nothing to add.
    ComPtr<IEnumMoniker> monikers;
    deviceEnumerator->CreateClassEnumerator(AM_KSCATEGORY_RENDER, monikers.put(), 0);
    if (!monikers) return;

    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, moniker.put(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> properties;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, properties.putVoid())) || !properties)
            continue;  // a device we cannot describe is left out
        UniqueVariant friendlyName, classId;
        properties->Read(L"FriendlyName", friendlyName.put(), nullptr);
        properties->Read(L"CLSID", classId.put(), nullptr);

        OutputDeviceEntry entry;
        if (V_VT(&friendlyName.get()) == VT_BSTR)
            entry.name = CString("WDM: ") + narrowFromWide(V_BSTR(&friendlyName.get()));
        else
            entry.name = "WDM: ";
        if (V_VT(&classId.get()) == VT_BSTR) CLSIDFromString(V_BSTR(&classId.get()), &entry.deviceGuid);
        entry.isWdm = 1;
        entry.moniker = moniker;
        devices.push_back(entry);
    }
}

KorvelInt KorvelOutputDevice::count() noexcept
{
    return KorvelInt(devices.size());
}

KorvelInt KorvelOutputDevice::findByName(const char* name) noexcept
{
    for (size_t i = 0; i < devices.size(); ++i)
        if (compareText(devices[i].name, name) == 0) return KorvelInt(i);
    return -1;
}

const char* KorvelOutputDevice::deviceName(KorvelInt index) noexcept
{
    if (index < 0 || size_t(index) >= devices.size()) return "";
    return devices[size_t(index)].name;
}

KorvelInt KorvelOutputDevice::currentIndex() noexcept
{
    return selectedIndex;
}

KorvelInt KorvelOutputDevice::outputBufferSize() noexcept
{
    return moduleSettings().outputBufferSize;
}

void KorvelOutputDevice::setAudioCallback(AudioCallback* callback) noexcept
{
    hostFill::setCallback(callback);
}

// open, close and setOutputBufferSize stop a graph, which waits for its
// worker; called from inside fillBlock, on a worker, they would wait for
// themselves (or, for another device, for a worker that waits for this
// fill), so there they are refused.

KorvelInt KorvelOutputDevice::open(KorvelInt index) noexcept
{
    if (hostFill::insideFill()) return 0;
    close();
    selectedIndex = index;
    // Out of memory: what was built goes at the next close.
    return answerOr<KorvelInt>(0, [&] { return buildGraph(index); });
}

void KorvelOutputDevice::close() noexcept
{
    if (hostFill::insideFill()) return;
    if (!graph) return;
    // Nothing is asked of the host from here on: the stop waits for the
    // fill in progress only, however slow the host is.
    if (source) source->OutputPin()->stopAsking();
    if (mediaControl) mediaControl->Stop();
    if (finalAudioFilter) {
        graph->RemoveFilter(finalAudioFilter.get());
        finalAudioFilter.reset();
    }
    if (source) {
        graph->RemoveFilter(source.get());
        source.reset();
    }
    if (renderer) {
        // Normally gone with the final audio filter already.
        graph->RemoveFilter(renderer.get());
        renderer.reset();
    }
    mediaControl.reset();
    mediaEvent.reset();
    graph.reset();
}

void KorvelOutputDevice::setOutputBufferSize(KorvelInt size) noexcept
{
    if (hostFill::insideFill()) return;
    ModuleSettings& settings = moduleSettings();
    if (size == settings.outputBufferSize) return;
    settings.outputBufferSize = size > 256 ? size : 256;
    if (!source || !mediaControl) return;

    // The host is asked again once the reconnected graph runs.
    source->OutputPin()->stopAsking();
    mediaControl->Stop();
    long eventCode = 0;
    if (mediaEvent) mediaEvent->WaitForCompletion(completionWaitMs, &eventCode);
    IPin* pin = source->GetPin(0);
    graph->Reconnect(pin);
    // Reconnect keeps the pin with its peer; only a pin it left unconnected
    // is rendered anew. Render of a connected pin fails, and only after a
    // scan of every registered filter, which under Wine leaves some 126
    // registry keys open each time.
    ComPtr<IPin> peer;
    if (pin->ConnectedTo(peer.put()) != S_OK) graph->Render(pin);
    mediaControl->Run();
}
