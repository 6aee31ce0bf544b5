// DefaultPluginBase: PluginBase with the default body of every operation
// and the host's reference count. HostedPlugin overrides what it serves;
// the reserved operations keep these bodies.
#pragma once

#include <korvel/Korvel.h>

class DefaultPluginBase : public PluginBase {
public:
    KorvelInt paramCount() override { return 0; }
    void paramName(KorvelInt, const char**) override {}
    void paramValueText(KorvelInt, const char**) override {}
    void paramUnit(KorvelInt, const char**) override {}
    float paramValue(KorvelInt) override { return 0.0f; }
    void setParamValue(KorvelInt, float) override {}
    void reservedParamHook(int32_t, int32_t) override {}
    void setParamListener(ParameterListener*) override {}
    KorvelInt prepareEditor() override { return 0; }
    void editorRect(KorvelInt*, KorvelInt*, KorvelInt*, KorvelInt*) override {}
    KorvelInt openEditor(void*) override { return 0; }
    void closeEditor() override {}
    void processBlock(float**, float**, int32_t) override {}
    KorvelInt programCount() override { return 1; }
    KorvelInt currentProgram() override { return 0; }
    void selectProgram(KorvelInt) override {}
    void programName(const char** textOut) override { if (textOut) *textOut = ""; }
    void reservedProgramHookA(int32_t, int32_t) override {}
    void reservedProgramHookB(int32_t) override {}
    const char* pluginName() override { return nullptr; }
    const char* pluginKind() override { return nullptr; }
    const char* pluginId() override { return nullptr; }
    KorvelInt serialize(Archive*) override { return 0; }
    void setActive(KorvelInt) override {}
    KorvelInt isActive() override { return 1; }
    void reservedHookA(int32_t, int32_t, int32_t) override {}
    void reservedHookB(int32_t, int32_t) override {}
    void reservedHookC(int32_t, int32_t, int32_t, int32_t) override {}
    void reservedHookD() override {}
    KorvelInt reservedHookE() override { return 0; }
    void* findInterface(const char*) override { return nullptr; }
    void addRef() override { ++refCount; }
    // At zero or below the plug-in destroys itself; the answer then has no
    // meaning.
    KorvelInt release() override
    {
        KorvelInt left = --refCount;
        if (left > 0) return left;
        scalarDeletingDestructor(1);
        return 0;
    }

protected:
    DefaultPluginBase() = default;
    ~DefaultPluginBase() = default;

    int32_t refCount = 0;
};
