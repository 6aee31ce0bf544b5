/*
 * Runs a push source: each connected output pin gets a worker thread that fills samples and
 * delivers them while the filter is paused or running. Pins enter the filter's array in their
 * constructor and leave it in their destructor, and the filter's state lock guards that array.
 * Active and Inactive drive the worker through commands, each of which blocks the caller until the
 * worker replies. ThreadProc takes the commands between streaming spells, and
 * DoBufferProcessingLoop looks for them between samples.
 */
#include "baseclasses/Source.h"

#include "support/Check.h"

#include <evcode.h>

#include <cstring>
#include <new>

// ---- CSource ------------------------------------------------------------

CSource::CSource(const char* objectName, IUnknown* outer, REFCLSID clsid, HRESULT* phr) noexcept
    : CBaseFilter(objectName, outer, &m_cStateLock, clsid, phr)
{
}

CSource::CSource(const char* objectName, IUnknown* outer, REFCLSID clsid) noexcept
    : CBaseFilter(objectName, outer, &m_cStateLock, clsid)
{
}

// Each delete runs the pin's destructor, whose RemovePin call lowers m_iPins, so the loop ends.
// Going from the last pin down leaves nothing to shift.
CSource::~CSource()
{
    // Pins normally leave on their own; whatever is left is ours to delete.
    while (m_iPins > 0) delete m_paStreams[m_iPins - 1];
    delete[] m_paStreams;
}

int CSource::GetPinCount()
{
    CAutoLock lock(&m_cStateLock);
    return m_iPins;
}

CBasePin* CSource::GetPin(int n)
{
    CAutoLock lock(&m_cStateLock);
    if (n < 0 || n >= m_iPins) return nullptr;
    return m_paStreams[n];
}

// The array grows by one slot per pin and the old one is freed only after copying, so running out
// of memory leaves the list as it was.
HRESULT CSource::AddPin(CSourceStream* pin) noexcept
{
    CAutoLock lock(&m_cStateLock);
    CSourceStream** grown = new (std::nothrow) CSourceStream*[size_t(m_iPins) + 1];
    if (!grown) return E_OUTOFMEMORY;
    for (int i = 0; i < m_iPins; ++i) grown[i] = m_paStreams[i];
    grown[m_iPins] = pin;
    delete[] m_paStreams;
    m_paStreams = grown;
    ++m_iPins;
    IncrementPinVersion();
    return S_OK;
}

HRESULT CSource::RemovePin(CSourceStream* pin) noexcept
{
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i) {
        if (m_paStreams[i] != pin) continue;
        for (int j = i + 1; j < m_iPins; ++j) m_paStreams[j - 1] = m_paStreams[j];
        --m_iPins;
        if (m_iPins == 0) {
            delete[] m_paStreams;
            m_paStreams = nullptr;
        }
        IncrementPinVersion();
        return S_OK;
    }
    return S_FALSE;
}

int CSource::FindPinNumber(IPin* pin) noexcept
{
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i)
        if (static_cast<IPin*>(m_paStreams[i]) == pin) return i;
    return -1;
}

STDMETHODIMP CSource::FindPin(LPCWSTR Id, IPin** ppPin) noexcept
{
    if (!Id || !ppPin) return E_POINTER;
    *ppPin = nullptr;
    CAutoLock lock(&m_cStateLock);
    for (int i = 0; i < m_iPins; ++i) {
        LPWSTR name = m_paStreams[i]->Name();
        if (name && wcscmp(name, Id) == 0) {
            // The caller's reference: a pin counts on its filter.
            *ppPin = m_paStreams[i];
            (*ppPin)->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

// ---- CSourceStream ------------------------------------------------------

CSourceStream::CSourceStream(const char* objectName, HRESULT* phr, CSource* filter, LPCWSTR pinName) noexcept
    : CBaseOutputPin(objectName, filter, filter->pStateLock(), phr, pinName), m_pFilter(filter)
{
    // phr is written only on failure, so an error already stored by the base constructor is not
    // overwritten with success.
    HRESULT hr = filter->AddPin(this);
    if (FAILED(hr) && phr) *phr = hr;
}

CSourceStream::~CSourceStream()
{
    m_pFilter->RemovePin(this);
}

// Offers one type, at position 0; any higher position ends the enumeration with a success code, so
// callers must compare with S_OK.
HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (!pMediaType) return E_POINTER;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    return GetMediaType(pMediaType);
}

HRESULT CSourceStream::CheckMediaType(const CMediaType* pMediaType)
{
    if (!pMediaType) return E_POINTER;
    CMediaType ours;
    if (GetMediaType(&ours) != S_OK) return E_FAIL;
    return ours == *pMediaType ? S_OK : E_FAIL;
}

// The allocator is committed before the worker exists, because the loop asks for buffers as soon
// as Pause is answered. The state lock is held while Init waits for OnThreadCreate, so an override
// that takes this lock on the worker would deadlock.
HRESULT CSourceStream::Active()
{
    CAutoLock lock(m_pFilter->pStateLock());
    if (m_pFilter->IsActive()) return S_FALSE;
    if (!IsConnected()) return S_OK;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    if (ThreadExists()) return E_UNEXPECTED;
    if (!Create()) return E_FAIL;
    hr = Init();
    if (FAILED(hr)) return hr;
    return Pause();
}

HRESULT CSourceStream::Inactive()
{
    CAutoLock lock(m_pFilter->pStateLock());
    if (!IsConnected()) return S_OK;
    // Decommitting first frees a worker that waits for a buffer.
    HRESULT hr = CBaseOutputPin::Inactive();
    if (ThreadExists()) {
        Stop();
        Exit();
        Close();
    }
    return hr;
}

DWORD CSourceStream::ThreadProc()
{
    DWORD command;
    do {
        command = GetRequest();
        if (command != CMD_INIT) Reply(DWORD(E_UNEXPECTED));
    } while (command != CMD_INIT);

    // The reply to CMD_INIT waits for this result, which is how Init, and through it Active,
    // learns that the setup failed.
    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        OnThreadDestroy();
        Reply(DWORD(hr));
        return 1;
    }
    Reply(S_OK);

    // The streaming loop may have ended by itself, at the end of the stream for example; a later
    // stop is then simply acknowledged here, while run or pause starts streaming again.
    for (;;) {
        command = GetRequest();
        switch (command) {
        case CMD_EXIT:
            Reply(S_OK);
            OnThreadDestroy();
            return 0;
        case CMD_RUN:
        case CMD_PAUSE:
            Reply(S_OK);
            DoBufferProcessingLoop();
            break;
        case CMD_STOP:
            Reply(S_OK);
            break;
        default:
            Reply(DWORD(E_NOTIMPL));
            break;
        }
    }
}

HRESULT CSourceStream::DoBufferProcessingLoop()
{
    OnThreadStartPlay();
    DWORD command = CMD_RUN;
    do {
        while (!CheckRequest(&command)) {
            ComPtr<IMediaSample> sample;
            HRESULT hr = GetDeliveryBuffer(sample.put(), nullptr, nullptr, 0);
            // Going back through CheckRequest lets a pending stop end the loop even if no buffer
            // ever comes.
            if (FAILED(hr) || !sample) {
                // Decommitted (stopping) or out of buffers for a moment.
                Sleep(1);
                continue;
            }
            hr = FillBuffer(sample.get());
            if (hr == S_OK) {
                // The downstream pin stopped or refused: wait for a command.
                if (Deliver(sample.get()) != S_OK) return S_OK;
                continue;
            }
            // The sample goes back before the end of the stream is sent.
            sample.reset();
            DeliverEndOfStream();
            if (hr == S_FALSE) return S_OK;
            m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
            return hr;
        }
        // Run and pause go on streaming; stop is answered by ThreadProc.
        if (command == CMD_RUN || command == CMD_PAUSE)
            Reply(S_OK);
        else if (command != CMD_STOP)
            Reply(DWORD(E_UNEXPECTED));
    } while (command != CMD_STOP);
    // The stop is still unanswered here, so GetRequest in ThreadProc receives it again and
    // replies.
    return S_FALSE;
}
