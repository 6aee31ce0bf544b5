/*
 * Gives tests an enumerated inner device, looks up entries in its catalogue by name prefix, and
 * observes playback through a numbered sample pattern or a record in named shared memory. Module
 * state is started before the device is constructed. Index lookups need a device that is already
 * enumerated.
 */
#include "tests/output/OutputTestSupport.h"

#include "module/ModuleApp.h"

#include <cstring>
#include <string>

void startModuleState()
{
    // The static's initializer runs once per process; concurrent first callers wait until it
    // finishes.
    static bool started = [] {
        ModuleApp::initInstance();
        return true;
    }();
    (void)started;
}

InnerDevice newEnumeratedDevice()
{
    startModuleState();
    InnerDevice device(new KorvelOutputDevice());
    device->enumerate();
    return device;
}

int firstDirectSoundIndex(OutputDevice& device)
{
    for (int i = 0; i < device.count(); ++i)
        if (std::strncmp(device.deviceName(i), "WDM: ", 5) != 0) return i;
    return -1;
}

int testWdmIndex(OutputDevice& device)
{
    std::string name = "WDM: ";
    for (const wchar_t* c = KORVEL_WDM_DEVICE_NAME; *c; ++c) name += char(*c);
    return device.findByName(name.c_str());
}

void CountingCallback::fillBlock(void* buffer, KorvelInt frames)
{
    int16_t* out = static_cast<int16_t*>(buffer);
    for (KorvelInt i = 0; i < frames; ++i) {
        uint32_t n = next++;
        // Adding 1 keeps both channels within 1..16384, so no frame is silent: frame 1 gives (2,
        // 1), frame 16384 gives (1, 2).
        out[2 * i] = int16_t((n & 0x3FFF) + 1);
        out[2 * i + 1] = int16_t(((n >> 14) & 0x3FFF) + 1);
    }
    lastFrames = frames;
    ++calls;
}

WdmRecordView::WdmRecordView()
{
    // Backed by the paging file; if the name already exists, this opens the existing mapping with
    // its contents.
    mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(WdmRenderRecord),
                                 KORVEL_WDM_RECORD_NAME);
    if (mapping)
        record = static_cast<WdmRenderRecord*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(WdmRenderRecord)));
}

WdmRecordView::~WdmRecordView()
{
    if (record) UnmapViewOfFile(record);
    if (mapping) CloseHandle(mapping);
}

void WdmRecordView::reset()
{
    if (!record) return;
    record->count = 0;
    record->runs = 0;
    record->pauses = 0;
    record->streamStart = 0;
    record->allocator = {};
}

bool graphHasFilter(IGraphBuilder* graph, const wchar_t* name)
{
    if (!graph) return false;
    ComPtr<IBaseFilter> filter;
    return SUCCEEDED(graph->FindFilterByName(name, filter.put())) && filter;
}
