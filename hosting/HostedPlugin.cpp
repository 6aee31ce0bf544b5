#include "hosting/HostedPlugin.h"

#include "support/ScalarDelete.h"

#include <initguid.h>

// Not built yet: a plug-in that never initialises.
const IID IID_ProgramInterface = {0x36A22460, 0x0CC9, 0x11D0, {0x85, 0x74, 0x00, 0xA0, 0xC9, 0x05, 0x39, 0x12}};

HostedPlugin::HostedPlugin() = default;
HostedPlugin::~HostedPlugin() = default;

int32_t HostedPlugin::initialise(const PluginEntry& e) noexcept
{
    entry = e;
    return 0;
}

void* HostedPlugin::scalarDeletingDestructor(unsigned flags) { return scalarDelete(this, flags); }
void HostedPlugin::setActive(KorvelInt flag) { active = flag; }
void* HostedPlugin::findInterface(const char*) { return nullptr; }
STDMETHODIMP HostedPlugin::QueryInterface(REFIID, void**) { return E_FAIL; }
