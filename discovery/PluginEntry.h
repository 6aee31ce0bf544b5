// PluginEntry: one installed plug-in, a plain value copied whole.
#pragma once

#include "support/Text.h"
#include <cstdint>

struct PluginEntry {
    CString displayName;  // shown to the user
    CString clsidText;    // class identifier in registry form, "{...}"
    int32_t isDmo = 0;    // 1: DMO audio effect; 0: DirectShow filter
};
