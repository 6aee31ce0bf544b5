// ComPtr: the one counted COM reference holder of the module.
//
// Ownership is said out loud when a raw pointer comes in: adopt() takes over
// a reference that is already ours, retain() takes a new one. put() releases
// what is held before handing out the address for an out parameter. Moves do
// not touch the count. Raw access only through get().
#pragma once

#include <unknwn.h>
#include <utility>

template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(std::nullptr_t) noexcept {}
    ComPtr(const ComPtr& other) noexcept : ptr(other.ptr) { if (ptr) ptr->AddRef(); }
    ComPtr(ComPtr&& other) noexcept : ptr(other.ptr) { other.ptr = nullptr; }
    ~ComPtr() { reset(); }

    static ComPtr adopt(T* raw) noexcept { ComPtr p; p.ptr = raw; return p; }
    static ComPtr retain(T* raw) noexcept { ComPtr p; p.ptr = raw; if (raw) raw->AddRef(); return p; }

    ComPtr& operator=(const ComPtr& other) noexcept
    {
        // Take the new reference first: other may be the last holder of ours.
        if (other.ptr) other.ptr->AddRef();
        T* old = ptr;
        ptr = other.ptr;
        if (old) old->Release();
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other) {
            T* old = ptr;
            ptr = other.ptr;
            other.ptr = nullptr;
            if (old) old->Release();
        }
        return *this;
    }
    ComPtr& operator=(std::nullptr_t) noexcept { reset(); return *this; }

    void reset() noexcept
    {
        T* old = ptr;
        ptr = nullptr;
        if (old) old->Release();
    }
    // Gives up the reference without releasing it.
    T* detach() noexcept { T* p = ptr; ptr = nullptr; return p; }
    // Hands a new reference (or null) to an out parameter of a COM method:
    // the caller owns it.
    void copyTo(T** out) const noexcept
    {
        T* p = ptr;
        *out = p;
        if (p) p->AddRef();
    }

    T* get() const noexcept { return ptr; }
    T* operator->() const noexcept { return ptr; }
    explicit operator bool() const noexcept { return ptr != nullptr; }

    // For out parameters: releases what is held first.
    T** put() noexcept { reset(); return &ptr; }
    void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

    // The interface U, whose identifier its declaration carries (the
    // toolchain's headers give the platform's; ours say theirs with
    // __CRT_UUID_DECL); empty when the object does not have it.
    template <class U>
    ComPtr<U> query() const noexcept
    {
        ComPtr<U> out;
        if (ptr) {
            if (FAILED(ptr->QueryInterface(__uuidof(U), out.putVoid()))) out.reset();
        }
        return out;
    }

private:
    T* ptr = nullptr;
};
