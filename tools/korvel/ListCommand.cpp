// korvel list: what both enumerators find, as a host sees it, and whether
// the module can host each effect.
#include "tools/korvel/Commands.h"
#include "tools/korvel/Console.h"
#include "tools/korvel/Json.h"
#include "tools/korvel/Session.h"

namespace {

// Main.cpp prints the part before the first blank line after a usage error, so that blank line has
// to stay below the usage.
const char help[] =
    "usage: korvel list [--json] [--verbose] [--no-check]\n"
    "\n"
    "Lists the installed DirectShow audio filters (DSP) and DMO audio effects\n"
    "(DMO): kind, name and class identifier of each. HOST says whether the module\n"
    "can host it (it tries to create each one).\n"
    "\n"
    "  --json       one JSON object: {\"effects\": [{\"kind\", \"name\", \"id\", \"hostable\"}]}\n"
    "               (hostable is null with --no-check)\n"
    "  --no-check   do not try to create each effect (HOST shows '-')\n"
    "  --verbose    also show discovery's progress lines (on stderr)\n";

// Walks the entries once for both forms: text rows are printed as each effect is tried, while the
// JSON is built alongside and written in one piece at the end.
int run(const std::vector<std::string>& args)
{
    bool verbose = false, check = true, json = false;
    Arguments a(args, "list");
    while (a.next()) {
        if (a.is("--verbose", "-v")) verbose = true;
        else if (a.is("--no-check")) check = false;
        else if (a.is("--json")) json = true;
        else if (a.isOption()) a.unknown();
        else throw UsageError("list takes no file or name ('" + a.current() + "')");
    }
    Session session;
    session.open(256, verbose);
    const std::vector<EffectEntry> entries = session.entries();

    Json out;
    out.beginObject().key("effects").beginArray();
    if (!json) print(Stream::out, "%-4s %-4s %-40s %s\n", "KIND", "HOST", "NAME", "IDENTIFIER");
    // Anything whose kind is not "DMO" is counted as a DirectShow filter.
    int dsp = 0, dmo = 0, hostable = 0;
    for (const EffectEntry& e : entries) {
        // Three states: -1 not tried, 0 cannot be hosted, 1 can be. They become null, false and
        // true in JSON, and "-", "no" and "yes" in the text.
        int canHost = -1;
        if (check) {
            // The result is a temporary that ends with this statement, so it is not kept while the
            // next effect is tried.
            canHost = session.create(e) ? 1 : 0;
            hostable += canHost;
        }
        (e.kind == "DMO" ? dmo : dsp)++;
        out.beginObject().key("kind").value(e.kind).key("name").value(e.name).key("id").value(e.id).key("hostable");
        if (canHost < 0) out.null();
        else out.value(canHost == 1);
        out.endObject();
        if (!json)
            print(Stream::out, "%-4s %-4s %-40s %s\n", e.kind.c_str(), canHost < 0 ? "-" : canHost ? "yes" : "no",
                  e.name.c_str(), e.id.c_str());
    }
    out.endArray().endObject();
    if (json) {
        write(Stream::out, out.text());
        return 0;
    }
    print(Stream::out, "\n%d DirectShow filter(s), %d DMO effect(s)", dsp, dmo);
    // Left out with --no-check, where the count stays 0 because nothing was tried.
    if (check) print(Stream::out, "; %d can be hosted", hostable);
    print(Stream::out, "\n");
    return 0;
}

}  // namespace

const Command listCommand = {"list", "list the installed effects of both kinds", help, run};
