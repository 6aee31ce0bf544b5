// HostedPluginExtension: the PluginExtension face of one HostedPlugin, what
// findInterface answers for the extension's name.
//
// A member of the plug-in: made and destroyed with it, never by the host.
// Each operation catches at its edge and answers its fallback; the texts it
// hands out live here, one per operation, until that operation's next call.
// Called on the host's threads like the parameter operations, without a lock.
#pragma once

#include "support/Text.h"

#include <korvel/Korvel.h>

class HostedPlugin;

class HostedPluginExtension final : public PluginExtension {
public:
    explicit HostedPluginExtension(HostedPlugin& plugin) noexcept : plugin(plugin) {}
    HostedPluginExtension(const HostedPluginExtension&) = delete;
    HostedPluginExtension& operator=(const HostedPluginExtension&) = delete;

    // PluginExtension: parameters
    KorvelInt paramType(KorvelInt index) noexcept override;
    KorvelInt paramRange(KorvelInt index, float* minimum, float* maximum, float* defaultValue) noexcept override;
    KorvelInt paramCurrent(KorvelInt index, float* value, float* normalised) noexcept override;
    KorvelInt setParamReal(KorvelInt index, float value) noexcept override;
    KorvelInt valueNameCount(KorvelInt index) noexcept override;
    void valueName(KorvelInt index, KorvelInt position, const char** textOut) noexcept override;
    void formatValue(KorvelInt index, float value, const char** textOut) noexcept override;
    // PluginExtension: latency and rate
    KorvelInt latency(KorvelInt* frames) noexcept override;
    KorvelInt setSampleRate(KorvelInt rate) noexcept override;
    KorvelInt sampleRate() noexcept override;

private:
    HostedPlugin& plugin;
    CString nameText;
    CString valueText;
};
