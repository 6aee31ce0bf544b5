// LockedRegion: part of a DirectSound buffer, locked for access and unlocked
// again when the LockedRegion goes (or by unlock(), where its answer
// matters). A part that runs past the end of the ring comes as two regions:
// the ring's end, then its start. One thread at a time; the renderer holds
// the clock's lock around every use.
#pragma once

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
#include <cstring>

class LockedRegion {
public:
    LockedRegion() noexcept = default;
    LockedRegion(const LockedRegion&) = delete;
    LockedRegion& operator=(const LockedRegion&) = delete;
    ~LockedRegion() { unlock(); }

    // Locks `bytes` of buffer from `offset` on, after unlocking what was
    // held; DirectSound's answer (DSERR_BUFFERLOST for a lost buffer).
    HRESULT lock(IDirectSoundBuffer* buffer, DWORD offset, DWORD bytes) noexcept
    {
        unlock();
        HRESULT hr = buffer->Lock(offset, bytes, &firstData, &firstLength, &secondData, &secondLength, 0);
        if (SUCCEEDED(hr)) {
            locked = buffer;
        } else {
            firstData = secondData = nullptr;
            firstLength = secondLength = 0;
        }
        return hr;
    }

    // Gives the regions back: DirectSound's answer, or S_OK when nothing is
    // held. The lengths stay readable.
    HRESULT unlock() noexcept
    {
        if (!locked) return S_OK;
        IDirectSoundBuffer* buffer = locked;
        locked = nullptr;
        return buffer->Unlock(firstData, firstLength, secondData, secondLength);
    }

    BYTE* first() const noexcept { return locked ? static_cast<BYTE*>(firstData) : nullptr; }
    BYTE* second() const noexcept { return locked ? static_cast<BYTE*>(secondData) : nullptr; }
    DWORD firstBytes() const noexcept { return firstLength; }
    DWORD secondBytes() const noexcept { return secondLength; }
    DWORD bytes() const noexcept { return firstLength + secondLength; }

    void clear() noexcept
    {
        if (first()) std::memset(first(), 0, firstLength);
        if (second()) std::memset(second(), 0, secondLength);
    }
    // The regions from data, bytes() of it, the first region's part first.
    void copyFrom(const BYTE* data) noexcept
    {
        if (first()) std::memcpy(first(), data, firstLength);
        if (second()) std::memcpy(second(), data + firstLength, secondLength);
    }

private:
    IDirectSoundBuffer* locked = nullptr;
    void* firstData = nullptr;
    void* secondData = nullptr;
    DWORD firstLength = 0;
    DWORD secondLength = 0;
};
