// KorvelOutputDevice: the host's OutputDevice. Lists the DirectSound and
// WDM render devices, and for the device the host opens builds a private
// filter graph: our StreamingSource followed by our DirectSoundRenderer, or
// by the WDM device's own filter.
//
// Owned by the host (new in the factory, destroyed through release() on the
// thread that created it). Takes no lock: the host makes its calls one at a
// time. The graph's worker threads never call into this object.
#pragma once

#include <korvel/Korvel.h>

#include "module/ModuleLifetime.h"
#include "output/OutputDeviceEntry.h"
#include "support/ComPtr.h"

#include <windows.h>
#include <dshow.h>
#include <vector>

class StreamingSource;

class KorvelOutputDevice final : public OutputDevice {
public:
    KorvelOutputDevice();

    // OutputDevice
    KorvelInt enumerate() noexcept override;
    KorvelInt count() noexcept override;
    KorvelInt findByName(const char* name) noexcept override;
    const char* deviceName(KorvelInt index) noexcept override;
    KorvelInt open(KorvelInt index) noexcept override;
    void close() noexcept override;
    KorvelInt currentIndex() noexcept override;
    void setOutputBufferSize(KorvelInt size) noexcept override;
    KorvelInt outputBufferSize() noexcept override;
    void setAudioCallback(AudioCallback* callback) noexcept override;
    void release() noexcept override;
    void* scalarDeletingDestructor(unsigned flags) noexcept override;

    // For the inner tests: the catalogue and the open graph.
    const std::vector<OutputDeviceEntry>& entries() const noexcept { return devices; }
    IGraphBuilder* currentGraph() const noexcept { return graph.get(); }
    IBaseFilter* currentFinalAudioFilter() const noexcept { return finalAudioFilter.get(); }
    IBaseFilter* currentRenderer() const noexcept { return renderer.get(); }
    StreamingSource* currentSource() const noexcept { return source.get(); }

    void appendDirectSoundDevice(const GUID& guid, const char* description);

    // Reached through the destructor slot (release).
    ~KorvelOutputDevice();

private:
    void appendWdmDevices();
    KorvelInt buildGraph(KorvelInt index);

    // First, so that it goes last: the module's resources outlive the rest.
    ModuleObject live;
    std::vector<OutputDeviceEntry> devices;
    // Released in reverse declaration order by the destructor's explicit
    // resets: renderer, mediaEvent, mediaControl, source, graph,
    // finalAudioFilter.
    ComPtr<IBaseFilter> finalAudioFilter;
    ComPtr<IGraphBuilder> graph;
    ComPtr<StreamingSource> source;
    ComPtr<IMediaControl> mediaControl;
    ComPtr<IMediaEvent> mediaEvent;
    int32_t selectedIndex = -1;
    ComPtr<IBaseFilter> renderer;
};

// The graph's final audio filter: the one filter with exactly one input pin,
// no output pin, and a connection of the given major type. Answered with a
// reference in *found.
HRESULT locateAudioRenderer(IGraphBuilder* graph, const GUID* majorType, IBaseFilter** found);
HRESULT countPinsByDirection(IBaseFilter* filter, ULONG* inputs, ULONG* outputs);
HRESULT findPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction, ULONG n, IPin** found);
