// The IUnknown of a small heap object that answers one COM interface (and
// IUnknown itself): a class factory, a property page. Counted from one, the
// creator's reference, and deleted with its last Release; any thread.
#pragma once

#include <windows.h>
#include <unknwn.h>

template <class Interface, const IID& InterfaceId>
class SingleInterface : public Interface {
public:
    SingleInterface() = default;
    SingleInterface(const SingleInterface&) = delete;
    SingleInterface& operator=(const SingleInterface&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override
    {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == InterfaceId) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() noexcept override { return ULONG(InterlockedIncrement(&refs)); }
    STDMETHODIMP_(ULONG) Release() noexcept override
    {
        LONG left = InterlockedDecrement(&refs);
        if (left == 0) delete this;
        return ULONG(left);
    }

protected:
    // Virtual, after the interface's own slots: callers of the interface
    // never see it.
    virtual ~SingleInterface() = default;

private:
    LONG refs = 1;
};
