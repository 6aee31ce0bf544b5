#pragma once

#include <string>
#include <vector>

// Each answers the process's exit code; a ToolError (Wav.h) thrown out of a
// command is one message for the user and exit code 1.
int runList(const std::vector<std::string>& args);
int runInfo(const std::vector<std::string>& args);
int runProcess(const std::vector<std::string>& args);
int runPlay(const std::vector<std::string>& args);
int runDevices(const std::vector<std::string>& args);
int runEditor(const std::vector<std::string>& args);
int runGenerate(const std::vector<std::string>& args);
