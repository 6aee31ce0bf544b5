// ModuleApp: start and stop of the module, in place of a framework
// application object. DllMain drives it under the loader lock, so neither
// waits for anything or releases anything that could call back: it starts
// no thread and touches no window, registry key or file. What the module
// holds is released when the host releases its last object
// (ModuleLifetime).
#pragma once

namespace ModuleApp {
void initInstance() noexcept;
void exitInstance() noexcept;
}
