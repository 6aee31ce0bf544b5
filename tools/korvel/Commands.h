#pragma once

#include <string>
#include <vector>

// Each answers the process's exit code.
int runList(const std::vector<std::string>& args);
