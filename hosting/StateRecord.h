// The state record a hosted plug-in keeps in the host's archive, and the
// in-memory stream the effect saves into.
//
// Record, every integer 32-bit little-endian:
//   recordSize   bytes that follow this field: 12 + stateLength, or 4 when
//                the effect keeps no state (then only version follows)
//   version      1
//   program      the plug-in's current program
//   stateLength  bytes of state
//   state        what the effect's IPersistStream::Save wrote
#pragma once

#include <korvel/Korvel.h>

#include <windows.h>
#include <objidl.h>
#include <medparam.h>

#include <cstdint>

struct ProgramInterface;

// The parts of an effect a record reaches; any of them may be missing.
struct EffectStateAccess {
    IPersistStream* persist = nullptr;
    ProgramInterface* programs = nullptr;
    IMediaParams* params = nullptr;
    IMediaParamInfo* paramInfo = nullptr;
};

// An IStream that only grows by Write, for one Save. Lives on its maker's
// stack: AddRef and Release count nothing, QueryInterface answers nothing,
// and every other stream operation answers E_FAIL.
class MemoryWriteStream final : public IStream {
public:
    MemoryWriteStream() noexcept;
    ~MemoryWriteStream();
    MemoryWriteStream(const MemoryWriteStream&) = delete;
    MemoryWriteStream& operator=(const MemoryWriteStream&) = delete;

    const BYTE* data() const noexcept { return storage; }
    int32_t size() const noexcept { return bytesWritten; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override;
    STDMETHODIMP_(ULONG) AddRef() noexcept override { return 1; }
    STDMETHODIMP_(ULONG) Release() noexcept override { return 1; }
    // ISequentialStream
    STDMETHODIMP Read(void* data, ULONG size, ULONG* read) noexcept override;
    STDMETHODIMP Write(const void* data, ULONG size, ULONG* written) noexcept override;
    // IStream
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) noexcept override;
    STDMETHODIMP SetSize(ULARGE_INTEGER size) noexcept override;
    STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) noexcept override;
    STDMETHODIMP Commit(DWORD flags) noexcept override;
    STDMETHODIMP Revert() noexcept override;
    STDMETHODIMP LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) noexcept override;
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) noexcept override;
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) noexcept override;
    STDMETHODIMP Clone(IStream** clone) noexcept override;

private:
    BYTE* storage;          // runtime library heap
    int32_t capacity;       // bytes allocated
    int32_t bytesWritten = 0;
};

// Writes one record: the short one without persist, else the effect's
// saved state. false when the archive refused a write.
bool storeStateRecord(Archive& archive, IPersistStream* persist, int32_t program) noexcept;

// Reads one record. The whole record is read and checked before the effect
// is touched; then programIndex takes the record's program, that program is
// selected and the state is loaded. false for a record the effect refuses:
// a short, truncated or inconsistent one, another effect's (state for an
// effect without persist, no state for one with it), or one whose state
// the effect's Load refuses. programIndex and the effect's program,
// parameters and state are then as they were, and nothing larger than the
// record was allocated for it. The bytes of a whole record are read even
// when it is refused, so that the records after it stay in step.
bool loadStateRecord(Archive& archive, const EffectStateAccess& effect, int32_t& programIndex) noexcept;
