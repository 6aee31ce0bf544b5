// CBaseInputPin: an input pin that receives samples through IMemInputPin.
//
// Owned by its filter. GetAllocator offers the kit's own memory allocator
// (made on first request; its free samples are taken and given back without
// a kernel call, which matters once per block); NotifyAllocator records the one
// the output pin settled on. Receive runs on the upstream filter's streaming
// thread without the filter lock: the base checks the streaming state
// (CheckStreaming) and records the sample's properties for derived classes,
// which override Receive, call the base first and then process the sample.
// BeginFlush/EndFlush set and clear the flushing flag under the filter lock.
// Inactive decommits the allocator.
#pragma once

#include "baseclasses/BasePin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(const char* objectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                  LPCWSTR pName) noexcept;
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN

    // INonDelegatingUnknown: adds IMemInputPin.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** out) noexcept override;

    // CBasePin
    HRESULT Inactive() override;
    HRESULT BreakConnect() override;

    // S_OK while samples may be processed; VFW_E_WRONG_STATE when stopped,
    // S_FALSE while flushing, VFW_E_RUNTIME_ERROR after a run-time error.
    virtual HRESULT CheckStreaming();

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) noexcept override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) noexcept override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) noexcept override;
    STDMETHODIMP Receive(IMediaSample* pSample) noexcept override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, long nSamples, long* nSamplesProcessed) noexcept override;
    STDMETHODIMP ReceiveCanBlock() noexcept override;

    // IPin
    STDMETHODIMP BeginFlush() noexcept override;
    STDMETHODIMP EndFlush() noexcept override;

    BOOL IsReadOnly() const noexcept { return m_bReadOnly; }
    BOOL IsFlushing() const noexcept { return m_bFlushing; }
    // The properties of the sample the base Receive last saw.
    AM_SAMPLE2_PROPERTIES* SampleProps() noexcept { return &m_SampleProps; }

protected:
    ComPtr<IMemAllocator> m_pAllocator;
    BOOL m_bReadOnly = FALSE;
    BOOL m_bFlushing = FALSE;
    AM_SAMPLE2_PROPERTIES m_SampleProps = {};
};
