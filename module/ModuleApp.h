// ModuleApp: start and stop of the module, in place of a framework
// application object. DllMain drives it; it starts no thread and touches no
// window, registry key or file.
#pragma once

namespace ModuleApp {
void initInstance() noexcept;
// processTerminating: the whole process is going away, and other DLLs (COM
// among them) may already be gone, so nothing is released into them.
void exitInstance(bool processTerminating) noexcept;
// Keeps the module mapped until the process ends. Called once the module
// holds the filter graph: releasing a graph from inside the loader's unload
// notification deadlocks on the loader lock, so a module with a graph is
// never unloaded early and leaves the graph to the end of the process.
void keepLoaded() noexcept;
}
