/*
 * Starts korvel.exe as a child process with the given arguments, collects its exit code and what
 * it prints, and supplies the file helpers the tests build inputs and check outputs with. A run
 * sends stdout and stderr to temporary files, which are read back only once the child has ended. A
 * child that hangs has its threads listed by the debugger before it is killed, and the test is
 * marked failed. Paths and text are UTF-8 at the interface and become UTF-16 for each Windows
 * call.
 */
#include "tests/tools/ToolRunner.h"

#include "support/Text.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Every run of the tests ends in a few seconds, even on a busy machine with
// a cold prefix; one still going after this is hung. It is ended and the
// test told so, with what it printed, instead of the hang taking the whole
// test program's time.
constexpr DWORD hangMilliseconds = 120000;

// The tool is expected beside the test program: the program's own path is cut after its last
// separator, so C:\b\tests.exe gives C:\b\korvel.exe. The current folder plays no part.
std::wstring toolPath()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring s = self;
    return s.substr(0, s.find_last_of(L"\\/") + 1) + L"korvel.exe";
}

// Quoted so that the C runtime's splitting gives `arg` back exactly:
// backslashes double only where a quote follows them.
std::wstring quote(const std::wstring& arg)
{
    std::wstring q = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // A quote doubles the backslashes before it and adds one to escape itself: one backslash
        // and a quote become three backslashes and a quote. Before any other character the run
        // goes out as it came.
        q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        q += c;
    }
    q.append(2 * backslashes, L'\\');
    return q + L"\"";
}

// The child writes through an inherited copy of this handle, which shares its file position, so
// the position stands at the end of the output until it is moved back.
std::string readAll(HANDLE file)
{
    std::string text;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) text.append(buffer, got);
    return text;
}

// GetTempFileNameW creates the file to reserve its name, hence CREATE_ALWAYS to open it again. The
// handle is inheritable so that a child can write to it. The caller closes it, and the file goes
// with the last handle to it.
HANDLE temporaryFile()
{
    wchar_t folder[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"kvt", 0, name);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

// The test's environment with `extra` set on top, as a block for
// CreateProcessW.
std::wstring environmentWith(const std::vector<std::pair<std::string, std::string>>& extra)
{
    std::wstring block;
    wchar_t* current = GetEnvironmentStringsW();
    for (const wchar_t* p = current; *p; p += wcslen(p) + 1) {
        const std::wstring entry = p;
        bool replaced = false;
        // The comparison takes in the "=", so that setting PATH does not drop PATHEXT, and ignores
        // case, as Windows does for variable names.
        for (const auto& e : extra)
            if (_wcsnicmp(entry.c_str(), (wideFromUtf8(e.first) + L"=").c_str(), e.first.size() + 1) == 0) replaced = true;
        if (!replaced) block += entry + L'\0';
    }
    FreeEnvironmentStringsW(current);
    for (const auto& e : extra) block += wideFromUtf8(e.first) + L"=" + wideFromUtf8(e.second) + L'\0';
    // Each entry ends in a null, and one more null ends the block.
    return block + L'\0';
}

// What each thread of a hung child is doing, as the platform's debugger
// tells it (Wine's winedbg, which can attach to a running process): the
// lines of the child's own threads, or why there are none.
std::string backtraceOf(DWORD processId)
{
    HANDLE out = temporaryFile();
    std::wstring command = L"winedbg --command \"bt all\"";
    // CreateProcessW may write to its command line, so it gets a modifiable copy ending in a null.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION debugger = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &debugger)) {
        CloseHandle(out);
        return "(no debugger to ask: error " + std::to_string(GetLastError()) + ")";
    }
    if (WaitForSingleObject(debugger.hProcess, 60000) == WAIT_TIMEOUT) TerminateProcess(debugger.hProcess, 1);
    CloseHandle(debugger.hThread);
    CloseHandle(debugger.hProcess);
    const std::string all = readAll(out);
    CloseHandle(out);
    // "Backtracing for thread 0034 in process 0030 (...)" opens each thread's lines.
    char mark[64];
    // Process 48 is looked for as " in process 0030 ", in hex as the debugger prints it; the
    // spaces keep it from matching part of a longer number.
    snprintf(mark, sizeof mark, " in process %04lx ", static_cast<unsigned long>(processId));
    std::string mine;
    bool keep = false;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        const std::string text = all.substr(at, end - at + 1);
        // A heading decides for all lines up to the next one; whatever comes before the first
        // heading is dropped.
        if (text.compare(0, 16, "Backtracing for ") == 0) keep = text.find(mark) != std::string::npos;
        if (keep) mine += text;
        at = end + 1;
    }
    return mine.empty() ? "(the debugger showed none of its threads)" : mine;
}

}  // namespace

// Blocks until the child ends or is ended. A failed start does not fail the test by itself: it
// comes back as exit code 0xDEAD with the reason in err.
ToolResult runTool(const std::vector<std::string>& args, const ToolRun& how)
{
    std::wstring command = quote(toolPath());
    for (const std::string& a : args) command += L" " + quote(wideFromUtf8(a));
    HANDLE out = temporaryFile(), err = temporaryFile();
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!how.stdinFile.empty()) {
        // Without an inheritable handle the child could not read the file as its stdin.
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        in = CreateFileW(wideFromUtf8(how.stdinFile).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    ToolResult result;
    std::wstring environment = environmentWith(how.environment);
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    const std::wstring folder = wideFromUtf8(how.folder);
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, &environment[0],
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        const DWORD error = GetLastError();
        result.exitCode = 0xDEAD;
        // Whatever the child's loader said before the start failed is in the
        // file given as its stderr.
        result.err = "could not start korvel.exe (error " + std::to_string(error) + "): " + readAll(err);
    } else {
        const bool hung = WaitForSingleObject(process.hProcess, hangMilliseconds) == WAIT_TIMEOUT;
        std::string threads;
        if (hung) {
            // The backtrace must come before the kill, while the threads still exist.
            threads = backtraceOf(process.dwProcessId);
            TerminateProcess(process.hProcess, STILL_ACTIVE);
            // TerminateProcess returns before the process is gone; the wait lets it finish before
            // its exit code and output are read.
            WaitForSingleObject(process.hProcess, 10000);
        }
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        result.out = readAll(out);
        result.err = readAll(err);
        if (hung) {
            // Set again because the child may have ended by itself during the backtrace, and its
            // exit code of 0 would then look like a good run.
            result.exitCode = STILL_ACTIVE;
            ADD_FAILURE() << "korvel.exe was still running after " << hangMilliseconds / 1000
                          << " s and was ended: " << utf8FromWide(command) << "\nits stdout:\n"
                          << result.out.substr(0, 2000) << "\nits stderr:\n" << result.err.substr(0, 2000)
                          << "\nits threads:\n" << threads;
        }
    }
    // Only a handle opened here is closed; the test program's own stdin stays open for later runs.
    if (!how.stdinFile.empty()) CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    return result;
}

ScratchFolder::ScratchFolder()
{
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static int serial = 0;
    // The process id keeps test programs running side by side apart, the serial number the folders
    // within one of them.
    folder = utf8FromWide(base) + "korvel-tool-test-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(++serial);
    CreateDirectoryW(wideFromUtf8(folder).c_str(), nullptr);
}

// Only files directly in the folder are deleted, and RemoveDirectoryW removes only an empty
// folder, so a subfolder or a file still held open leaves it in place.
ScratchFolder::~ScratchFolder()
{
    for (const std::string& name : filesIn(folder)) DeleteFileW(wideFromUtf8(path(name)).c_str());
    RemoveDirectoryW(wideFromUtf8(folder).c_str());
}

// True for a folder as well as a file.
bool fileExists(const std::string& path)
{
    return GetFileAttributesW(wideFromUtf8(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Gives bare names, subfolders included, in the order the system finds them; a folder that cannot
// be searched gives an empty list.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wideFromUtf8(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string n = utf8FromWide(found.cFileName);
        if (n != "." && n != "..") names.push_back(n);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    HANDLE f = CreateFileW(wideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    DWORD put = 0;
    if (!bytes.empty()) WriteFile(f, bytes.data(), DWORD(bytes.size()), &put, nullptr);
    CloseHandle(f);
}

// A file that cannot be opened gives the same empty result as an empty file.
std::vector<uint8_t> readBytes(const std::string& path)
{
    HANDLE f = CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    std::vector<uint8_t> bytes;
    if (f == INVALID_HANDLE_VALUE) return bytes;
    uint8_t buffer[65536];
    DWORD got = 0;
    while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got) bytes.insert(bytes.end(), buffer, buffer + got);
    CloseHandle(f);
    return bytes;
}

// Builds a WAV with a 44-byte header. A claimedDataSize of 0 or more goes into the data chunk's
// size field in place of the true size, while the RIFF size still follows the real data; a
// negative one means the true size.
std::vector<uint8_t> wavBytes(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                              const std::vector<uint8_t>& data, int64_t claimedDataSize)
{
    std::vector<uint8_t> out;
    auto p16 = [&](uint32_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    auto p32 = [&](uint32_t v) { p16(v & 0xFFFF); p16(v >> 16); };
    auto tagText = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    const uint16_t align = uint16_t(channels * bits / 8);
    tagText("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data chunk's heading make 36.
    p32(uint32_t(36 + data.size()));
    tagText("WAVE");
    tagText("fmt ");
    p32(16);
    p16(tag);
    p16(channels);
    p32(rate);
    p32(rate * align);
    p16(align);
    p16(bits);
    tagText("data");
    p32(uint32_t(claimedDataSize >= 0 ? claimedDataSize : int64_t(data.size())));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Overwrites four bytes that must already be there, lowest first: 300 becomes 0x2C, 1, 0, 0.
void put32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

void appendChunk(std::vector<uint8_t>& bytes, const char* id, const std::vector<uint8_t>& body)
{
    bytes.insert(bytes.end(), id, id + 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(body.size() >> (8 * i)));
    bytes.insert(bytes.end(), body.begin(), body.end());
    // RIFF chunks start at even offsets, and the pad byte is not counted in the size: a body of 15
    // bytes says 15 and takes up 16.
    if (body.size() & 1) bytes.push_back(0);
}
