#include "baseclasses/Unknown.h"

CUnknown::CUnknown(const char* objectName, IUnknown* outer) noexcept
    : objectName(objectName),
      // The non-delegating interface has IUnknown's layout, so it serves as
      // the object's own IUnknown when nobody aggregates it.
      owner(outer ? outer : reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this)))
{
}

CUnknown::CUnknown(const char* objectName, IUnknown* outer, HRESULT*) noexcept
    : CUnknown(objectName, outer)
{
}

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID iid, void** out) noexcept
{
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown)
        return GetInterface(reinterpret_cast<IUnknown*>(static_cast<INonDelegatingUnknown*>(this)), out);
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() noexcept
{
    return ULONG(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() noexcept
{
    LONG left = InterlockedDecrement(&m_cRef);
    if (left == 0) {
        // A destructor that takes and gives back a reference of its own must
        // not come back here a second time.
        m_cRef = 1;
        delete this;
        return 0;
    }
    return ULONG(left);
}

HRESULT GetInterface(IUnknown* pUnk, void** ppv) noexcept
{
    if (!ppv) return E_POINTER;
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}
