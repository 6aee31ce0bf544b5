#include "tests/tools/ToolRunner.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

std::string toolPath()
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string s = self;
    return s.substr(0, s.find_last_of("\\/") + 1) + "korvel.exe";
}

std::string quote(const std::string& arg)
{
    std::string q = "\"";
    for (char c : arg) {
        if (c == '"') q += '\\';
        q += c;
    }
    return q + "\"";
}

std::string readAll(HANDLE file)
{
    std::string text;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) text.append(buffer, got);
    return text;
}

HANDLE temporaryFile()
{
    char folder[MAX_PATH], name[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, "kvt", 0, name);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

}  // namespace

ToolResult runTool(const std::vector<std::string>& args)
{
    std::string command = quote(toolPath());
    for (const std::string& a : args) command += " " + quote(a);
    HANDLE out = temporaryFile(), err = temporaryFile();
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    ToolResult result;
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        result.exitCode = 0xDEAD;
        result.err = "could not start " + command;
    } else {
        WaitForSingleObject(process.hProcess, 120000);
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        result.out = readAll(out);
        result.err = readAll(err);
    }
    CloseHandle(out);
    CloseHandle(err);
    return result;
}

ScratchFolder::ScratchFolder()
{
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    static int serial = 0;
    folder = std::string(base) + "korvel-tool-test-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(++serial);
    CreateDirectoryA(folder.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder()
{
    for (const std::string& name : filesIn(folder)) DeleteFileA(path(name).c_str());
    RemoveDirectoryA(folder.c_str());
}

bool fileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::string n = found.cFileName;
        if (n != "." && n != "..") names.push_back(n);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> wavBytes(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                              const std::vector<uint8_t>& data, int64_t claimedDataSize)
{
    std::vector<uint8_t> out;
    auto p16 = [&](uint32_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    auto p32 = [&](uint32_t v) { p16(v & 0xFFFF); p16(v >> 16); };
    auto tagText = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    const uint16_t align = uint16_t(channels * bits / 8);
    tagText("RIFF");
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
