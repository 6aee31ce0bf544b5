// RuntimeThreads: the thread primitives that the C++ runtime inside
// Korvel.dll uses (pthread_once and thread-specific keys), on Win32.
//
// The runtime linked into the module (libgcc's exception tables and its
// emulated thread-local storage, libstdc++'s guards) would reach them
// through winpthread, which gives every thread that calls them a record of
// its own (a duplicate of the thread's handle and an event) and frees it
// only when that thread ends. A host's thread outlives the module, so every
// load left one behind for each host or platform thread that had run
// module code. The link wraps those calls here (only for the DLL): nothing
// is kept per thread but the value of a TLS slot. DllMain runs the keys'
// destructors for a thread that ends and, when the module is freed, for the
// thread that frees it, and then gives the slots back.
#pragma once

namespace RuntimeThreads {
// DLL_THREAD_DETACH: the calling thread ends.
void threadEnding() noexcept;
// DLL_PROCESS_DETACH from FreeLibrary: the calling thread's values are
// destroyed and every slot is given back. Not at process exit, when other
// DLLs may be gone already.
void moduleUnloading() noexcept;
}
