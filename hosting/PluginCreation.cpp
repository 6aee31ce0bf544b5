#include "hosting/PluginCreation.h"

#include "hosting/HostedPlugin.h"
#include "module/ModuleSettings.h"

#include <new>
#include <string>

PluginBase* createHostedPlugin(const PluginEntry& entry) noexcept
{
    HostedPlugin* plugin = new (std::nothrow) HostedPlugin();
    if (!plugin) return nullptr;
    if (plugin->initialise(entry)) return plugin;
    // The host gets null and its log sink the reason, for its user.
    try {
        std::string line = std::string("[DSHOW] Cannot host \"") + entry.displayName.c_str() + "\" " +
                           entry.clsidText.c_str() + ": " + plugin->failureText();
        logProgress(line.c_str());
    } catch (...) {
        // Without memory for the line there is no line.
    }
    plugin->scalarDeletingDestructor(1);
    return nullptr;
}
