// korvel: Korvel's own host. Each command is a small program of its own.
#include "tools/korvel/Commands.h"
#include "tools/korvel/Wav.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

struct Command {
    const char* name;
    const char* summary;
    int (*run)(const std::vector<std::string>& args);
};

const Command commands[] = {
    {"list", "list the installed effects of both kinds", runList},
    {"info", "an effect's parameters, programs and editor", runInfo},
    {"process", "run a WAV file through effects into another", runProcess},
    {"play", "play a WAV file on an output device", runPlay},
    {"devices", "list the output devices", runDevices},
    {"editor", "open an effect's editor in a window; save a picture of it", runEditor},
    {"generate", "write a test signal (a chord over drums, a sweep, ...)", runGenerate},
};

void usage(FILE* out)
{
    std::fprintf(out, "usage: korvel COMMAND [ARGS...]\n\ncommands:\n");
    for (const Command& c : commands) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
    std::fprintf(out, "\n'korvel COMMAND --help' tells more about one command.\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        usage(stdout);
        return 0;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& c : commands) {
        if (name != c.name) continue;
        // One clear line for anything that goes wrong, never a crash dialog.
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
        try {
            return c.run(args);
        } catch (const ToolError& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "korvel %s: %s\n", c.name, e.what());
        } catch (const std::bad_alloc&) {
            std::fflush(stdout);
            std::fprintf(stderr, "korvel %s: out of memory\n", c.name);
        } catch (const std::exception& e) {
            std::fflush(stdout);
            std::fprintf(stderr, "korvel %s: %s\n", c.name, e.what());
        }
        return 1;
    }
    std::fprintf(stderr, "korvel: unknown command '%s'\n\n", name.c_str());
    usage(stderr);
    return 2;
}
