// korvel devices: the output devices an OutputDevice lists.
#include "tools/korvel/Commands.h"
#include "tools/korvel/Session.h"

#include <cstdio>

int runDevices(const std::vector<std::string>& args)
{
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::printf("usage: korvel devices\n\n"
                        "Lists the DirectSound and WDM output devices, by index and name.\n"
                        "'korvel play --device NAME' plays on one of them.\n");
            return 0;
        }
        throw ToolError("unknown argument '" + a + "'");
    }
    Session session;
    session.open(256);
    OutputDevice* device = session.newOutputDevice();
    if (!device) throw ToolError("the module made no output device");
    device->enumerate();
    const int count = device->count();
    std::printf("%-5s %s\n", "INDEX", "NAME");
    for (int i = 0; i < count; ++i) std::printf("%-5d %s\n", i, textOf(device->deviceName(i)).c_str());
    if (count == 0) std::printf("(no output devices: is a sound server running?)\n");
    device->release();
    return 0;
}
