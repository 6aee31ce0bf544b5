#include "hosting/HostedPlugin.h"

#include "baseclasses/MediaType.h"
#include "endpoints/EndpointFilter.h"
#include "endpoints/EndpointInputPin.h"
#include "endpoints/EndpointOutputPin.h"
#include "hosting/FormatNegotiation.h"
#include "module/ModuleSettings.h"
#include "support/Check.h"
#include "support/FilterPins.h"
#include "support/ScalarDelete.h"

#include <initguid.h>
#include <dmodshow.h>
#include <dmo.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <algorithm>
#include <cstring>
#include <vector>

HostedPlugin::HostedPlugin() = default;

HostedPlugin::~HostedPlugin()
{
    // The host hears of the closing before anything is taken down.
    if (paramListener) {
        answerOr(false, [&] {
            paramListener->pluginClosing(this);
            return true;
        });
    }
    if (effect) effect->Stop();
    if (source) source->Stop();
    if (target) target->Stop();
    // The graph this plug-in joined, which need not be the module's graph of
    // this moment: a later enumerate may have replaced that.
    if (graph) {
        if (source) graph->RemoveFilter(source);
        if (target) graph->RemoveFilter(target);
        if (effect) graph->RemoveFilter(effect.get());
    }
    if (editor) HostedPlugin::closeEditor();
    delete source;
    source = nullptr;
    delete target;
    target = nullptr;
    // The effect may outlive us if someone else holds it: it must not keep
    // calling a callback that is about to go.
    if (uiCallbackSetter) uiCallbackSetter->SetUICallback(nullptr);
    effectOutputPin.reset();
    effectInputPin.reset();
    mediaParams.reset();
    mediaParamInfo.reset();
    uiCallbackSetter.reset();
    persistStream.reset();
    programList.reset();
    effect.reset();
    graph.reset();
}

int32_t HostedPlugin::initialise(const PluginEntry& e) noexcept
{
    try {
        entry = e;
        buildGraph();
        active = 1;
        return 1;
    } catch (...) {
        // Whatever was built stays for the destruction that follows, which
        // takes all of it out of the graph again.
        describeFailure(hresultFromCurrentException());
        return 0;
    }
}

void HostedPlugin::buildGraph()
{
    step = Step::identifier;
    CLSID clsid;
    std::wstring wideId = wideFromNarrow(entry.clsidText.c_str());
    check(CLSIDFromString(wideId.c_str(), &clsid));

    step = Step::creation;
    if (entry.isDmo) {
        check(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_ALL, IID_IBaseFilter, effect.putVoid()));
        ComPtr<IDMOWrapperFilter> wrapper = effect.query<IDMOWrapperFilter>();
        checkThat(bool(wrapper), E_NOINTERFACE);
        check(wrapper->Init(clsid, DMOCATEGORY_AUDIO_EFFECT));
    } else {
        // In process only: a filter works in the graph through direct calls
        // between pins, and a class without an in-process server is refused
        // at once instead of sending COM to the system's service for a local
        // server (Wine: which may wait on the service manager for a minute).
        check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, effect.putVoid()));
    }
    checkThat(bool(effect), E_NOINTERFACE);

    // The last input and the last output pin of the enumeration are used.
    step = Step::pins;
    std::vector<ComPtr<IPin>> inputs, outputs;
    check(pinsByDirection(effect.get(), PINDIR_INPUT, inputs));
    check(pinsByDirection(effect.get(), PINDIR_OUTPUT, outputs));
    checkThat(!inputs.empty() && !outputs.empty(), VFW_E_NOT_FOUND);
    effectInputPin = inputs.back();
    effectOutputPin = outputs.back();

    source = new EndpointFilter("HN-Source Filter", 0);
    target = new EndpointFilter("HN-Target Filter", 1);

    step = Step::graph;
    graph = currentModuleGraph();
    checkThat(bool(graph), E_UNEXPECTED);
    // A second plug-in of the same effect gets its names made unique by the
    // graph (VFW_S_DUPLICATE_NAME), which is success.
    step = Step::joining;
    check(graph->AddFilter(effect.get(), L"Hosted Plugin"));
    check(graph->AddFilter(source, L"Halvanto Source"));
    check(graph->AddFilter(target, L"Halvanto Target"));

    connectEffect();

    // Optional: a missing interface leaves its member empty.
    mediaParams = effect.query<IMediaParams>();
    mediaParamInfo = effect.query<IMediaParamInfo>();
    uiCallbackSetter = effect.query<IMediaParamsSetUICallback>();
    persistStream = effect.query<IPersistStream>();
    programList = effect.query<ProgramInterface>();
    if (uiCallbackSetter) uiCallbackSetter->SetUICallback(static_cast<IMediaParamsUICallback*>(this));

    // One by one, with no clock: the graph itself is never run.
    step = Step::running;
    check(effect->Run(0));
    check(source->Run(0));
    check(target->Run(0));
}

// Both connections to the effect, each side at a format row it accepts at
// the plug-in's rate and connects with. A refused try is taken down before
// the next, and the refusals of a side are what its failure reports.
void HostedPlugin::connectEffect()
{
    connectInput();
    connectOutput();
}

void HostedPlugin::connectInput()
{
    step = Step::inputFormat;
    refusals.clear();
    lastRefusal = VFW_E_NO_ACCEPTABLE_TYPES;
    EndpointOutputPin* sourcePin = source->outputPin();
    AcceptedRows accepted(effectInputPin.get(), entry.isDmo != 0, sampleRate);
    CMediaType type;
    while (accepted.next(type)) {
        step = Step::inputConnection;
        sourcePin->setStreamFormat(type);
        // Sized once, for the block size of this moment.
        sourcePin->setBufferSize(sourcePin->channelCount * moduleSettings().blockSize *
                                 (sourcePin->isFloat == 1 ? 4 : 2));
        if (tryConnection(sourcePin, effectInputPin.get(), type)) return;
    }
    throw lastRefusal;
}

void HostedPlugin::connectOutput()
{
    step = Step::outputFormat;
    refusals.clear();
    lastRefusal = VFW_E_NO_ACCEPTABLE_TYPES;
    EndpointInputPin* targetPin = target->inputPin();
    std::vector<CMediaType> tried;
    auto connectWith = [&](const CMediaType& type) {
        step = Step::outputConnection;
        tried.push_back(type);
        targetPin->setStreamFormat(type);
        if (!tryConnection(effectOutputPin.get(), targetPin, type)) return false;
        // The target converts what it was actually given.
        targetPin->setStreamFormat(targetPin->CurrentMediaType());
        return true;
    };

    AcceptedRows accepted(effectOutputPin.get(), entry.isDmo != 0, sampleRate);
    CMediaType type;
    while (accepted.next(type))
        if (connectWith(type)) return;
    // What an output pin proposes often follows its connected input, and
    // may be a row in other words (a float subtype, say).
    for (const CMediaType& proposed : proposedRows(effectOutputPin.get(), entry.isDmo != 0, sampleRate)) {
        if (std::find(tried.begin(), tried.end(), proposed) != tried.end()) continue;
        if (connectWith(proposed)) return;
    }
    throw lastRefusal;
}

bool HostedPlugin::tryConnection(IPin* from, IPin* to, const CMediaType& type)
{
    // The full type, so that the connection is made with exactly the format
    // the endpoint converts, not another that the pins might settle on.
    HRESULT hr = graph->ConnectDirect(from, to, &type);
    if (SUCCEEDED(hr)) return true;
    // A filter may leave its half of a refused connection standing (or the
    // other pin's, having called it): neither pin may stay connected.
    graph->Disconnect(to);
    graph->Disconnect(from);
    refusals += (refusals.empty() ? "" : ", ") + describeFormat(type) + ": " + hresultText(hr);
    lastRefusal = hr;
    return false;
}

void HostedPlugin::describeFailure(HRESULT hr)
{
    const char* what = "";
    std::string detail;
    switch (step) {
    case Step::identifier: what = "reading its class identifier"; break;
    case Step::creation: what = entry.isDmo ? "creating it in the DMO wrapper filter" : "creating it"; break;
    case Step::pins:
        what = "finding its pins";
        detail = "it needs an input pin and an output pin";
        break;
    case Step::graph:
        what = "finding the filter graph";
        detail = "none was made: enumerate the DirectShow filters first";
        break;
    case Step::joining: what = "adding it to the filter graph"; break;
    case Step::inputFormat:
        what = "agreeing its input format";
        detail = "its input pin accepts none of the formats offered";
        break;
    case Step::inputConnection: what = "connecting its input"; detail = refusals; break;
    case Step::outputFormat:
        what = "agreeing its output format";
        detail = "its output pin accepts and proposes none of the formats the module converts";
        break;
    case Step::outputConnection: what = "connecting its output"; detail = refusals; break;
    case Step::running: what = "running it"; break;
    }
    // The refusals of a connection carry their own answers.
    const bool answered = step == Step::inputConnection || step == Step::outputConnection;
    if (!answered) detail += (detail.empty() ? "" : ": ") + hresultText(hr);
    failure = std::string(what) + " failed (" + detail + ")";
}

void* HostedPlugin::scalarDeletingDestructor(unsigned flags) noexcept
{
    return scalarDelete(this, flags);
}

void HostedPlugin::setActive(KorvelInt flag) noexcept
{
    if (flag == active) return;
    if (flag) {
        if (effect) effect->Run(0);
        if (source) source->Run(0);
        if (target) target->Run(0);
    } else {
        if (effect) effect->Stop();
        if (source) source->Stop();
        if (target) target->Stop();
    }
    active = flag;
}

void* HostedPlugin::findInterface(const char* name) noexcept
{
    if (!name) return nullptr;
    if (std::strcmp(name, "IParamSet") == 0) return static_cast<PluginBase*>(this);
    if (std::strcmp(name, KORVEL_PLUGIN_EXTENSION_NAME) == 0) return static_cast<PluginExtension*>(&extension);
    return nullptr;
}


// The callback is handed to the effect and lives with the plug-in: it answers
// no query, not even for IUnknown, and leaves the out pointer alone.
STDMETHODIMP HostedPlugin::QueryInterface(REFIID, void**) noexcept
{
    return E_FAIL;
}
