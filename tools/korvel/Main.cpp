// korvel: Korvel's own host. Each command is a small program of its own.
#include "tools/korvel/Commands.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Command {
    const char* name;
    const char* summary;
    int (*run)(const std::vector<std::string>& args);
};

const Command commands[] = {
    {"list", "list the installed effects of both kinds", runList},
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
    for (const Command& c : commands)
        if (name == c.name) return c.run(args);
    std::fprintf(stderr, "korvel: unknown command '%s'\n\n", name.c_str());
    usage(stderr);
    return 2;
}
