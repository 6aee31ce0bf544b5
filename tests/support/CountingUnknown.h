// A counting fake IUnknown for the tests of whatever holds references.
#pragma once

#include <windows.h>
#include <unknwn.h>

// An IUnknown that counts its references and queries, for what a holder
// takes and gives back (ComPtr, a media type's pUnk). With inner set it is
// an aggregating outer object: every other interface is the inner one's.
class CountingUnknown final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override
    {
        ++queries;
        if (iid == IID_IUnknown) {
            *out = this;
            AddRef();
            return S_OK;
        }
        if (inner) return inner->QueryInterface(iid, out);
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() noexcept override { return ULONG(++refs); }
    STDMETHODIMP_(ULONG) Release() noexcept override { return ULONG(--refs); }

    long refs = 1;  // the test's own
    int queries = 0;
    IUnknown* inner = nullptr;
};
