// The tool's commands. Each is a small program of its own: it reads its
// arguments, does its work and answers the exit code (0); what goes wrong
// is thrown as a UsageError (exit code 2), a ToolError (1) or Interrupted
// (130), and said in one place, the tool's main function.
#pragma once

#include "tools/korvel/Arguments.h"
#include "tools/korvel/ToolError.h"

#include <string>
#include <vector>

struct Command {
    const char* name;
    const char* summary;
    // The usage line(s), a blank line, then what the command does and every
    // option; shown by --help, and its usage lines after a UsageError.
    const char* help;
    int (*run)(const std::vector<std::string>& args);
};

extern const Command listCommand, infoCommand, processCommand, playCommand, devicesCommand, editorCommand,
    generateCommand;

// Seconds since the tool started: what a summary's time counts.
double secondsSinceStart();
