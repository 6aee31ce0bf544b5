// ModuleLifetime: the module's shared resources belong to the objects the
// host holds. Every factory, enumerator, plug-in and output device carries
// a ModuleObject; when the last of them goes, the module releases what it
// holds (the module graph with everything in it) and puts its settings back
// to their initial values, on the host's thread that released that object,
// outside the loader lock. The module is then as it was just loaded: a
// FreeLibrary unmaps it, and a module that stays loaded (another reference
// to it) starts afresh with the next object.
//
// DllMain never releases anything: objects still alive when the DLL is
// freed are outside the contract, and at process exit COM may be gone.
#pragma once

class ModuleObject {
public:
    ModuleObject() noexcept;
    ~ModuleObject();
    ModuleObject(const ModuleObject&) = delete;
    ModuleObject& operator=(const ModuleObject&) = delete;
};

// Host-visible objects alive now (for tests and diagnostics).
long liveModuleObjects() noexcept;
