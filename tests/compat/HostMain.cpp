// The compatibility host's entry point and its factory and enumerator
// checks. It loads Korvel.dll by name and calls every slot as a host built
// by Microsoft's compiler does; a slot shifted by one calls the wrong
// operation and fails a check (or crashes, which also fails the test).
#include "Host.h"

extern "C" {
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size, unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
__declspec(dllimport) void __stdcall Sleep(unsigned long ms);
__declspec(dllimport) unsigned long __stdcall GetTickCount();

int _fltused = 0;

void* memset(void* p, int v, size_t n)
{
    unsigned char* b = static_cast<unsigned char*>(p);
    while (n--) *b++ = static_cast<unsigned char>(v);
    return p;
}

void* memcpy(void* d, const void* s, size_t n)
{
    unsigned char* a = static_cast<unsigned char*>(d);
    const unsigned char* b = static_cast<const unsigned char*>(s);
    while (n--) *a++ = *b++;
    return d;
}
}

// The host never frees memory of its own: the module's destructor slot
// frees what the module allocated.
void operator delete(void*, size_t) {}
void operator delete(void*) {}

void checkPlugins(ComponentFactory* factory);
void checkOutput(ComponentFactory* factory);
void checkReloading();
void checkExtension(ComponentFactory* factory);

namespace {

int checks = 0;
int failures = 0;

class HostLogSink : public LogSink {
public:
    void logLine(const char* text) override
    {
        if (lines < 8) seen[lines] = text;
        ++lines;
    }
    const char* seen[8] = {};
    int lines = 0;
};

void checkEnumerator(ComponentFactory* factory, bool filters)
{
    PluginEnumerator* e = filters ? factory->newFilterEnumerator() : factory->newDmoEnumerator();
    EXPECT_THAT(e != nullptr);
    if (!e) return;
    const char* kind = filters ? "DSP" : "DMO";
    EXPECT_THAT(sameText(e->kindName(), kind));
    EXPECT_THAT(e->count() == 0);
    EXPECT_THAT(e->createPlugin(0) == nullptr);
    EXPECT_THAT(e->createPluginById("{00000000-0000-0000-0000-000000000000}") == nullptr);
    EXPECT_THAT(e->reservedQueryA(7) == 0);
    EXPECT_THAT(e->reservedQueryB(-7) == 0);
    e->reservedCommandA(1);
    e->reservedCommandB();
    EXPECT_THAT(e->reservedStatus() == 0);
    EXPECT_THAT(sameText(e->reservedTextA(3), ""));
    EXPECT_THAT(sameText(e->reservedTextB(3), ""));
    EXPECT_THAT(sameText(e->entryName(0), ""));
    EXPECT_THAT(sameText(e->entryId(0), ""));
    e->reservedCommandC(2);
    e->reservedCommandD(2);

    HostLogSink sink;
    e->setLogSink(&sink);
    EXPECT_THAT(e->enumerate(44100, 256) == 1);
    e->setLogSink(nullptr);
    EXPECT_THAT(sink.lines == 2);
    EXPECT_THAT(sameText(sink.seen[0], filters ? "[DSHOW] Start DShow Plugin Search" : "[DSHOW] Start DMO Plugin Search"));
    EXPECT_THAT(sameText(sink.seen[1], filters ? "[DSHOW] End DShow Plugin Search" : "[DSHOW] End DMO Plugin Search"));
    EXPECT_THAT(sameText(e->kindName(), kind));
    const int32 n = e->count();
    EXPECT_THAT(n >= 0);
    for (int32 i = 0; i < n; ++i) {
        EXPECT_THAT(e->entryName(i) != nullptr);
        EXPECT_THAT(e->entryId(i)[0] == '{');
    }
    EXPECT_THAT(sameText(e->entryName(n), ""));

    // One enumerator goes the way a Microsoft-built host deletes objects,
    // the other through its release slot.
    if (filters)
        delete e;
    else
        e->release();
}

}  // namespace

void say(const char* text)
{
    unsigned long length = 0;
    while (text[length]) ++length;
    unsigned long written = 0;
    WriteFile(GetStdHandle(static_cast<unsigned long>(-11)), text, length, &written, nullptr);
}

void sayNumber(long value)
{
    char digits[16];
    int i = 15;
    digits[i] = 0;
    bool negative = value < 0;
    unsigned long v = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    if (negative) digits[--i] = '-';
    say(digits + i);
}

bool sameText(const char* a, const char* b)
{
    if (!a || !b) return a == b;
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

bool waitForCount(const volatile long& counter, long atLeast)
{
    unsigned long start = GetTickCount();
    while (counter < atLeast) {
        if (GetTickCount() - start > 10000) return false;
        Sleep(5);
    }
    return true;
}

void expect(bool ok, const char* what)
{
    ++checks;
    if (ok) return;
    ++failures;
    say("compat host: FAILED: ");
    say(what);
    say("\n");
}

extern "C" void mainCRTStartup()
{
    void* module = LoadLibraryA("Korvel.dll");
    EXPECT_THAT(module != nullptr);
    if (!module) ExitProcess(1);
    typedef ComponentFactory* (__cdecl * GetFactory)();
    GetFactory get = reinterpret_cast<GetFactory>(GetProcAddress(module, "GetQelFactory"));
    EXPECT_THAT(get != nullptr);
    if (!get) ExitProcess(1);

    ComponentFactory* first = get();
    ComponentFactory* second = get();
    EXPECT_THAT(first != nullptr && second != nullptr && first != second);
    checkEnumerator(first, false);
    checkEnumerator(first, true);

    // Objects outlive their factory.
    PluginEnumerator* kept = second->newDmoEnumerator();
    delete second;
    EXPECT_THAT(kept != nullptr && sameText(kept->kindName(), "DMO"));
    if (kept) kept->release();

    // The output device is checked slot by slot in checkOutput; here only
    // that the factory's third creator answers and its object goes away.
    OutputDevice* device = first->newOutputDevice();
    if (device) device->release();

    checkPlugins(first);
    checkExtension(first);
    checkOutput(first);
    first->release();
    // Everything released: the module goes with the last reference.
    FreeLibrary(module);
    checkReloading();

    say("compat host: ");
    sayNumber(checks);
    say(" checks, ");
    sayNumber(failures);
    say(" failed\n");
    ExitProcess(failures ? 1 : 0);
}
