// ModuleSettings: the few values that every component of the module shares.
//
// Plain module-wide values without synchronisation: the host serialises its
// calls to the factory and the enumerators. The output side guards its own
// work with streamLock.
#pragma once

#include "support/ComPtr.h"

#include <windows.h>
#include <strmif.h>
#include <atomic>
#include <cstdint>

class LogSink;
class AudioCallback;

// One preferred stream format, offered to an effect's pin in table order.
struct FormatPreference {
    int32_t useFloat;          // 1: 32-bit IEEE float; otherwise integer PCM
    int32_t channels;
    int32_t bitsPerSample;
    int32_t samplesPerSecond;
};

struct FormatPreferenceTable {
    int32_t rowCount;
    FormatPreference rows[3];
};

struct ModuleSettings {
    int32_t blockSize = 256;
    FormatPreferenceTable formatPreferences = {3, {{1, 2, 32, 44100}, {1, 1, 32, 44100}, {0, 2, 16, 44100}}};
    int32_t outputBufferSize = 768;
    ComPtr<IGraphBuilder> moduleGraph;
    LogSink* logSink = nullptr;
    // Read by the output workers once per block, set by the host's threads.
    std::atomic<AudioCallback*> audioCallback{nullptr};
};

ModuleSettings& moduleSettings() noexcept;

// The module graph every hosted plug-in joins: the one the filter
// enumerator's enumerate made last, empty before that (and again once the
// last object of the module has gone).
ComPtr<IGraphBuilder> currentModuleGraph() noexcept;

// Back to the values of a module just loaded, releasing the module graph.
// Called when the last host-visible object goes (ModuleLifetime).
void resetModuleSettings() noexcept;

// Serialises sample filling across all output graphs.
CRITICAL_SECTION& streamLock() noexcept;

// Sends one progress line to the host's sink, when one is set. A sink that
// throws does not take discovery down with it.
void logProgress(const char* line) noexcept;
