// EnumeratorBase: what the two plug-in enumerators share. Each owns one
// catalogue and nothing else; the concrete classes supply enumerate() and
// kindName().
#pragma once

#include <korvel/Korvel.h>

#include "discovery/PluginCatalogue.h"
#include "module/ModuleLifetime.h"

class EnumeratorBase : public PluginEnumerator {
public:
    KorvelInt reservedQueryA(int32_t) noexcept override { return 0; }
    KorvelInt reservedQueryB(int32_t) noexcept override { return 0; }
    PluginBase* createPlugin(uint32_t index) noexcept override;
    PluginBase* createPluginById(const char* id) noexcept override;
    void reservedCommandA(int32_t) noexcept override {}
    void reservedCommandB() noexcept override {}
    KorvelInt reservedStatus() noexcept override { return 0; }
    KorvelInt count() noexcept override { return KorvelInt(catalogue.count()); }
    const char* reservedTextA(int32_t) noexcept override { return ""; }
    const char* reservedTextB(int32_t) noexcept override { return ""; }
    const char* entryName(KorvelInt index) noexcept override;
    const char* entryId(KorvelInt index) noexcept override;
    void release() noexcept override;
    void reservedCommandC(int32_t) noexcept override {}
    void reservedCommandD(int32_t) noexcept override {}
    void setLogSink(LogSink* sink) noexcept override;

    const PluginCatalogue& entries() const noexcept { return catalogue; }

protected:
    EnumeratorBase() = default;
    ~EnumeratorBase() = default;

    // First, so that it goes last: the module's resources outlive the rest.
    ModuleObject live;
    PluginCatalogue catalogue;
};
