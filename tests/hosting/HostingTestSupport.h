// Shared by the hosting tests: plug-ins of the test effects made the two ways
// a test needs them, and host blocks with guard zones.
//
// Through the loaded DLL (HostSession): the module as a host sees it, with
// the enumerators' catalogues. Through the inner classes (InnerGraph): the
// same HostedPlugin code linked into the test, with a module graph of the
// test's own, for what only the inside shows (agreed formats, filter states,
// the graph's contents).
#pragma once

#include "discovery/PluginEntry.h"
#include "endpoints/EndpointFilter.h"
#include "endpoints/EndpointInputPin.h"
#include "endpoints/EndpointOutputPin.h"
#include "fixtures/HostingFixtures.h"
#include "hosting/HostedPlugin.h"
#include "hosting/PluginCreation.h"
#include "module/ModuleLifetime.h"
#include "module/ModuleSettings.h"
#include "support/ComPtr.h"
#include "support/Int16Sample.h"
#include "tests/support/TestHost.h"

#include <windows.h>
#include <dshow.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace hostingtest {

using PluginPtr = std::unique_ptr<PluginBase, PluginDeleter>;

inline std::string textOf(const CLSID& clsid)
{
    wchar_t wide[40];
    StringFromGUID2(clsid, wide, 40);
    return narrowFromWide(wide).str();
}

// The DLL, a factory and both enumerators, enumerated with blockSize.
class HostSession {
public:
    explicit HostSession(int32_t blockSize = 256)
    {
        factory.reset(korvel.newFactory());
        if (!factory) return;
        filters.reset(factory->newFilterEnumerator());
        dmos.reset(factory->newDmoEnumerator());
        // The filter enumerator's enumerate makes the module graph.
        filters->enumerate(44100, blockSize);
        dmos->enumerate(44100, blockSize);
    }
    bool ready() const { return filters && dmos; }
    // Both catalogues list the effect's class.
    bool lists(const CLSID& clsid, bool isDmo) const
    {
        PluginEnumerator* e = isDmo ? dmos.get() : filters.get();
        std::string id = textOf(clsid);
        for (KorvelInt i = 0; i < e->count(); ++i)
            if (id == e->entryId(i)) return true;
        return false;
    }
    PluginBase* create(const CLSID& clsid, bool isDmo) const
    {
        return (isDmo ? dmos : filters)->createPluginById(textOf(clsid).c_str());
    }

    LoadedModule korvel;
    std::unique_ptr<ComponentFactory, FactoryDeleter> factory;
    std::unique_ptr<PluginEnumerator, EnumeratorDeleter> filters;
    std::unique_ptr<PluginEnumerator, EnumeratorDeleter> dmos;
};

// The test's own copy of the module state: COM, a fresh module graph and the
// block size; the previous graph and block size come back afterwards.
class InnerGraph {
public:
    explicit InnerGraph(int32_t blockSize = 256)
    {
        CoInitialize(nullptr);
        ModuleSettings& s = moduleSettings();
        savedBlockSize = s.blockSize;
        savedGraph = s.moduleGraph;
        s.blockSize = blockSize;
        renew();
    }
    ~InnerGraph()
    {
        ModuleSettings& s = moduleSettings();
        s.blockSize = savedBlockSize;
        s.moduleGraph = savedGraph;
    }
    // A new module graph, as a repeated enumerate makes.
    void renew()
    {
        ComPtr<IGraphBuilder> graph;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.putVoid());
        moduleSettings().moduleGraph = graph;
    }
    IGraphBuilder* graph() const { return moduleSettings().moduleGraph.get(); }

    static PluginEntry entryFor(const CLSID& clsid, bool isDmo, const char* name = "test effect")
    {
        PluginEntry e;
        e.displayName = name;
        e.clsidText = textOf(clsid).c_str();
        e.isDmo = isDmo ? 1 : 0;
        return e;
    }
    static HostedPlugin* create(const CLSID& clsid, bool isDmo)
    {
        return static_cast<HostedPlugin*>(createHostedPlugin(entryFor(clsid, isDmo)));
    }

private:
    // The test stands in for a host holding an object: the module keeps the
    // state set here while the test's plug-ins come and go.
    ModuleObject hold;
    int32_t savedBlockSize = 256;
    ComPtr<IGraphBuilder> savedGraph;
};

// Names of the filters in a graph, in enumeration order.
inline std::vector<std::wstring> filterNames(IGraphBuilder* graph)
{
    std::vector<std::wstring> names;
    ComPtr<IEnumFilters> filters;
    if (!graph || FAILED(graph->EnumFilters(filters.put()))) return names;
    ComPtr<IBaseFilter> f;
    while (filters->Next(1, f.put(), nullptr) == S_OK) {
        FILTER_INFO info = {};
        f->QueryFilterInfo(&info);
        if (info.pGraph) info.pGraph->Release();
        names.emplace_back(info.achName);
    }
    return names;
}

inline FILTER_STATE stateOf(IBaseFilter* filter)
{
    FILTER_STATE state = State_Paused;
    if (filter) filter->GetState(0, &state);
    return state;
}

inline ComPtr<IHostingProbe> probeOf(HostedPlugin* plugin)
{
    return ComPtr<IBaseFilter>::retain(plugin->effectFilter()).query<IHostingProbe>();
}

// One host block: two input channels, two output channels of `frames` each,
// every output channel followed by a guard zone of `guard` samples.
struct HostBlock {
    explicit HostBlock(int32_t frames, int32_t guard = 16, float seed = 0.73f)
        : frames(frames), guard(guard)
    {
        for (int c = 0; c < 2; ++c) {
            in[c].resize(frames);
            out[c].assign(frames + guard, sentinel);
            for (int32_t i = 0; i < frames; ++i)
                in[c][i] = std::sin(seed * float(i + 1) * float(c + 1)) * 0.999f;
        }
        reset();
    }
    // Output back to the sentinel and the pointers back to the start.
    void reset()
    {
        for (int c = 0; c < 2; ++c) {
            std::fill(out[c].begin(), out[c].end(), sentinel);
            inPtr[c] = in[c].data();
            outPtr[c] = out[c].data();
        }
    }
    void fill(float seed)
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frames; ++i)
                in[c][i] = std::sin(seed * float(i + 1) + float(c)) * 0.999f;
    }
    void process(PluginBase* p, int32_t reserved = 0) { p->processBlock(inPtr, outPtr, reserved); }
    bool outputUntouched(int c) const
    {
        for (float v : out[c])
            if (std::memcmp(&v, &sentinel, 4) != 0) return false;
        return true;
    }
    bool guardsUntouched() const
    {
        for (int c = 0; c < 2; ++c)
            for (int32_t i = frames; i < frames + guard; ++i)
                if (std::memcmp(&out[c][i], &sentinel, 4) != 0) return false;
        return true;
    }

    static constexpr float sentinel = -7.25f;
    int32_t frames, guard;
    std::vector<float> in[2], out[2];
    float* inPtr[2];
    float* outPtr[2];
};

// What a 16-bit stream gives back for a float sample.
inline float quantised(float x)
{
    return floatFromInt16(int16FromFloat(x));
}

// A listener that keeps what it heard and, at closing, the states of the
// plug-in's three filters.
class RecordingListener : public ParameterListener {
public:
    void parameterChanged(PluginBase*, KorvelInt, float) override { ++changes; }
    void pluginClosing(PluginBase* plugin) override
    {
        ++closings;
        closedPlugin = plugin;
        if (inner) {
            effectState = stateOf(inner->effectFilter());
            sourceState = stateOf(static_cast<IBaseFilter*>(inner->sourceEndpoint()));
            targetState = stateOf(static_cast<IBaseFilter*>(inner->targetEndpoint()));
        }
    }
    HostedPlugin* inner = nullptr;
    int changes = 0, closings = 0;
    PluginBase* closedPlugin = nullptr;
    FILTER_STATE effectState = State_Paused, sourceState = State_Paused, targetState = State_Paused;
};

}  // namespace hostingtest
