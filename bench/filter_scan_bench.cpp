// The filter scan against the platform's own filter query, over the same
// registrations: 1,000 and then 10,000 filters with an audio input and an
// audio output pin, registered through the legacy filter mapper as installed
// filters are. Prints time per registered filter and the ratio. Makes its
// registrations itself and removes them at the end: run it in a scratch
// prefix.
#include "bench/BenchHarness.h"
#include "discovery/FilterScan.h"
#include "discovery/PluginCatalogue.h"
#include "support/ComPtr.h"

#include <windows.h>
#include <strmif.h>
#include <uuids.h>

#include <cstdio>
#include <string>

namespace {

// Data1 is the filter's number; the rest is this benchmark's own.
CLSID benchFilter(unsigned index)
{
    CLSID id = {0, 0x5D1B, 0x4C3E, {0x9A, 0x61, 0x2F, 0x7B, 0x1E, 0x0C, 0xB8, 0x43}};
    id.Data1 = 0xB3C40000u + index;
    return id;
}

std::wstring text(const CLSID& id)
{
    wchar_t out[40];
    StringFromGUID2(id, out, 40);
    return out;
}

bool registerFilters(IFilterMapper* mapper, unsigned from, unsigned to)
{
    for (unsigned i = from; i < to; ++i) {
        CLSID id = benchFilter(i);
        std::wstring name = L"Bench Filter " + std::to_wstring(i);
        if (FAILED(mapper->RegisterFilter(id, name.c_str(), MERIT_NORMAL))) return false;
        if (FAILED(mapper->RegisterPin(id, L"Input", FALSE, FALSE, FALSE, FALSE, GUID_NULL, nullptr))) return false;
        if (FAILED(mapper->RegisterPin(id, L"Output", FALSE, TRUE, FALSE, FALSE, GUID_NULL, nullptr))) return false;
        if (FAILED(mapper->RegisterPinType(id, L"Input", MEDIATYPE_Audio, MEDIASUBTYPE_PCM))) return false;
        if (FAILED(mapper->RegisterPinType(id, L"Output", MEDIATYPE_Audio, MEDIASUBTYPE_PCM))) return false;
        // The class key's name is the COM registration's part.
        std::wstring classKey = L"CLSID\\" + text(id);
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, classKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr))
            return false;
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                       DWORD((name.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    return true;
}

void unregisterFilters(IFilterMapper* mapper, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        CLSID id = benchFilter(i);
        mapper->UnregisterFilter(id);
        RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + text(id)).c_str());
        RegDeleteKeyW(HKEY_CLASSES_ROOT, (L"CLSID\\" + text(id)).c_str());
        RegDeleteKeyW(HKEY_CLASSES_ROOT, (L"Filter\\" + text(id)).c_str());
    }
}

unsigned scanOnce()
{
    PluginCatalogue catalogue;
    scanFilters(catalogue);
    return catalogue.count();
}

// The platform's query: filters with an audio input and an audio output,
// every one of them fetched.
unsigned queryOnce(IFilterMapper* mapper, HRESULT* failure)
{
    ComPtr<IEnumRegFilters> list;
    HRESULT hr = mapper->EnumMatchingFilters(list.put(), 0, TRUE, MEDIATYPE_Audio, GUID_NULL, FALSE, TRUE,
                                             MEDIATYPE_Audio, GUID_NULL);
    if (FAILED(hr) || !list) {
        if (failure) *failure = FAILED(hr) ? hr : E_POINTER;
        return 0;
    }
    unsigned found = 0;
    for (;;) {
        REGFILTER* filter = nullptr;
        ULONG fetched = 0;
        if (list->Next(1, &filter, &fetched) != S_OK || fetched != 1) break;
        CoTaskMemFree(filter);
        ++found;
    }
    return found;
}

}  // namespace

int main()
{
    CoInitialize(nullptr);
    ComPtr<IFilterMapper> mapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                                mapper.putVoid()))) {
        std::printf("the legacy filter mapper is not there\n");
        return 1;
    }

    const unsigned sizes[] = {1000, 10000};
    unsigned registered = 0;
    std::printf("%8s %12s %14s %8s %12s %14s %8s %8s\n", "filters", "scan ms", "scan us/filter", "kept",
                "query ms", "query us/filt", "found", "ratio");
    for (unsigned size : sizes) {
        double start = nowNanoseconds();
        if (!registerFilters(mapper.get(), registered, size)) {
            std::printf("registering filters failed\n");
            unregisterFilters(mapper.get(), size);
            return 1;
        }
        std::fprintf(stderr, "registered %u filters in %.1f s\n", size - registered,
                     (nowNanoseconds() - start) / 1e9);
        registered = size;

        unsigned kept = scanOnce();
        HRESULT failure = S_OK;
        unsigned found = queryOnce(mapper.get(), &failure);
        if (FAILED(failure)) std::printf("EnumMatchingFilters failed: 0x%08lX\n", failure);

        const int rounds = size >= 10000 ? 5 : 9;
        double scanNs = medianNanoseconds([] { scanOnce(); }, rounds, 1);
        double queryNs = medianNanoseconds([&] { queryOnce(mapper.get(), nullptr); }, rounds, 1);
        std::printf("%8u %12.1f %14.2f %8u %12.1f %14.2f %8u %8.2f\n", size, scanNs / 1e6, scanNs / 1e3 / size,
                    kept, queryNs / 1e6, queryNs / 1e3 / size, found, scanNs / queryNs);
    }
    unregisterFilters(mapper.get(), registered);
    std::printf("ratio: scan time / platform query time (below 1: the scan is faster)\n");
    return 0;
}
