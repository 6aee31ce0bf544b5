// UniqueHandle: one owner for a Win32 handle, closed on destruction and when
// replaced.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <utility>

template <class H, class Traits>
class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(H h) noexcept : handle(h) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    void reset(H h = Traits::invalid()) noexcept
    {
        H old = handle;
        handle = h;
        if (old != Traits::invalid()) Traits::close(old);
    }
    H release() noexcept { H h = handle; handle = Traits::invalid(); return h; }
    H get() const noexcept { return handle; }
    H* put() noexcept { reset(); return &handle; }
    explicit operator bool() const noexcept { return handle != Traits::invalid(); }

private:
    H handle = Traits::invalid();
};

struct RegKeyTraits {
    static HKEY invalid() { return nullptr; }
    static void close(HKEY k) { RegCloseKey(k); }
};
struct KernelHandleTraits {
    static HANDLE invalid() { return nullptr; }
    static void close(HANDLE h) { CloseHandle(h); }
};
struct HeapTraits {
    static HANDLE invalid() { return nullptr; }
    static void close(HANDLE h) { HeapDestroy(h); }
};
struct ModuleTraits {
    static HMODULE invalid() { return nullptr; }
    static void close(HMODULE m) { FreeLibrary(m); }
};
struct WindowTraits {
    static HWND invalid() { return nullptr; }
    static void close(HWND w) { DestroyWindow(w); }
};

// Memory a COM object handed over from CoTaskMemAlloc (texts, arrays).
template <class T>
struct TaskMemoryTraits {
    static T* invalid() { return nullptr; }
    static void close(T* p) { CoTaskMemFree(p); }
};

using UniqueRegKey = UniqueHandle<HKEY, RegKeyTraits>;
using UniqueKernelHandle = UniqueHandle<HANDLE, KernelHandleTraits>;
using UniqueHeap = UniqueHandle<HANDLE, HeapTraits>;
using UniqueModule = UniqueHandle<HMODULE, ModuleTraits>;
using UniqueWindow = UniqueHandle<HWND, WindowTraits>;
template <class T>
using UniqueTaskMemory = UniqueHandle<T*, TaskMemoryTraits<T>>;
