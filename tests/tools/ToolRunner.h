// Runs the host tool (korvel.exe, beside the test program) as a user does
// and keeps what it said, and a scratch folder for its files. Every text and
// path here is UTF-8, as in the tool.
#pragma once

#include <windows.h>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ToolResult {
    DWORD exitCode = 0;
    std::string out, err;
};

struct ToolRun {
    // A file the tool reads as its standard input (none: the test's own).
    std::string stdinFile;
    // Variables set for the tool, on top of the test's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // The tool's working folder (none: the test's own).
    std::string folder;
};

inline ToolRun withStdin(std::string file)
{
    ToolRun how;
    how.stdinFile = std::move(file);
    return how;
}
inline ToolRun inFolder(std::string folder)
{
    ToolRun how;
    how.folder = std::move(folder);
    return how;
}

// args are quoted one by one, as the C runtime splits them again.
ToolResult runTool(const std::vector<std::string>& args, const ToolRun& how = {});

// A new empty folder, removed with its files at the end of the test.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    std::string path(const std::string& name) const { return folder + "\\" + name; }
    const std::string& root() const { return folder; }

private:
    std::string folder;
};

bool fileExists(const std::string& path);
// Files the tool left in a folder: its temporary files must not stay.
std::vector<std::string> filesIn(const std::string& folder);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readBytes(const std::string& path);

// A WAV header and data, written by hand so that broken files can be made.
std::vector<uint8_t> wavBytes(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                              const std::vector<uint8_t>& data, int64_t claimedDataSize = -1);
// A little-endian 32-bit value into bytes at `at`; a chunk (with its pad
// byte) onto the end of a file's bytes.
void put32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
void appendChunk(std::vector<uint8_t>& bytes, const char* id, const std::vector<uint8_t>& body);
