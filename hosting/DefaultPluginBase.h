// DefaultPluginBase: PluginBase with the default body of every operation
// and the host's reference count. HostedPlugin overrides what it serves;
// the reserved operations keep these bodies.
#pragma once

#include <korvel/Korvel.h>

// Supplies inert answers, so that a derived class need override only what it serves: no
// parameters, one program with an empty name, no editor and no audio written. Lifetime runs
// through addRef and release, which share one count; the release that brings it to zero or below
// ends in the scalarDeletingDestructor of the concrete class, as none is defined here.
class DefaultPluginBase : public PluginBase {
public:
    KorvelInt paramCount() noexcept override { return 0; }
    // Leaves the caller's pointer as it was, unlike programName, which stores an empty string.
    void paramName(KorvelInt, const char**) noexcept override {}
    void paramValueText(KorvelInt, const char**) noexcept override {}
    void paramUnit(KorvelInt, const char**) noexcept override {}
    float paramValue(KorvelInt) noexcept override { return 0.0f; }
    void setParamValue(KorvelInt, float) noexcept override {}
    void reservedParamHook(int32_t, int32_t) noexcept override {}
    void setParamListener(ParameterListener*) noexcept override {}
    KorvelInt prepareEditor() noexcept override { return 0; }
    void editorRect(KorvelInt*, KorvelInt*, KorvelInt*, KorvelInt*) noexcept override {}
    KorvelInt openEditor(void*) noexcept override { return 0; }
    void closeEditor() noexcept override {}
    void processBlock(float**, float**, int32_t) noexcept override {}
    KorvelInt programCount() noexcept override { return 1; }
    KorvelInt currentProgram() noexcept override { return 0; }
    void selectProgram(KorvelInt) noexcept override {}
    // The literal has static storage, so the pointer stays valid after the call.
    void programName(const char** textOut) noexcept override { if (textOut) *textOut = ""; }
    void reservedProgramHookA(int32_t, int32_t) noexcept override {}
    void reservedProgramHookB(int32_t) noexcept override {}
    const char* pluginName() noexcept override { return nullptr; }
    const char* pluginKind() noexcept override { return nullptr; }
    const char* pluginId() noexcept override { return nullptr; }
    KorvelInt serialize(Archive*) noexcept override { return 0; }
    void setActive(KorvelInt) noexcept override {}
    KorvelInt isActive() noexcept override { return 1; }
    void reservedHookA(int32_t, int32_t, int32_t) noexcept override {}
    void reservedHookB(int32_t, int32_t) noexcept override {}
    void reservedHookC(int32_t, int32_t, int32_t, int32_t) noexcept override {}
    void reservedHookD() noexcept override {}
    KorvelInt reservedHookE() noexcept override { return 0; }
    void* findInterface(const char*) noexcept override { return nullptr; }
    void addRef() noexcept override { ++refCount; }
    // At zero or below the plug-in destroys itself; the answer then has no
    // meaning.
    KorvelInt release() noexcept override
    {
        // A plain decrement, not an atomic one: it relies on the host serialising its calls on one
        // plug-in.
        KorvelInt left = --refCount;
        if (left > 0) return left;
        // The object may be gone after this call, so the answer below is a constant and reads no
        // member.
        scalarDeletingDestructor(1);
        return 0;
    }

protected:
    DefaultPluginBase() = default;
    ~DefaultPluginBase() = default;

    // Creation counts as no reference: addRef makes it 1 and the matching release destroys at 0,
    // while a release with no addRef before it reaches -1 and destroys too.
    int32_t refCount = 0;
};
