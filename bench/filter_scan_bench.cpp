// The filter scan against the platform's own filter query, over the same
// registrations, for each way installers register filters: 1,000 and then
// 10,000 filters with an audio input and an audio output pin, first in the
// legacy filter list (through IFilterMapper; the baseline is its
// EnumMatchingFilters), then in the DirectShow filter category (through
// IFilterMapper2; the baseline is its EnumMatchingFilters with each match's
// name and class read, which is what a list of effects needs). The two are
// timed in turns, round by round; prints time per registered filter and the
// ratio. Makes its registrations itself and removes them at the end: run it
// in a scratch prefix.
#include "bench/BenchHarness.h"
#include "discovery/FilterScan.h"
#include "discovery/PluginCatalogue.h"
#include "fixtures/FilterCategory.h"
#include "support/ComPtr.h"

#include <windows.h>
#include <strmif.h>
#include <uuids.h>

#include <cstdio>
#include <string>

namespace {

// Data1 is the filter's number within its layout; the rest is this
// benchmark's own.
CLSID benchFilter(DWORD base, unsigned index)
{
    CLSID id = {0, 0x5D1B, 0x4C3E, {0x9A, 0x61, 0x2F, 0x7B, 0x1E, 0x0C, 0xB8, 0x43}};
    id.Data1 = base + index;
    return id;
}
constexpr DWORD legacyBase = 0xB3C40000u;
constexpr DWORD categoryBase = 0xB3C50000u;

std::wstring text(const CLSID& id)
{
    wchar_t out[40];
    StringFromGUID2(id, out, 40);
    return out;
}

std::wstring nameOf(unsigned index) { return L"Bench Filter " + std::to_wstring(index); }

bool registerLegacy(IFilterMapper* mapper, unsigned from, unsigned to)
{
    for (unsigned i = from; i < to; ++i) {
        CLSID id = benchFilter(legacyBase, i);
        std::wstring name = nameOf(i);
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

void unregisterLegacy(IFilterMapper* mapper, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        CLSID id = benchFilter(legacyBase, i);
        mapper->UnregisterFilter(id);
        RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + text(id)).c_str());
        RegDeleteKeyW(HKEY_CLASSES_ROOT, (L"CLSID\\" + text(id)).c_str());
        RegDeleteKeyW(HKEY_CLASSES_ROOT, (L"Filter\\" + text(id)).c_str());
    }
}

bool registerInCategory(IFilterMapper2* mapper, unsigned from, unsigned to)
{
    for (unsigned i = from; i < to; ++i) {
        if (FAILED(filtercategory::registerAudioFilter(mapper, benchFilter(categoryBase, i), nameOf(i).c_str(),
                                                       MERIT_NORMAL)))
            return false;
    }
    return true;
}

void unregisterFromCategory(IFilterMapper2* mapper, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, benchFilter(categoryBase, i));
}

unsigned scanOnce()
{
    PluginCatalogue catalogue;
    scanFilters(catalogue);
    return catalogue.count();
}

// The legacy mapper's query: filters with an audio input and an audio
// output, every one of them fetched.
unsigned legacyQuery(IFilterMapper* mapper, HRESULT* failure)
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

// The newer mapper's query: each match's moniker, with its name and class
// read.
unsigned categoryQuery(IFilterMapper2* mapper, HRESULT* failure)
{
    return filtercategory::queryAudioFilters(mapper, [](const wchar_t*, const wchar_t*) {}, failure);
}

// One layout: how its filters are registered and removed, and the
// platform's query over it.
struct Layout {
    const char* name;
    bool (*add)(unsigned from, unsigned to);
    void (*remove)(unsigned count);
    unsigned (*query)(HRESULT* failure);
};

ComPtr<IFilterMapper> legacyMapper;
ComPtr<IFilterMapper2> categoryMapper;

const Layout layouts[] = {
    {"legacy filter list",
     [](unsigned from, unsigned to) { return registerLegacy(legacyMapper.get(), from, to); },
     [](unsigned count) { unregisterLegacy(legacyMapper.get(), count); },
     [](HRESULT* failure) { return legacyQuery(legacyMapper.get(), failure); }},
    {"filter category",
     [](unsigned from, unsigned to) { return registerInCategory(categoryMapper.get(), from, to); },
     [](unsigned count) { unregisterFromCategory(categoryMapper.get(), count); },
     [](HRESULT* failure) { return categoryQuery(categoryMapper.get(), failure); }},
};

}  // namespace

int main()
{
    CoInitialize(nullptr);
    if (FAILED(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                                legacyMapper.putVoid())) ||
        FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                categoryMapper.putVoid()))) {
        std::printf("the platform's filter mappers are not there\n");
        return 1;
    }

    const unsigned sizes[] = {1000, 10000};
    for (const Layout& layout : layouts) {
        std::printf("%s\n%8s %12s %14s %8s %12s %14s %8s %8s\n", layout.name, "filters", "scan ms", "scan us/filter",
                    "kept", "query ms", "query us/filt", "found", "ratio");
        unsigned registered = 0;
        for (unsigned size : sizes) {
            double start = nowNanoseconds();
            if (!layout.add(registered, size)) {
                std::printf("registering filters failed\n");
                layout.remove(size);
                return 1;
            }
            std::fprintf(stderr, "registered %u filters in the %s in %.1f s\n", size - registered, layout.name,
                         (nowNanoseconds() - start) / 1e9);
            registered = size;

            const unsigned kept = scanOnce();
            HRESULT failure = S_OK;
            const unsigned found = layout.query(&failure);
            if (FAILED(failure)) std::printf("the platform's query failed: 0x%08lX\n", failure);

            const int rounds = size >= 10000 ? 5 : 9;
            PairedTiming t = pairedMedians([&] { layout.query(nullptr); }, [] { scanOnce(); }, rounds, 1);
            std::printf("%8u %12.1f %14.2f %8u %12.1f %14.2f %8u %8.2f\n", size, t.subject / 1e6,
                        t.subject / 1e3 / size, kept, t.baseline / 1e6, t.baseline / 1e3 / size, found, t.ratio);
        }
        layout.remove(registered);
    }
    std::printf("ratio: scan time / the platform's query time, median of the rounds (below 1: the scan is faster)\n");
    std::printf("kept and found count every audio filter of the prefix, the benchmark's and the others\n");
    return 0;
}
