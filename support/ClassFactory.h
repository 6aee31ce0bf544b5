// The class factory of an in-process COM server, one per class. An object
// made with an aggregating outer object must be asked for its
// non-delegating IUnknown; what the create function throws becomes a result
// code. `serverLock` (may be null) hears of the factory's own life and of
// LockServer, for the server's DllCanUnloadNow.
#pragma once

#include "support/Check.h"
#include "support/SingleInterface.h"

#include <windows.h>
#include <unknwn.h>

class ClassFactory final : public SingleInterface<IClassFactory, IID_IClassFactory> {
public:
    using Create = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);
    using ServerLock = void (*)(bool lock);

    explicit ClassFactory(Create create, ServerLock serverLock = nullptr) noexcept
        : create(create), serverLock(serverLock)
    {
        if (serverLock) serverLock(true);
    }
    ~ClassFactory() override
    {
        if (serverLock) serverLock(false);
    }

    // IClassFactory
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) noexcept override
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
        try {
            return create(outer, iid, out);
        } catch (...) {
            return hresultFromCurrentException();
        }
    }
    STDMETHODIMP LockServer(BOOL lock) noexcept override
    {
        if (serverLock) serverLock(lock != FALSE);
        return S_OK;
    }

private:
    Create create;
    ServerLock serverLock;
};
