// Files as the tool names them: UTF-8 paths opened through the wide file
// API (any character, whatever the ANSI code page), "-" for the standard
// streams where a command takes it, and writing through a temporary file
// that is renamed into place.
#pragma once

#include "tools/korvel/Interrupt.h"

#include <windows.h>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

std::wstring widePath(const std::string& path);
// The last Win32 error as a short sentence ("The system cannot find the
// file specified").
std::string lastErrorText();

// An open file or standard stream; closes what it opened.
class FileHandle {
public:
    FileHandle() = default;
    FileHandle(HANDLE handle, bool owned) : handle(handle), owned(owned) {}
    ~FileHandle() { reset(); }
    FileHandle(FileHandle&& other) noexcept : handle(other.handle), owned(other.owned) { other.handle = INVALID_HANDLE_VALUE; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE get() const { return handle; }
    explicit operator bool() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    void reset();

private:
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool owned = false;
};

// Throws ToolError naming the file and why it cannot be opened.
FileHandle openForReading(const std::string& path);
// True when both names lead to one file (any spelling, links included);
// false when either does not exist.
bool sameFile(const std::string& a, const std::string& b);

// A file written as a whole or not at all: the bytes go into a temporary
// file beside `path`, opened at once (so that a folder the tool cannot
// write into is found before any work), and only commit() renames it into
// place. Without commit() the temporary file is removed, on Ctrl-C too.
class AtomicFile {
public:
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    HANDLE get() const { return file.get(); }
    const std::string& path() const { return target; }
    void commit();

private:
    std::string target;
    std::wstring temporary;
    RemovedOnInterrupt removal;
    FileHandle file;
    bool committed = false;
};

// Writes buffers to a file or a pipe on a thread of its own, so that the disk
// (or the program at the pipe's other end) takes one block while the next is
// made. One buffer is in flight at a time; the caller fills the other.
class BackgroundWriter {
public:
    // `name` names the file (or stream) in messages.
    BackgroundWriter(HANDLE handle, std::string name);
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Hands the bytes over and gives back an empty buffer to fill (the one
    // written before), waiting while that is still being written. Throws
    // ToolError for a write that failed.
    void submit(std::vector<uint8_t>& bytes);
    // Waits until all that was handed over is written; throws ToolError.
    void drain();

private:
    void run();
    void throwIfFailed();

    HANDLE handle;
    std::string name;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint8_t> inFlight;  // guarded by lock
    bool busy = false, stopping = false;
    DWORD error = 0;
    std::thread thread;
};

// Throws ToolError unless a file can be written at `path` (its folder is
// there and writable); writes nothing that stays.
void checkWritable(const std::string& path);

void writeFileAtomically(const std::string& path, const void* data, size_t size);
std::vector<uint8_t> readWholeFile(const std::string& path);
