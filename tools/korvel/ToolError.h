// The three ways a command ends early, each with its own exit code.
#pragma once

#include <stdexcept>
#include <string>

// A failure at run time with a message meant for the user, as one line:
// exit code 1.
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command line the tool cannot run (an unknown option, a missing value, a
// file too many): exit code 2, and the command's usage line after the
// message.
class UsageError : public ToolError {
public:
    using ToolError::ToolError;
};

// Ctrl-C: exit code 130, as a shell reports a program ended by SIGINT.
class Interrupted : public std::exception {
public:
    const char* what() const noexcept override { return "interrupted"; }
};
