// CUnknown: the reference-counted, aggregation-capable root of every COM
// object of the kit.
//
// The object's own IUnknown is INonDelegatingUnknown (same slot layout as
// IUnknown, so an aggregating outer object can hold it as its inner
// IUnknown). The public IUnknown methods of derived interfaces forward to
// GetOwner(): the outer object when aggregated, else the object itself
// (DECLARE_IUNKNOWN writes those three forwarders). The count is
// interlocked, callable from any thread; the object deletes itself when its
// non-delegating count reaches zero, unless a derived class arranges
// otherwise (the count is m_cRef, open to derived classes).
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <vfwmsgs.h>

struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class CUnknown : public INonDelegatingUnknown {
public:
    // objectName is a diagnostic name of the object; outer the aggregating
    // object or null.
    CUnknown(const char* objectName, IUnknown* outer) noexcept;
    CUnknown(const char* objectName, IUnknown* outer, HRESULT* phr) noexcept;
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    // INonDelegatingUnknown
    STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) noexcept override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() noexcept override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() noexcept override;

    virtual ~CUnknown() = default;

    // The IUnknown every public QueryInterface/AddRef/Release goes to.
    IUnknown* GetOwner() const noexcept { return owner; }
    const char* ObjectName() const noexcept { return objectName; }

protected:
    volatile LONG m_cRef = 0;

private:
    const char* objectName;
    IUnknown* owner;
};

// Hands out pUnk as the answer to a query: stores it and takes a reference.
HRESULT GetInterface(IUnknown* pUnk, void** ppv) noexcept;

// The three IUnknown methods of a CUnknown-derived class, forwarded to the
// owner. Put inside the class body, public.
#define DECLARE_IUNKNOWN                                                              \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) noexcept override            \
    {                                                                                 \
        return GetOwner()->QueryInterface(riid, ppv);                                 \
    }                                                                                 \
    STDMETHODIMP_(ULONG) AddRef() noexcept override { return GetOwner()->AddRef(); }  \
    STDMETHODIMP_(ULONG) Release() noexcept override { return GetOwner()->Release(); }

// Answers ret from the calling function when p is null (for COM methods'
// pointer arguments).
#define CheckPointer(p, ret) \
    do {                     \
        if (!(p)) return (ret); \
    } while (0)
