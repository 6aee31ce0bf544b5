// The plug-in's saved state in the host's archive (layout in StateRecord.h).
#include "hosting/HostedPlugin.h"
#include "hosting/StateRecord.h"
#include "support/Check.h"
#include "support/UniqueHandle.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int32_t recordVersion = 1;
constexpr int32_t shortRecordSize = 4;   // version only
constexpr int32_t stateHeaderSize = 12;  // version, program, stateLength
constexpr int32_t initialCapacity = 30000;

// The state bytes of a record, read in pieces that never outgrow what the
// archive has already delivered: a forged length costs at most the bytes
// really there, however large it claims to be.
class StateBytes {
public:
    bool read(Archive& archive, uint32_t length) noexcept
    {
        total = length;
        uint32_t received = 0;
        firstSize = length < sizeof first ? length : uint32_t(sizeof first);
        if (firstSize && !archive.read(first, firstSize)) return false;
        received = firstSize;
        for (int i = 0; received < length; ++i) {
            if (i == maxPieces) return false;
            uint32_t left = length - received;
            uint32_t size = left < received ? left : received;
            pieces[i].reset(new (std::nothrow) BYTE[size]);
            if (!pieces[i]) return false;
            pieceSizes[i] = size;
            if (!archive.read(pieces[i].get(), size)) return false;
            received += size;
        }
        return true;
    }

    // A stream over a movable global block holding exactly the bytes; the
    // stream frees the block when it goes.
    ComPtr<IStream> stream() const noexcept
    {
        ComPtr<IStream> result;
        UniqueGlobalMemory block(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, total ? total : 1));
        if (!block) return result;
        BYTE* at = static_cast<BYTE*>(GlobalLock(block.get()));
        if (!at) return result;
        std::memcpy(at, first, firstSize);
        at += firstSize;
        for (int i = 0; i < maxPieces && pieces[i]; ++i) {
            std::memcpy(at, pieces[i].get(), pieceSizes[i]);
            at += pieceSizes[i];
        }
        GlobalUnlock(block.get());
        if (FAILED(CreateStreamOnHGlobal(block.get(), TRUE, result.put()))) {
            result.reset();
            return result;
        }
        // The stream owns the block now.
        block.release();
        // The block may be larger than asked for (and is one byte for an
        // empty state): the stream holds the state and nothing more.
        ULARGE_INTEGER size;
        size.QuadPart = total;
        if (FAILED(result->SetSize(size))) result.reset();
        return result;
    }

private:
    // Each piece is as large as all before it together: 32 cover 2^31 bytes.
    static constexpr int maxPieces = 32;
    BYTE first[4096];
    uint32_t firstSize = 0;
    uint32_t total = 0;
    std::unique_ptr<BYTE[]> pieces[maxPieces];
    uint32_t pieceSizes[maxPieces] = {};
};

// What a refused record puts back: the plug-in's program, the effect's
// parameters and its own state as they were before the record reached it.
// The state goes into a stream of the platform's, which seeks, so that an
// effect whose Save needs more than Write is saved whole; it is as large as
// the effect's own state, whatever the record claims.
class EffectSnapshot {
public:
    // false when there was no memory for it: nothing may be touched then.
    bool take(const EffectStateAccess& effect, int32_t programIndex) noexcept
    {
        program = programIndex;
        try {
            DWORD count = 0;
            if (effect.params && effect.paramInfo && SUCCEEDED(effect.paramInfo->GetParamCount(&count))) {
                params.reserve(count);
                for (DWORD i = 0; i < count; ++i) {
                    MP_DATA value = 0;
                    if (SUCCEEDED(effect.params->GetParam(i, &value))) params.push_back({i, value});
                }
            }
        } catch (...) {
            return false;
        }
        if (effect.persist) {
            if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, state.put()))) return false;
            // Without clearing the effect's dirty flag: the host saved
            // nothing. An effect that cannot save gets its program and
            // parameters back only.
            if (FAILED(effect.persist->Save(state.get(), FALSE))) state.reset();
        }
        return true;
    }

    // Program first, then state, then parameters, as they were.
    void restore(const EffectStateAccess& effect, int32_t& programIndex) noexcept
    {
        programIndex = program;
        if (effect.programs) effect.programs->setProgram(program);
        if (state && effect.persist) {
            LARGE_INTEGER start{};
            if (SUCCEEDED(state->Seek(start, STREAM_SEEK_SET, nullptr))) effect.persist->Load(state.get());
        }
        if (effect.params)
            for (const Param& p : params) effect.params->SetParam(p.index, p.value);
    }

private:
    struct Param {
        DWORD index;
        MP_DATA value;
    };
    int32_t program = 0;
    std::vector<Param> params;
    ComPtr<IStream> state;
};

}  // namespace

// MemoryWriteStream

MemoryWriteStream::MemoryWriteStream() noexcept
    : storage(static_cast<BYTE*>(std::malloc(initialCapacity))), capacity(storage ? initialCapacity : 0)
{
}

MemoryWriteStream::~MemoryWriteStream()
{
    std::free(storage);
}

STDMETHODIMP MemoryWriteStream::QueryInterface(REFIID, void**) noexcept
{
    return E_NOINTERFACE;
}

STDMETHODIMP MemoryWriteStream::Write(const void* data, ULONG size, ULONG* written) noexcept
{
    if (size && !data) return E_FAIL;
    // The record counts its bytes in a signed 32-bit field after a 12-byte
    // header: a state cannot grow beyond that.
    if (uint64_t(bytesWritten) + size > uint64_t(INT32_MAX - stateHeaderSize)) return E_FAIL;
    int32_t needed = bytesWritten + int32_t(size);
    if (capacity < needed) {
        int64_t grown = int64_t(capacity) + needed;
        int32_t newCapacity = grown > INT32_MAX ? INT32_MAX : int32_t(grown);
        BYTE* larger = static_cast<BYTE*>(std::realloc(storage, size_t(newCapacity)));
        if (!larger) return E_FAIL;
        storage = larger;
        capacity = newCapacity;
    }
    if (size) std::memcpy(storage + bytesWritten, data, size);
    if (written) *written = size;
    bytesWritten = needed;
    return S_OK;
}

STDMETHODIMP MemoryWriteStream::Read(void*, ULONG, ULONG*) noexcept { return E_FAIL; }
STDMETHODIMP MemoryWriteStream::Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) noexcept { return E_FAIL; }
STDMETHODIMP MemoryWriteStream::SetSize(ULARGE_INTEGER) noexcept { return E_FAIL; }
STDMETHODIMP MemoryWriteStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) noexcept { return E_FAIL; }
STDMETHODIMP MemoryWriteStream::Commit(DWORD) noexcept { return E_FAIL; }
STDMETHODIMP MemoryWriteStream::Revert() noexcept { return E_FAIL; }
STDMETHODIMP MemoryWriteStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) noexcept { return E_FAIL; }
STDMETHODIMP MemoryWriteStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) noexcept { return E_FAIL; }
STDMETHODIMP MemoryWriteStream::Stat(STATSTG*, DWORD) noexcept { return E_FAIL; }
STDMETHODIMP MemoryWriteStream::Clone(IStream**) noexcept { return E_FAIL; }

// The record

bool storeStateRecord(Archive& archive, IPersistStream* persist, int32_t program) noexcept
{
    if (!persist) return archive.writeInt32(shortRecordSize) && archive.writeInt32(recordVersion);
    MemoryWriteStream stream;
    // Whatever the effect wrote before a failure is kept.
    persist->Save(&stream, TRUE);
    int32_t length = stream.size();
    return archive.writeInt32(stateHeaderSize + length) && archive.writeInt32(recordVersion) &&
           archive.writeInt32(program) && archive.writeInt32(length) &&
           (length == 0 || archive.write(stream.data(), uint32_t(length)));
}

bool loadStateRecord(Archive& archive, const EffectStateAccess& effect, int32_t& programIndex) noexcept
{
    int32_t recordSize = 0;
    if (!archive.readInt32(&recordSize)) return false;
    if (recordSize == 0) return true;  // nothing else belongs to the record
    if (recordSize < shortRecordSize) return false;
    int32_t version = 0;
    if (!archive.readInt32(&version)) return false;  // its value is not examined
    // Saved without state: an effect that keeps state never writes this, so
    // for one that does it is another effect's record.
    if (recordSize == shortRecordSize) return !effect.persist;
    if (recordSize < stateHeaderSize) return false;
    int32_t program = 0;
    int32_t stateLength = 0;
    if (!archive.readInt32(&program) || !archive.readInt32(&stateLength)) return false;
    if (stateLength < 0 || int64_t(recordSize) != int64_t(stateHeaderSize) + stateLength) return false;

    // Everything is in hand before the effect hears of it.
    ComPtr<IStream> stream;
    {
        StateBytes bytes;
        if (!bytes.read(archive, uint32_t(stateLength))) return false;
        // State for an effect that keeps none is another effect's; its bytes
        // are read all the same, so that the archive stays in step.
        if (!effect.persist && stateLength > 0) return false;
        stream = bytes.stream();
    }
    if (!stream) return false;

    EffectSnapshot before;
    if (effect.persist && !before.take(effect, programIndex)) return false;
    // The program goes first: the state may refine it.
    programIndex = program;
    if (effect.programs) effect.programs->setProgram(program);
    if (!effect.persist || SUCCEEDED(effect.persist->Load(stream.get()))) return true;
    before.restore(effect, programIndex);
    return false;
}

KorvelInt HostedPlugin::serialize(Archive* archive) noexcept
{
    if (!archive) return 0;
    return answerOr<KorvelInt>(0, [&] {
        if (!archive->isLoading()) return storeStateRecord(*archive, persistStream.get(), programIndex) ? 1 : 0;
        EffectStateAccess access;
        access.persist = persistStream.get();
        access.programs = programList.get();
        access.params = mediaParams.get();
        access.paramInfo = mediaParamInfo.get();
        return loadStateRecord(*archive, access, programIndex) ? 1 : 0;
    });
}
