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
