// The registry scan behind the filter enumerator: every filter in the
// DirectShow filter list whose registered pins take audio in and give audio
// out becomes a catalogue entry.
#pragma once

class PluginCatalogue;

// Appends the qualifying filters to catalogue and sorts it by name.
void scanFilters(PluginCatalogue& catalogue);
