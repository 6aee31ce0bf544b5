#include "hosting/PluginCreation.h"

// Hosting is not built yet: no entry can be made into a plug-in.
PluginBase* createHostedPlugin(const PluginEntry&) noexcept
{
    return nullptr;
}
