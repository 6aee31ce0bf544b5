// What this process holds, counted in ways that also work under Wine, where
// GetProcessHandleCount answers 0 and PrivateUsage stays 0: the system's
// handle list, the thread snapshot, the commit charge, and the Linux
// descriptors of the process that is this Wine program.
#pragma once

#include <windows.h>
#include <cstddef>

// Handles this process holds, from the system's handle list.
DWORD handleCount();

struct ProcessUsage {
    DWORD handles;
    DWORD threads;
    // Open Linux file descriptors (through Wine's Z: drive); 0 where the
    // process is not a Wine program or cannot see them.
    DWORD descriptors;
    SIZE_T committedBytes;  // the commit charge (PagefileUsage)
};
ProcessUsage processUsageNow();
