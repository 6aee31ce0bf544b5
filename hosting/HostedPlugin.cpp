#include "hosting/HostedPlugin.h"

#include "baseclasses/MediaType.h"
#include "endpoints/EndpointFilter.h"
#include "endpoints/EndpointInputPin.h"
#include "endpoints/EndpointOutputPin.h"
#include "module/ModuleSettings.h"
#include "support/Check.h"
#include "support/ScalarDelete.h"

#include <initguid.h>
#include <dmodshow.h>
#include <dmo.h>
#include <uuids.h>
#include <vfwmsgs.h>

#include <cstring>

const IID IID_ProgramInterface = {0x36A22460, 0x0CC9, 0x11D0, {0x85, 0x74, 0x00, 0xA0, 0xC9, 0x05, 0x39, 0x12}};

HostedPlugin::HostedPlugin() = default;

HostedPlugin::~HostedPlugin()
{
    // The host hears of the closing before anything is taken down.
    if (paramListener) {
        try {
            paramListener->pluginClosing(this);
        } catch (...) {
        }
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
        // Whatever was built stays for the destruction that follows.
        return 0;
    }
}

void HostedPlugin::buildGraph()
{
    ModuleSettings& settings = moduleSettings();

    CLSID clsid;
    std::wstring wideId = wideFromNarrow(entry.clsidText.c_str());
    check(CLSIDFromString(wideId.c_str(), &clsid));

    if (entry.isDmo) {
        check(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_ALL, IID_IBaseFilter, effect.putVoid()));
        ComPtr<IDMOWrapperFilter> wrapper = effect.query<IDMOWrapperFilter>(IID_IDMOWrapperFilter);
        checkThat(bool(wrapper), E_NOINTERFACE);
        check(wrapper->Init(clsid, DMOCATEGORY_AUDIO_EFFECT));
    } else {
        check(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, effect.putVoid()));
    }
    checkThat(bool(effect), E_NOINTERFACE);

    // The last input and the last output pin of the enumeration are used.
    ComPtr<IEnumPins> pins;
    check(effect->EnumPins(pins.put()));
    checkThat(bool(pins), E_POINTER);
    for (;;) {
        ComPtr<IPin> pin;
        if (pins->Next(1, pin.put(), nullptr) != S_OK || !pin) break;
        PIN_DIRECTION direction;
        if (FAILED(pin->QueryDirection(&direction))) continue;
        if (direction == PINDIR_INPUT)
            effectInputPin = pin;
        else
            effectOutputPin = pin;
    }
    checkThat(effectInputPin && effectOutputPin, VFW_E_NOT_FOUND);

    source = new EndpointFilter("HN-Source Filter", 0);
    target = new EndpointFilter("HN-Target Filter", 1);

    graph = settings.moduleGraph;
    checkThat(bool(graph), E_UNEXPECTED);
    // A second plug-in of the same effect gets its names made unique by the
    // graph (VFW_S_DUPLICATE_NAME), which is success.
    check(graph->AddFilter(effect.get(), L"Hosted Plugin"));
    check(graph->AddFilter(source, L"Halvanto Source"));
    check(graph->AddFilter(target, L"Halvanto Target"));

    connectEffect();

    // Optional: a missing interface leaves its member empty.
    mediaParams = effect.query<IMediaParams>(IID_IMediaParams);
    mediaParamInfo = effect.query<IMediaParamInfo>(IID_IMediaParamInfo);
    uiCallbackSetter = effect.query<IMediaParamsSetUICallback>(IID_IMediaParamsSetUICallback);
    persistStream = effect.query<IPersistStream>(IID_IPersistStream);
    programList = effect.query<ProgramInterface>(IID_ProgramInterface);
    if (uiCallbackSetter) uiCallbackSetter->SetUICallback(static_cast<IMediaParamsUICallback*>(this));

    // One by one, with no clock: the graph itself is never run.
    check(effect->Run(0));
    check(source->Run(0));
    check(target->Run(0));
}

// Both connections to the effect, each side at the first format row it
// accepts at the plug-in's rate. The source's buffer holds one block of the
// block size of this moment.
void HostedPlugin::connectEffect()
{
    CMediaType inputType;
    checkThat(negotiateFormat(effectInputPin.get(), inputType), VFW_E_NO_ACCEPTABLE_TYPES);
    EndpointOutputPin* sourcePin = source->outputPin();
    sourcePin->setStreamFormat(inputType);
    sourcePin->setBufferSize(sourcePin->channelCount * moduleSettings().blockSize * (sourcePin->isFloat == 1 ? 4 : 2));
    check(graph->ConnectDirect(source->GetPin(0), effectInputPin.get(), nullptr));

    CMediaType outputType;
    checkThat(negotiateFormat(effectOutputPin.get(), outputType), VFW_E_NO_ACCEPTABLE_TYPES);
    target->inputPin()->setStreamFormat(outputType);
    check(graph->ConnectDirect(effectOutputPin.get(), target->GetPin(0), nullptr));
}

void* HostedPlugin::scalarDeletingDestructor(unsigned flags)
{
    return scalarDelete(this, flags);
}

void HostedPlugin::setActive(KorvelInt flag)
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

void* HostedPlugin::findInterface(const char* name)
{
    if (!name) return nullptr;
    if (std::strcmp(name, "IParamSet") == 0) return static_cast<PluginBase*>(this);
    if (std::strcmp(name, KORVEL_PLUGIN_EXTENSION_NAME) == 0) return static_cast<PluginExtension*>(&extension);
    return nullptr;
}


// The callback is handed to the effect and lives with the plug-in: it answers
// no query, not even for IUnknown, and leaves the out pointer alone.
STDMETHODIMP HostedPlugin::QueryInterface(REFIID, void**)
{
    return E_FAIL;
}
