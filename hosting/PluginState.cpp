#include "hosting/HostedPlugin.h"

// Not built yet.
KorvelInt HostedPlugin::serialize(Archive*) { return 1; }
