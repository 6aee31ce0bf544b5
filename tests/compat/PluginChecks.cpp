// PluginBase slots, as a host built by Microsoft's compiler calls them.
#include "Host.h"

// Filled in once plug-ins can be hosted.
void checkPlugins(ComponentFactory*) {}
