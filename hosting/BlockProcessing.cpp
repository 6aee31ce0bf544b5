#include "hosting/HostedPlugin.h"

// Not built yet.
void HostedPlugin::processBlock(float**, float**, int32_t) {}
