// RegistryWalker: visits a whole registry subtree depth first and reports
// every value and every subkey to two callbacks that a specialisation
// supplies. It knows nothing about what the keys mean: it builds key paths,
// sizes its buffers from each key's own maxima, and stops everything as soon
// as a callback answers 0. Runs on the caller's thread; takes no lock.
#pragma once

#include "support/Text.h"
#include "support/UniqueHandle.h"

#include <windows.h>
#include <cstdint>

// The holder of one value while onValue looks at it. Made once per visited
// key, sized for that key's largest value; its data buffer lives on a
// private heap that goes with the holder. Valid only during onValue.
class RegistryValue {
public:
    // A holder whose buffer takes capacity bytes. Throws std::bad_alloc when
    // the heap or the buffer cannot be made.
    explicit RegistryValue(DWORD capacity);
    RegistryValue(const RegistryValue&) = delete;
    RegistryValue& operator=(const RegistryValue&) = delete;

    // REG_SZ, REG_DWORD and so on.
    DWORD kind() const noexcept { return valueKind; }
    // For the string kinds (REG_SZ, REG_EXPAND_SZ, REG_LINK, REG_MULTI_SZ):
    // answers 1 and gives the data up to its first zero byte or to the end
    // of the data, whichever comes first; no expansion, no splitting. Answers
    // 0 for any other kind and leaves out unchanged.
    int32_t text(CString& out) const;
    // For a REG_DWORD of four bytes: answers 1 and gives its value.
    int32_t dword(DWORD& out) const noexcept;

    const BYTE* data() const noexcept { return buffer; }
    DWORD size() const noexcept { return dataSize; }

private:
    friend class RegistryWalker;

    UniqueHeap heap;
    BYTE* buffer = nullptr;
    DWORD capacity = 0;
    DWORD dataSize = 0;
    DWORD valueKind = REG_NONE;
};

class RegistryWalker {
public:
    // What walk reports; the walker descends into every subkey whatever the
    // flags say.
    enum WalkFlags : uint32_t {
        WalkValues = 1,  // each value of each visited key, to onValue
        WalkKeys = 2,    // each subkey of each visited key, to onKey
    };

    // root is where walks start; it is not owned.
    explicit RegistryWalker(HKEY root) noexcept : root(root) {}
    virtual ~RegistryWalker() = default;

    // One value of the key at path (depth: that key's depth); valueName is
    // empty for the key's default value. Nonzero to go on, 0 to stop the
    // whole walk.
    virtual int32_t onValue(const char* path, const char* valueName, const RegistryValue& value,
                            int32_t depth) = 0;
    // One subkey, by its own name; depth is that of the key containing it.
    // Nonzero to go on, 0 to stop the whole walk.
    virtual int32_t onKey(const char* name, int32_t depth) = 0;

    // Walks subKey (a path below root; depth 0). Answers 1 when the whole
    // subtree was walked, 0 when it could not be opened or the walk stopped.
    int32_t walk(const char* subKey, uint32_t flags);
    // Walks the open key at path and closes it, on every way out. When
    // memory runs out (std::bad_alloc) or a callback throws, the exception
    // goes to the caller with every key of the walk closed.
    int32_t walkKey(const char* path, HKEY key, uint32_t flags, int32_t depth);

protected:
    HKEY root;
};
