// OutputDeviceEntry: one output device of the catalogue, a plain value.
// Copying it adds a reference to the moniker; destroying it releases it.
#pragma once

#include "support/ComPtr.h"
#include "support/Text.h"

#include <windows.h>
#include <objidl.h>
#include <cstdint>

struct OutputDeviceEntry {
    // DirectSound: the device GUID reported by the enumeration. WDM: the
    // class identifier of the device's filter (opening uses the moniker).
    GUID deviceGuid = GUID_NULL;
    // DirectSound: the reported description. WDM: "WDM: " + friendly name.
    CString name;
    int32_t isWdm = 0;
    // WDM only: the device's moniker.
    ComPtr<IMoniker> moniker;
};
