// UniqueHandle: one owner for anything that is freed by hand - a Win32
// handle, memory a COM object handed over, a VARIANT, a lock held - closed
// on destruction and when replaced. The traits say what "nothing" is and how
// the thing is given back; the owner is the same for every kind.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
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
        if (Traits::isValid(old)) Traits::close(old);
    }
    H release() noexcept
    {
        H h = handle;
        handle = Traits::invalid();
        return h;
    }
    const H& get() const noexcept { return handle; }
    // For a handle that is a pointer to an object (a host-facing one, say).
    H operator->() const noexcept { return handle; }
    // Closes what is held and hands out the empty place for a call to fill.
    H* put() noexcept
    {
        reset();
        return &handle;
    }
    explicit operator bool() const noexcept { return Traits::isValid(handle); }

private:
    H handle = Traits::invalid();
};

// For the handles whose "nothing" is null.
template <class H>
struct NullIsInvalid {
    static H invalid() noexcept { return nullptr; }
    static bool isValid(H h) noexcept { return h != nullptr; }
};

struct RegKeyTraits : NullIsInvalid<HKEY> {
    static void close(HKEY k) noexcept { RegCloseKey(k); }
};
struct KernelHandleTraits : NullIsInvalid<HANDLE> {
    static void close(HANDLE h) noexcept { CloseHandle(h); }
};
struct HeapTraits : NullIsInvalid<HANDLE> {
    static void close(HANDLE h) noexcept { HeapDestroy(h); }
};
struct ModuleTraits : NullIsInvalid<HMODULE> {
    static void close(HMODULE m) noexcept { FreeLibrary(m); }
};
struct WindowTraits : NullIsInvalid<HWND> {
    static void close(HWND w) noexcept { DestroyWindow(w); }
};
struct GlobalMemoryTraits : NullIsInvalid<HGLOBAL> {
    static void close(HGLOBAL g) noexcept { GlobalFree(g); }
};
// Memory a COM object handed over from CoTaskMemAlloc (texts, arrays).
template <class T>
struct TaskMemoryTraits : NullIsInvalid<T*> {
    static void close(T* p) noexcept { CoTaskMemFree(p); }
};
// A critical section entered by this thread; closing leaves it.
struct EnteredSectionTraits : NullIsInvalid<CRITICAL_SECTION*> {
    static void close(CRITICAL_SECTION* section) noexcept { LeaveCriticalSection(section); }
};
// A VARIANT is held by value: VT_EMPTY is nothing, and clearing a copy frees
// what the original referred to (a BSTR, an interface).
struct VariantTraits {
    static VARIANT invalid() noexcept
    {
        VARIANT v;
        VariantInit(&v);
        return v;
    }
    static bool isValid(const VARIANT& v) noexcept { return V_VT(&v) != VT_EMPTY; }
    static void close(VARIANT v) noexcept { VariantClear(&v); }
};

using UniqueRegKey = UniqueHandle<HKEY, RegKeyTraits>;
using UniqueKernelHandle = UniqueHandle<HANDLE, KernelHandleTraits>;
using UniqueHeap = UniqueHandle<HANDLE, HeapTraits>;
using UniqueModule = UniqueHandle<HMODULE, ModuleTraits>;
using UniqueWindow = UniqueHandle<HWND, WindowTraits>;
using UniqueGlobalMemory = UniqueHandle<HGLOBAL, GlobalMemoryTraits>;
template <class T>
using UniqueTaskMemory = UniqueHandle<T*, TaskMemoryTraits<T>>;
using UniqueVariant = UniqueHandle<VARIANT, VariantTraits>;
using SectionLock = UniqueHandle<CRITICAL_SECTION*, EnteredSectionTraits>;

// Enters section and leaves it when the answer goes.
[[nodiscard]] inline SectionLock enterSection(CRITICAL_SECTION& section) noexcept
{
    EnterCriticalSection(&section);
    return SectionLock(&section);
}
