// EnumeratorBase: what the two plug-in enumerators share. Each owns one
// catalogue and nothing else; the concrete classes supply enumerate() and
// kindName().
#pragma once

#include <korvel/Korvel.h>

#include "discovery/PluginCatalogue.h"

class EnumeratorBase : public PluginEnumerator {
public:
    KorvelInt reservedQueryA(int32_t) override { return 0; }
    KorvelInt reservedQueryB(int32_t) override { return 0; }
    PluginBase* createPlugin(uint32_t index) override;
    PluginBase* createPluginById(const char* id) override;
    void reservedCommandA(int32_t) override {}
    void reservedCommandB() override {}
    KorvelInt reservedStatus() override { return 0; }
    KorvelInt count() override { return KorvelInt(catalogue.count()); }
    const char* reservedTextA(int32_t) override { return ""; }
    const char* reservedTextB(int32_t) override { return ""; }
    const char* entryName(KorvelInt index) override;
    const char* entryId(KorvelInt index) override;
    void release() override;
    void reservedCommandC(int32_t) override {}
    void reservedCommandD(int32_t) override {}
    void setLogSink(LogSink* sink) override;

    const PluginCatalogue& entries() const noexcept { return catalogue; }

protected:
    EnumeratorBase() = default;
    ~EnumeratorBase() = default;

    PluginCatalogue catalogue;
};
