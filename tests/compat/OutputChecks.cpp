// OutputDevice slots, as a host built by Microsoft's compiler calls them.
#include "Host.h"

// Filled in once output devices exist.
void checkOutput(ComponentFactory*) {}
