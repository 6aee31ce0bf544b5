// SampleEffect: construction, and the non-delegating IUnknown that owns
// the count and answers for every interface.
#include "samples/SampleEffect.h"

// Without an outer object, outer points at inner, so the delegating methods work the same way in
// both cases. The aggregating object is stored without AddRef, as a counted pointer back to it
// would keep both alive.
SampleEffect::SampleEffect(const EffectDescription& description, IUnknown* outerUnknown)
    : description(description), inner(this), outer(outerUnknown ? outerUnknown : &inner)
{
    for (int i = 0; i < maxParameters; ++i)
        values[i].store(i < description.parameterCount ? description.parameters[i].neutral : 0.0f);
    InitializeCriticalSection(&callbackLock);
    objectCreated();
}

SampleEffect::~SampleEffect()
{
    releaseInput();
    uiCallback.reset();
    DeleteCriticalSection(&callbackLock);
    // Comes after the callback's release, because this count decides whether the DLL may unload.
    objectDestroyed();
}

// ---- the non-delegating IUnknown -------------------------------------------

STDMETHODIMP SampleEffect::InnerUnknown::QueryInterface(REFIID iid, void** out) noexcept
{
    if (!out) return E_POINTER;
    SampleEffect* e = effect;
    IUnknown* found = nullptr;
    // An aggregating object must get inner itself here: any interface of the effect would pass its
    // calls back to outer.
    if (iid == IID_IUnknown) {
        *out = this;
        AddRef();
        return S_OK;
    }
    // Each interface base carries its own IUnknown, so the cast has to name which one is meant.
    if (iid == IID_IMediaObject) found = static_cast<IMediaObject*>(e);
    else if (iid == IID_IMediaParamInfo) found = static_cast<IMediaParamInfo*>(e);
    else if (iid == IID_IMediaParams) found = static_cast<IMediaParams*>(e);
    else if (iid == IID_IMediaParamsSetUICallback) found = static_cast<IMediaParamsSetUICallback*>(e);
    else if (iid == __uuidof(ProgramInterface)) found = static_cast<ProgramInterface*>(e);
    else if (iid == IID_IPersistStream || iid == IID_IPersist) found = static_cast<IPersistStream*>(e);
    else if (iid == IID_ISpecifyPropertyPages) found = static_cast<ISpecifyPropertyPages*>(e);
    else if (iid == __uuidof(ParameterEdit)) found = static_cast<ParameterEdit*>(e);
    if (!found) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The reference goes to whoever owns us: the outer object when aggregated.
    found->AddRef();
    *out = found;
    return S_OK;
}

STDMETHODIMP_(ULONG) SampleEffect::InnerUnknown::AddRef() noexcept
{
    return ULONG(InterlockedIncrement(&refs));
}

STDMETHODIMP_(ULONG) SampleEffect::InnerUnknown::Release() noexcept
{
    LONG left = InterlockedDecrement(&refs);
    // inner is a member of the effect, so refs is gone after the delete; the result comes from the
    // local copy.
    if (left == 0) delete effect;
    return ULONG(left);
}
