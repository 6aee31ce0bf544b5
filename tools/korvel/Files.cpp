/*
 * Opens, compares, reads and writes files given by UTF-8 paths, and throws failures as a
 * ToolError, mostly with the system's text. Output goes into a temporary file beside the target
 * and takes its name only on commit(), so work that fails earlier leaves an existing target as it
 * was. Long output can go to a background thread: submit() swaps buffers under a lock, run()
 * writes them, and an error waits until the next submit() or drain() throws it.
 */
#include "tools/korvel/Files.h"

#include "support/Text.h"
#include "tools/korvel/ToolError.h"

#include <algorithm>

std::wstring widePath(const std::string& path) { return wideFromUtf8(path); }

std::string lastErrorText()
{
    // Read before anything else, since later calls may replace the thread's error code.
    const DWORD error = GetLastError();
    wchar_t text[256] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 256, nullptr);
    std::string s = utf8FromWide(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    // The buffer starts zeroed, so a code without a message leaves an empty string and is reported
    // by number.
    return s.empty() ? "error " + std::to_string(error) : s;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    // Without this test a self-move would close the very handle it is to keep.
    if (this != &other) {
        reset();
        handle = other.handle;
        owned = other.owned;
        other.handle = INVALID_HANDLE_VALUE;
    }
    return *this;
}

void FileHandle::reset()
{
    // A handle that is not owned is forgotten but left open. A second call finds an invalid handle
    // and does nothing.
    if (owned && handle != INVALID_HANDLE_VALUE && handle) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

FileHandle openForReading(const std::string& path)
{
    const std::wstring name = widePath(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw ToolError(path + ": is a folder, not a file");
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw ToolError(path + ": cannot open: " + lastErrorText());
    return FileHandle(h, true);
}

// Compares volume and file index, not names, so another spelling or a hard link counts as the same
// file. A path that cannot be opened, such as an output not yet there, matches nothing.
bool sameFile(const std::string& a, const std::string& b)
{
    auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        HANDLE h = CreateFileW(widePath(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        const BOOL ok = GetFileInformationByHandle(h, &info);
        CloseHandle(h);
        return ok != 0;
    };
    BY_HANDLE_FILE_INFORMATION x = {}, y = {};
    if (!identity(a, x) || !identity(b, y)) return false;
    return x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
}

namespace {

void refuseFolder(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw ToolError(path + ": is a folder; give a file name");
}

std::wstring temporaryNameFor(const std::string& path)
{
    // The same folder keeps the rename on one volume, and the process id keeps two runs apart:
    // "out.wav.partial-1234". Within one process the same path gives the same name.
    return widePath(path) + L".partial-" + std::to_wstring(GetCurrentProcessId());
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path)
    : target(path), temporary(temporaryNameFor(path)), removal(temporary)
{
    refuseFolder(path);
    // Shared for deleting: should the work not get to its own clean-up
    // after Ctrl-C, the interrupt handler removes the file while it is open.
    HANDLE h = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw ToolError(path + ": cannot write there: " + lastErrorText());
    file = FileHandle(h, true);
}

AtomicFile::~AtomicFile()
{
    if (committed) return;
    file.reset();
    DeleteFileW(temporary.c_str());
}

void AtomicFile::commit()
{
    file.reset();
    if (!MoveFileExW(temporary.c_str(), widePath(target).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // Taken before DeleteFileW can replace the error.
        const std::string why = lastErrorText();
        DeleteFileW(temporary.c_str());
        // Set on failure too: the temporary file is dealt with, and the destructor has nothing
        // left to do.
        committed = true;
        throw ToolError(target + ": cannot write: " + why);
    }
    committed = true;
}

BackgroundWriter::BackgroundWriter(HANDLE h, std::string n) : handle(h), name(std::move(n)), thread([this] { run(); }) {}

// A block already submitted is still written before the thread ends, but its error is thrown
// nowhere; call drain() first to hear of it.
BackgroundWriter::~BackgroundWriter()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
    }
    changed.notify_all();
    thread.join();
}

void BackgroundWriter::run()
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        changed.wait(hold, [this] { return busy || stopping; });
        if (!busy) return;
        // Written without the lock: the caller fills its other buffer meanwhile.
        hold.unlock();
        const uint8_t* p = inFlight.data();
        size_t left = inFlight.size();
        DWORD failed = 0;
        while (left > 0) {
            DWORD done = 0;
            // Pieces of at most 16 MB keep the size within a DWORD: 40 MB go as 16, 16 and 8.
            if (!WriteFile(handle, p, DWORD(std::min<size_t>(left, 1u << 24)), &done, nullptr) || done == 0) {
                failed = GetLastError();
                // A write that moves nothing may leave no error code, and 0 would pass for
                // success.
                if (failed == 0) failed = ERROR_WRITE_FAULT;
                break;
            }
            p += done;
            left -= done;
        }
        hold.lock();
        inFlight.clear();
        busy = false;
        // The first error is kept, and each later submit() or drain() throws it again.
        if (failed && !error) error = failed;
        changed.notify_all();
        if (stopping) return;
    }
}

void BackgroundWriter::throwIfFailed()
{
    if (!error) return;
    if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED)
        throw ToolError(name + ": the program reading it closed the pipe");
    // The last error belongs to a thread and the write failed on the writer's, so it is set here
    // for lastErrorText() to read.
    SetLastError(error);
    throw ToolError(name + ": cannot write: " + lastErrorText());
}

// Waits while the previous block is being written, so at most one is in flight. The caller gets
// the writer's old buffer back, emptied, to fill again; if this throws, bytes is unchanged.
void BackgroundWriter::submit(std::vector<uint8_t>& bytes)
{
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return !busy; });
    throwIfFailed();
    inFlight.swap(bytes);
    bytes.clear();
    busy = true;
    changed.notify_all();
}

void BackgroundWriter::drain()
{
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [this] { return !busy; });
    throwIfFailed();
}

// Creates a file beside the target that is deleted on closing, so the target is not touched. It
// has the name an AtomicFile for this path uses, and CREATE_NEW fails if that exists: call this
// before opening one.
void checkWritable(const std::string& path)
{
    refuseFolder(path);
    const std::wstring probe = temporaryNameFor(path);
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw ToolError(path + ": cannot write there: " + lastErrorText());
    CloseHandle(h);
}

void writeFileAtomically(const std::string& path, const void* data, size_t size)
{
    AtomicFile file(path);
    const auto* p = static_cast<const uint8_t*>(data);
    // A size of 0 skips the loop and gives an empty file. A throw inside it leaves the partial
    // file to the destructor.
    while (size > 0) {
        DWORD put = 0;
        const DWORD n = DWORD(size > (1u << 24) ? (1u << 24) : size);
        if (!WriteFile(file.get(), p, n, &put, nullptr) || put == 0)
            throw ToolError(path + ": cannot write: " + lastErrorText());
        p += put;
        size -= put;
    }
    file.commit();
}

std::vector<uint8_t> readWholeFile(const std::string& path)
{
    FileHandle file = openForReading(path);
    LARGE_INTEGER size = {};
    // Whole files are state records and the like: small by nature.
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > (64 << 20))
        throw ToolError(path + ": cannot read its size, or larger than 64 MB");
    std::vector<uint8_t> data(size_t(size.QuadPart));
    DWORD got = 0;
    // An empty file needs no read. The size limit above keeps the DWORD cast exact.
    const BOOL ok = data.empty() || ReadFile(file.get(), data.data(), DWORD(data.size()), &got, nullptr);
    if (!ok || got != data.size()) throw ToolError(path + ": cannot read: " + lastErrorText());
    return data;
}
