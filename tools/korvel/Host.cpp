/*
 * Loads the module and takes its factory object, printing on stderr which of the three steps
 * failed, and turns the module's log lines into UTF-8.
 */
#include "tools/korvel/Host.h"

#include "support/Text.h"
#include "tools/korvel/Console.h"

bool KorvelHost::load()
{
    module = LoadLibraryA("Korvel.dll");
    if (!module) {
        print(Stream::err, "korvel: cannot load Korvel.dll (error %lu)\n", GetLastError());
        return false;
    }
    auto get = reinterpret_cast<GetQelFactoryFunction>(reinterpret_cast<void*>(GetProcAddress(module, "GetQelFactory")));
    if (!get) {
        print(Stream::err, "korvel: Korvel.dll does not export GetQelFactory\n");
        return false;
    }
    factoryObject.reset(get());
    if (!factoryObject) {
        print(Stream::err, "korvel: GetQelFactory answered no factory\n");
        return false;
    }
    return true;
}

void ConsoleLogSink::logLine(const char* text)
{
    // Null counts as an empty line. The line is kept even when not verbose, so that a caller can
    // read it afterwards.
    lastLine = text ? utf8FromWide(wideFromNarrow(text)) : std::string();
    if (verbose) print(Stream::err, "%s\n", lastLine.c_str());
}
