// Runs the host tool (korvel.exe, beside the test program) as a user does
// and keeps what it said, and a scratch folder for its files.
#pragma once

#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

struct ToolResult {
    DWORD exitCode = 0;
    std::string out, err;
};

// args are quoted one by one.
ToolResult runTool(const std::vector<std::string>& args);

// A new empty folder, removed with its files at the end of the test.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    std::string path(const std::string& name) const { return folder + "\\" + name; }

private:
    std::string folder;
};

bool fileExists(const std::string& path);
// Files the tool left beside `path`: its temporary files must not stay.
std::vector<std::string> filesIn(const std::string& folder);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readBytes(const std::string& path);

// A WAV header and data, written by hand so that broken files can be made.
std::vector<uint8_t> wavBytes(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                              const std::vector<uint8_t>& data, int64_t claimedDataSize = -1);
