// The one way a HostedPlugin comes into being: made, initialised from its
// entry, and destroyed again at once when initialisation fails.
#pragma once

class PluginBase;
struct PluginEntry;

// Null when the plug-in cannot be made or initialised; nothing escapes.
PluginBase* createHostedPlugin(const PluginEntry& entry) noexcept;
