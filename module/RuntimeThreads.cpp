#include "module/RuntimeThreads.h"

#include <windows.h>
#include <cerrno>

namespace {

// winpthread's types, as the runtime passes them.
typedef long OnceControl;
typedef unsigned KeyHandle;
typedef void (*Destructor)(void*);

enum OnceState : long { onceNotRun = 0, onceRunning = 1, onceDone = 2 };

// The runtime makes a handful of keys (libgcc's emulated TLS makes one).
constexpr int maxKeys = 64;
struct Key {
    DWORD slot;
    Destructor destructor;
    bool used;
};
SRWLOCK keysLock = SRWLOCK_INIT;
Key keys[maxKeys];

// As POSIX does: destructors run again while they leave values behind, up
// to four rounds.
void destroyValuesOfThisThread() noexcept
{
    for (int round = 0; round < 4; ++round) {
        bool any = false;
        for (int i = 0; i < maxKeys; ++i) {
            AcquireSRWLockShared(&keysLock);
            Key key = keys[i];
            ReleaseSRWLockShared(&keysLock);
            if (!key.used || !key.destructor) continue;
            void* value = TlsGetValue(key.slot);
            if (!value) continue;
            TlsSetValue(key.slot, nullptr);
            key.destructor(value);
            any = true;
        }
        if (!any) return;
    }
}

}  // namespace

extern "C" {

int __wrap_pthread_once(volatile OnceControl* once, void (*init)(void))
{
    if (!once || !init) return EINVAL;
    if (*once == onceDone) return 0;
    if (InterlockedCompareExchange(once, onceRunning, onceNotRun) == onceNotRun) {
        init();
        InterlockedExchange(once, onceDone);
        return 0;
    }
    // Another thread runs it: its work is short (a key, a mutex, a table).
    while (InterlockedCompareExchange(once, onceDone, onceDone) != onceDone) Sleep(0);
    return 0;
}

int __wrap_pthread_key_create(KeyHandle* handle, Destructor destructor)
{
    if (!handle) return EINVAL;
    DWORD slot = TlsAlloc();
    if (slot == TLS_OUT_OF_INDEXES) return EAGAIN;
    AcquireSRWLockExclusive(&keysLock);
    int i = 0;
    while (i < maxKeys && keys[i].used) ++i;
    if (i < maxKeys) keys[i] = Key{slot, destructor, true};
    ReleaseSRWLockExclusive(&keysLock);
    if (i == maxKeys) {
        TlsFree(slot);
        return EAGAIN;
    }
    *handle = KeyHandle(slot);
    return 0;
}

int __wrap_pthread_key_delete(KeyHandle handle)
{
    AcquireSRWLockExclusive(&keysLock);
    for (Key& key : keys)
        if (key.used && key.slot == DWORD(handle)) key.used = false;
    ReleaseSRWLockExclusive(&keysLock);
    return TlsFree(DWORD(handle)) ? 0 : EINVAL;
}

void* __wrap_pthread_getspecific(KeyHandle handle)
{
    // TlsGetValue sets the last error; a caller of the runtime may be
    // looking at its own.
    DWORD error = GetLastError();
    void* value = TlsGetValue(DWORD(handle));
    SetLastError(error);
    return value;
}

int __wrap_pthread_setspecific(KeyHandle handle, const void* value)
{
    return TlsSetValue(DWORD(handle), const_cast<void*>(value)) ? 0 : EINVAL;
}

}  // extern "C"

namespace RuntimeThreads {

void threadEnding() noexcept
{
    destroyValuesOfThisThread();
}

void moduleUnloading() noexcept
{
    destroyValuesOfThisThread();
    // Other threads' values are left: nothing can reach them any more.
    AcquireSRWLockExclusive(&keysLock);
    for (Key& key : keys) {
        if (key.used) TlsFree(key.slot);
        key.used = false;
    }
    ReleaseSRWLockExclusive(&keysLock);
}

}  // namespace RuntimeThreads
