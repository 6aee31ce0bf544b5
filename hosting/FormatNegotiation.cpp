#include "hosting/HostedPlugin.h"

// Not built yet.
bool HostedPlugin::negotiateFormat(IPin*, CMediaType&) { return false; }
