// korvel list: what both enumerators find, as a host sees it.
#include "tools/korvel/Commands.h"
#include "tools/korvel/Host.h"

#include <cstdio>

namespace {

void printKind(PluginEnumerator* e)
{
    for (int i = 0; i < e->count(); ++i)
        std::printf("%-4s %-40s %s\n", e->kindName(), e->entryName(i), e->entryId(i));
}

}  // namespace

int runList(const std::vector<std::string>& args)
{
    bool verbose = false;
    for (const std::string& a : args) {
        if (a == "--verbose" || a == "-v") {
            verbose = true;
        } else if (a == "--help" || a == "-h") {
            std::printf("usage: korvel list [--verbose]\n\n"
                        "Lists the installed DirectShow audio filters (DSP) and DMO audio\n"
                        "effects (DMO): kind, name and class identifier of each.\n"
                        "--verbose also shows discovery's progress lines.\n");
            return 0;
        } else {
            std::fprintf(stderr, "korvel list: unknown option '%s'\n", a.c_str());
            return 2;
        }
    }
    KorvelHost host;
    if (!host.load()) return 1;
    ConsoleLogSink sink(verbose);

    PluginEnumerator* filters = host.factory()->newFilterEnumerator();
    PluginEnumerator* dmos = host.factory()->newDmoEnumerator();
    if (!filters || !dmos) {
        std::fprintf(stderr, "korvel list: the module made no enumerator\n");
        if (filters) filters->release();
        if (dmos) dmos->release();
        return 1;
    }
    filters->setLogSink(&sink);
    filters->enumerate(44100, 256);
    dmos->enumerate(44100, 256);
    filters->setLogSink(nullptr);

    std::printf("%-4s %-40s %s\n", "KIND", "NAME", "IDENTIFIER");
    printKind(filters);
    printKind(dmos);
    std::printf("\n%d DirectShow filter(s), %d DMO effect(s)\n", filters->count(), dmos->count());
    filters->release();
    dmos->release();
    return 0;
}
