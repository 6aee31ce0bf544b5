// korvel: Korvel's own host. Each command is a small program of its own.
#include "support/Text.h"
#include "tools/korvel/Commands.h"
#include "tools/korvel/Console.h"
#include "tools/korvel/Interrupt.h"

#include <windows.h>

#include <new>
#include <stdexcept>
#include <vector>

namespace {

const Command* const commands[] = {
    &listCommand, &infoCommand, &processCommand, &playCommand, &devicesCommand, &editorCommand, &generateCommand,
};

LARGE_INTEGER started;

void usage(Stream stream)
{
    print(stream, "usage: korvel COMMAND [ARGS...]\n       korvel --version\n\ncommands:\n");
    for (const Command* c : commands) print(stream, "  %-10s %s\n", c->name, c->summary);
    print(stream, "\n'korvel COMMAND --help' tells more about one command.\n"
                  "Exit codes: 0 done, 1 failed, 2 bad command line, 130 interrupted (Ctrl-C).\n");
}

std::string usageLines(const Command& c)
{
    const std::string help = c.help;
    return help.substr(0, help.find("\n\n") + 1);
}

// --help anywhere before "--" asks for the command's help.
bool asksForHelp(const std::vector<std::string>& args)
{
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

int run(const Command& c, const std::vector<std::string>& args)
{
    try {
        if (asksForHelp(args)) {
            write(Stream::out, c.help);
            return 0;
        }
        return c.run(args);
    } catch (const Interrupted&) {
        print(Stream::err, "korvel %s: interrupted\n", c.name);
        return 130;
    } catch (const UsageError& e) {
        print(Stream::err, "korvel %s: %s\n%s", c.name, e.what(), usageLines(c).c_str());
        return 2;
    } catch (const std::bad_alloc&) {
        print(Stream::err, "korvel %s: out of memory\n", c.name);
    } catch (const std::exception& e) {
        // A failure that Ctrl-C caused (a pipe closed under the tool, say)
        // is the interruption.
        if (interrupted()) {
            print(Stream::err, "korvel %s: interrupted\n", c.name);
            return 130;
        }
        print(Stream::err, "korvel %s: %s\n", c.name, e.what());
    }
    return 1;
}

}  // namespace

double secondsSinceStart()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart - started.QuadPart) / double(frequency.QuadPart);
}

// The wide entry point: arguments arrive as typed, in any script, whatever
// the ANSI code page; inside the tool they are UTF-8.
int wmain(int argc, wchar_t** argv)
{
    QueryPerformanceCounter(&started);
    watchForInterrupt();
    // One clear line for anything that goes wrong, never a crash dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8FromWide(argv[i]));
    if (args.empty()) {
        usage(Stream::err);
        return 2;
    }
    const std::string& name = args[0];
    if (name == "--help" || name == "-h" || name == "help") {
        usage(Stream::out);
        return 0;
    }
    if (name == "--version" || name == "-V") {
        print(Stream::out, "korvel %s\n", KORVEL_VERSION);
        return 0;
    }
    for (const Command* c : commands)
        if (name == c->name) return run(*c, std::vector<std::string>(args.begin() + 1, args.end()));
    print(Stream::err, "korvel: unknown command '%s'\n", name.c_str());
    usage(Stream::err);
    return 2;
}
