// Ctrl-C. A console sends CTRL_C_EVENT; under Wine a SIGINT from the Linux
// side (the terminal's Ctrl-C, or kill -INT) arrives the same way, on a
// thread of its own. The work notices it between blocks, removes what it
// was writing and ends with exit code 130.
#pragma once

#include <string>

// Installs the handler; first thing the tool does.
void watchForInterrupt();
bool interrupted();
// Throws Interrupted (ToolError.h) once Ctrl-C was pressed.
void throwIfInterrupted();

// A file being written that must not outlive an interrupted run. The work
// removes it itself as it unwinds; should it not get there within a few
// seconds (blocked on a pipe that never ends, say), the handler removes the
// file and ends the process with exit code 130.
class RemovedOnInterrupt {
public:
    explicit RemovedOnInterrupt(std::wstring path);
    ~RemovedOnInterrupt();
    RemovedOnInterrupt(const RemovedOnInterrupt&) = delete;
    RemovedOnInterrupt& operator=(const RemovedOnInterrupt&) = delete;

private:
    std::wstring path;
};
