// korvel list: what both enumerators find, as a host sees it, and whether
// the module can host each effect.
#include "tools/korvel/Commands.h"
#include "tools/korvel/Session.h"

#include <cstdio>

int runList(const std::vector<std::string>& args)
{
    bool verbose = false, check = true;
    for (const std::string& a : args) {
        if (a == "--verbose" || a == "-v") {
            verbose = true;
        } else if (a == "--no-check") {
            check = false;
        } else if (a == "--help" || a == "-h") {
            std::printf("usage: korvel list [--verbose] [--no-check]\n\n"
                        "Lists the installed DirectShow audio filters (DSP) and DMO audio\n"
                        "effects (DMO): kind, name and class identifier of each. HOST says whether\n"
                        "the module can host it (it tries to create each one; --no-check skips that).\n"
                        "--verbose also shows discovery's progress lines.\n");
            return 0;
        } else {
            throw ToolError("unknown option '" + a + "'");
        }
    }
    Session session;
    session.open(256, verbose);
    const std::vector<EffectEntry> entries = session.entries();

    std::printf("%-4s %-4s %-40s %s\n", "KIND", "HOST", "NAME", "IDENTIFIER");
    int dsp = 0, dmo = 0, hostable = 0;
    for (const EffectEntry& e : entries) {
        const char* mark = "-";
        if (check) {
            PluginBase* plugin = session.create(e);
            mark = plugin ? "yes" : "no";
            if (plugin) {
                ++hostable;
                plugin->release();
            }
        }
        (e.kind == "DMO" ? dmo : dsp)++;
        std::printf("%-4s %-4s %-40s %s\n", e.kind.c_str(), mark, e.name.c_str(), e.id.c_str());
    }
    std::printf("\n%d DirectShow filter(s), %d DMO effect(s)", dsp, dmo);
    if (check) std::printf("; %d can be hosted", hostable);
    std::printf("\n");
    return 0;
}
