#include "module/ModuleLifetime.h"

#include "module/ModuleSettings.h"

#include <windows.h>

namespace {

// Guards the count and the release at zero: an object made on another
// thread meanwhile waits until the module has started afresh.
SRWLOCK lifetimeLock = SRWLOCK_INIT;
long liveObjects = 0;

}  // namespace

ModuleObject::ModuleObject() noexcept
{
    AcquireSRWLockExclusive(&lifetimeLock);
    ++liveObjects;
    ReleaseSRWLockExclusive(&lifetimeLock);
}

ModuleObject::~ModuleObject()
{
    AcquireSRWLockExclusive(&lifetimeLock);
    if (--liveObjects == 0) resetModuleSettings();
    ReleaseSRWLockExclusive(&lifetimeLock);
}

long liveModuleObjects() noexcept
{
    AcquireSRWLockShared(&lifetimeLock);
    long n = liveObjects;
    ReleaseSRWLockShared(&lifetimeLock);
    return n;
}
