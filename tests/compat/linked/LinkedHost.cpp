// A host built with Microsoft's ABI from the shipped header, linked with the
// import library for Microsoft's linker (Korvel.lib) instead of loading the
// DLL by name: the import resolves to the one export, and the factory it
// answers lists the sample effects and goes away through its slots.
#include <korvel/Korvel.h>

extern "C" {
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size, unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
}

// No C runtime: the module's destructor slot frees what the module made.
void operator delete(void*, decltype(sizeof 0)) {}
void operator delete(void*) {}

namespace {

void say(const char* text)
{
    unsigned long length = 0, written = 0;
    while (text[length]) ++length;
    WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), text, length, &written, nullptr);
}

bool sameText(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

}  // namespace

extern "C" void mainCRTStartup()
{
    ComponentFactory* factory = GetQelFactory();
    if (!factory) {
        say("linked host: GetQelFactory answered no factory\n");
        ExitProcess(1);
    }
    PluginEnumerator* dmos = factory->newDmoEnumerator();
    bool ok = dmos && sameText(dmos->kindName(), "DMO") && dmos->enumerate(44100, 256) == 1;
    int samples = 0;
    for (KorvelInt i = 0; ok && i < dmos->count(); ++i)
        if (sameText(dmos->entryName(i), "Korvel Sample Echo") || sameText(dmos->entryName(i), "Korvel Sample Gain/Tone"))
            ++samples;
    ok = ok && samples == 2;
    delete dmos;  // through the destructor slot, as Microsoft's compiler does
    delete factory;
    say(ok ? "linked host: the import library's GetQelFactory lists both sample effects\n"
           : "linked host: FAILED: the sample effects are not listed\n");
    ExitProcess(ok ? 0 : 1);
}
