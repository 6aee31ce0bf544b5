// The device's private filter graph as open builds and runs it on the host's
// thread, and the filters and pins found in it.
#include "output/OutputDevice.h"

#include "module/ModuleSettings.h"
#include "output/DirectSoundRenderer.h"
#include "output/StreamingSource.h"
#include "support/FilterPins.h"

#include <new>
#include <string>
#include <vector>

namespace {

HRESULT addNamedFilter(IGraphBuilder* graph, IBaseFilter* filter, const char* name)
{
    std::wstring wide = wideFromNarrow(name);
    return graph->AddFilter(filter, wide.c_str());
}

}  // namespace

// Creates the graph, adds the filters, renders, then runs, since each step needs the ones before.
// A failing step answers 0 and leaves what is built in the members for close to take apart; open
// has called close first, so graph, source and renderer start out empty.
KorvelInt KorvelOutputDevice::buildGraph(KorvelInt index)
{
    // Below -1 there is no device to stand for.
    if (index < -1) return 0;
    if (index >= count()) return 0;
    // Index 0 on an empty list is refused above (0 >= 0); -1 passes that test and is caught here,
    // before devices[0] is read.
    if (count() == 0) return 0;

    if (CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, graph.putVoid()) != S_OK)
        return 0;
    if (graph->QueryInterface(IID_IMediaControl, mediaControl.putVoid()) != S_OK) return 0;
    if (graph->QueryInterface(IID_IMediaEvent, mediaEvent.putVoid()) != S_OK) return 0;

    source = ComPtr<StreamingSource>::retain(new StreamingSource());
    if (addNamedFilter(graph.get(), source.get(), "TamStreamer") != S_OK) return 0;

    // -1 asks for the first device, and currentIndex reports 0 from here on.
    if (selectedIndex == -1) selectedIndex = 0;
    const OutputDeviceEntry& entry = devices[size_t(selectedIndex)];
    if (entry.isWdm) {
        ComPtr<IBaseFilter> deviceFilter;
        if (entry.moniker) entry.moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, deviceFilter.putVoid());
        if (!deviceFilter) return 0;
        if (FAILED(addNamedFilter(graph.get(), deviceFilter.get(), entry.name))) return 0;
        // The graph holds the filter now; the binding's reference goes.
    } else {
        HRESULT created = S_OK;
        DirectSoundRenderer* ours = new DirectSoundRenderer(entry, &created);
        renderer = ComPtr<IBaseFilter>::retain(ours);
        if (FAILED(addNamedFilter(graph.get(), renderer.get(), "Tam DSound Renderer"))) return 0;
    }

    // Only a full connection counts: VFW_S_PARTIAL_RENDER, though a success code, is refused too.
    if (graph->Render(source->GetPin(0)) != S_OK) return 0;
    // Has to follow Render, because the search compares the media type of a connected pin. Finding
    // nothing is no failure here: finalAudioFilter stays null, which close allows for.
    locateAudioRenderer(graph.get(), &MEDIATYPE_Audio, finalAudioFilter.put());
    return SUCCEEDED(mediaControl->Run()) ? 1 : 0;
}

HRESULT countPinsByDirection(IBaseFilter* filter, ULONG* inputs, ULONG* outputs)
{
    if (!filter || !inputs || !outputs) return E_POINTER;
    *inputs = 0;
    *outputs = 0;
    ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(pins.put());
    if (FAILED(hr)) return hr;
    pins->Reset();
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.put(), nullptr) == S_OK) {
        PIN_DIRECTION direction = PIN_DIRECTION(3);
        hr = pin->QueryDirection(&direction);
        if (direction == PINDIR_INPUT)
            ++*inputs;
        else
            ++*outputs;
    }
    return hr;
}

// n counts from 0 among the pins of the wanted direction: with two such pins, n = 2 answers
// E_FAIL. On success detach passes the pin's reference to the caller, and the other pins are
// released with the vector.
HRESULT findPinByDirection(IBaseFilter* filter, PIN_DIRECTION wanted, ULONG n, IPin** found)
{
    if (!filter || !found) return E_POINTER;
    *found = nullptr;
    std::vector<ComPtr<IPin>> pins;
    HRESULT hr = pinsByDirection(filter, wanted, pins);
    if (FAILED(hr)) return hr;
    if (n >= pins.size()) return E_FAIL;
    *found = pins[n].detach();
    return S_OK;
}

// Takes the first filter in enumeration order that fits. When the filters run out, Next ends the
// loop with S_FALSE, a success code, so a caller must look at *found rather than at SUCCEEDED.
HRESULT locateAudioRenderer(IGraphBuilder* graph, const GUID* majorType, IBaseFilter** found)
{
    if (!graph) return E_NOINTERFACE;
    if (!majorType) return E_POINTER;
    if (!found) return E_POINTER;
    *found = nullptr;
    ComPtr<IEnumFilters> filters;
    HRESULT hr = graph->EnumFilters(filters.put());
    if (FAILED(hr)) return hr;
    filters->Reset();
    ComPtr<IBaseFilter> filter;
    while ((hr = filters->Next(1, filter.put(), nullptr)) == S_OK) {
        ULONG inputs = 0, outputs = 0;
        hr = countPinsByDirection(filter.get(), &inputs, &outputs);
        if (FAILED(hr)) break;
        if (inputs != 1 || outputs != 0) continue;
        ComPtr<IPin> input;
        findPinByDirection(filter.get(), PINDIR_INPUT, 0, input.put());
        if (!input) continue;
        AM_MEDIA_TYPE type = {};
        hr = input->ConnectionMediaType(&type);
        if (FAILED(hr)) break;
        bool match = type.majortype == *majorType;
        // ConnectionMediaType hands out a copy whose format block and pUnk belong to the caller;
        // without these two releases each candidate examined could leak them.
        if (type.pbFormat) CoTaskMemFree(type.pbFormat);
        if (type.pUnk) type.pUnk->Release();
        if (match) {
            *found = filter.detach();
            break;
        }
    }
    return hr;
}
