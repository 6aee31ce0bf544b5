#include "hosting/PluginCreation.h"

#include "hosting/HostedPlugin.h"

#include <new>

PluginBase* createHostedPlugin(const PluginEntry& entry) noexcept
{
    HostedPlugin* plugin = new (std::nothrow) HostedPlugin();
    if (!plugin) return nullptr;
    if (plugin->initialise(entry)) return plugin;
    plugin->scalarDeletingDestructor(1);
    return nullptr;
}
