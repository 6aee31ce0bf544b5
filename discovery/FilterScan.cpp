#include "discovery/FilterScan.h"

#include "discovery/PluginCatalogue.h"

// The registry walk is not built yet: no filter is found.
void scanFilters(PluginCatalogue& catalogue)
{
    catalogue.sortByName();
}
