// CBaseOutputPin: an output pin that delivers samples to a connected
// IMemInputPin through an agreed allocator.
//
// Owned by its filter. Connection (under the filter lock): CheckConnect
// requires IMemInputPin of the other pin; CompleteConnect runs
// DecideAllocator, which first offers DecideBufferSize the input pin's own
// allocator (with the input pin's requirements) and, if that fails, a
// memory allocator of the platform's (CLSID_MemoryAllocator, through
// InitAllocator); the one agreed is told to the input pin with
// NotifyAllocator. Active commits the allocator, Inactive decommits it.
// GetDeliveryBuffer and Deliver run on the streaming thread without a lock.
#pragma once

#include "baseclasses/BasePin.h"

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(const char* objectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                   LPCWSTR pName) noexcept;
    ~CBaseOutputPin() override;

    // CBasePin
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;

    // Agrees the allocator with pPin into *ppAlloc (a counted reference).
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);
    // Sets the allocator's properties; pprop holds the input pin's request.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pprop) = 0;
    // A buffer from the agreed allocator (waits for a free one).
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime, DWORD dwFlags);
    // The connected input pin's Receive.
    virtual HRESULT Deliver(IMediaSample* pSample);
    // Makes the pin's own allocator: a platform memory allocator.
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // IPin: an output pin receives neither data nor flushes.
    STDMETHODIMP EndOfStream() noexcept override;
    STDMETHODIMP BeginFlush() noexcept override;
    STDMETHODIMP EndFlush() noexcept override;

    IMemAllocator* Allocator() const noexcept { return m_pAllocator.get(); }

protected:
    ComPtr<IMemAllocator> m_pAllocator;  // the agreed allocator
    ComPtr<IMemInputPin> m_pInputPin;    // the connected pin's transport
};
