// CSource and CSourceStream: a source filter whose output pins each run a
// worker thread that fills samples and pushes them downstream.
//
// CSource owns the list of its stream pins (they register themselves at
// construction and leave at destruction) and the state lock that it hands
// to CBaseFilter and to every pin. A CSourceStream is owned by its filter.
// State changes come from the graph on its thread and take the state lock:
// Active (stopped -> paused) commits the allocator, starts the worker and
// sends it the initialise and pause commands; Inactive decommits the
// allocator and stops and ends the worker. The worker loop gets a buffer,
// FillBuffer fills it, Deliver hands it to the connected pin, and between
// samples it looks for a command: run or pause go on streaming, stop ends
// the loop. FillBuffer answering S_FALSE ends the stream; a failure ends it
// too and reports EC_ERRORABORT.
#pragma once

#include "baseclasses/AMThread.h"
#include "baseclasses/BaseFilter.h"
#include "baseclasses/BaseOutputPin.h"

class CSourceStream;

class CSource : public CBaseFilter {
public:
    CSource(const char* objectName, IUnknown* outer, REFCLSID clsid, HRESULT* phr) noexcept;
    CSource(const char* objectName, IUnknown* outer, REFCLSID clsid) noexcept;
    ~CSource() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // IBaseFilter: by pin identifier (the pin's name).
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) noexcept override;

    // Called by the stream pins themselves.
    HRESULT AddPin(CSourceStream* pin) noexcept;
    HRESULT RemovePin(CSourceStream* pin) noexcept;
    // Index of a pin, -1 when it is not ours.
    int FindPinNumber(IPin* pin) noexcept;

    CCritSec* pStateLock() noexcept { return &m_cStateLock; }

protected:
    int m_iPins = 0;
    CSourceStream** m_paStreams = nullptr;
    CCritSec m_cStateLock;
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
public:
    CSourceStream(const char* objectName, HRESULT* phr, CSource* filter, LPCWSTR pinName) noexcept;
    ~CSourceStream() override;

    enum Command : DWORD { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };

    // CAMThread
    DWORD ThreadProc() override;

    // Fills one sample; S_FALSE ends the stream.
    virtual HRESULT FillBuffer(IMediaSample* pSample) = 0;
    // On the worker, before it streams and after it ends.
    virtual HRESULT OnThreadCreate() { return S_OK; }
    virtual HRESULT OnThreadDestroy() { return S_OK; }
    // On the worker, each time streaming (re)starts.
    virtual HRESULT OnThreadStartPlay() { return S_OK; }
    virtual HRESULT DoBufferProcessingLoop();
    // The one type a single-type pin offers; the base has none.
    virtual HRESULT GetMediaType(CMediaType* pMediaType) { return E_UNEXPECTED; }

    // CBasePin
    using CBaseOutputPin::GetMediaType;
    using CBaseOutputPin::Run;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CheckMediaType(const CMediaType* pMediaType) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

protected:
    HRESULT Init() noexcept { return HRESULT(CallWorker(CMD_INIT)); }
    HRESULT Exit() noexcept { return HRESULT(CallWorker(CMD_EXIT)); }
    HRESULT Run() noexcept { return HRESULT(CallWorker(CMD_RUN)); }
    HRESULT Pause() noexcept { return HRESULT(CallWorker(CMD_PAUSE)); }
    HRESULT Stop() noexcept { return HRESULT(CallWorker(CMD_STOP)); }

    CSource* m_pFilter;  // not counted: it owns us
};
