// korvel devices: the output devices an OutputDevice lists.
#include "tools/korvel/Commands.h"
#include "tools/korvel/Console.h"
#include "tools/korvel/Json.h"
#include "tools/korvel/Session.h"

namespace {

const char help[] =
    "usage: korvel devices [--json]\n"
    "\n"
    "Lists the DirectSound and WDM output devices, by number and name.\n"
    "'korvel play --device N' (or --device NAME) plays on one of them.\n"
    "\n"
    "  --json   one JSON object: {\"devices\": [{\"index\", \"name\"}]}\n";

// The arguments are read to the end before the session opens, so a mistyped option is reported
// without that work.
int run(const std::vector<std::string>& args)
{
    bool json = false;
    Arguments a(args, "devices");
    while (a.next()) {
        if (a.is("--json")) json = true;
        else if (a.isOption()) a.unknown();
        else throw UsageError("devices takes no file or name ('" + a.current() + "')");
    }
    Session session;
    session.open(256);
    OwnedOutputDevice device = session.newOutputDevice();
    // Comes before count(), whose answer bounds the loop below.
    device->enumerate();
    const int count = device->count();
    // Built whether or not it is asked for, so one loop serves both outputs: table rows are
    // printed as they come, the JSON in one piece once its array and object are closed.
    Json out;
    out.beginObject().key("devices").beginArray();
    if (!json) print(Stream::out, "%-5s %s\n", "INDEX", "NAME");
    for (int i = 0; i < count; ++i) {
        const std::string name = textOf(device->deviceName(i));
        out.beginObject().key("index").value(i).key("name").value(name).endObject();
        if (!json) print(Stream::out, "%-5d %s\n", i, name.c_str());
    }
    out.endArray().endObject();
    // With no devices --json still writes an object with an empty array, and only the table form
    // gets the hint; both answer 0.
    if (json) write(Stream::out, out.text());
    else if (count == 0) print(Stream::out, "(no output devices: is a sound server running?)\n");
    return 0;
}

}  // namespace

const Command devicesCommand = {"devices", "list the output devices", help, run};
