// What this process holds, counted in ways that also work under Wine, where
// GetProcessHandleCount answers 0 and PrivateUsage stays 0: each handle
// value asked after in turn, the thread snapshot, the commit charge, and
// the Linux descriptors of the process that is this Wine program (not the
// wineserver's, which Z:\proc\self would name).
#pragma once

#include <windows.h>
#include <cstddef>

// Handles this process holds, each value asked after in turn.
DWORD handleCount();

struct ProcessUsage {
    DWORD handles;
    DWORD threads;
    // Open Linux file descriptors of this program's own process (through
    // Wine's Z: drive); 0 where it is not a Wine program or cannot find it.
    DWORD descriptors;
    SIZE_T committedBytes;  // the commit charge (PagefileUsage)
};
ProcessUsage processUsageNow();
