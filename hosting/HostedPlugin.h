// HostedPlugin: the host's handle on one installed effect.
//
// Owned by the host (made by an enumerator through createHostedPlugin). The
// effect - a DirectShow filter, or a DMO inside the platform's DMO wrapper
// filter - sits in the module-wide filter graph between this plug-in's two
// endpoint filters; host blocks pass through it synchronously on the calling
// thread. No lock: the host serialises calls on one plug-in. The effect may
// call the ParamsUiCallback (the second base) on a thread of its own.
//
// The operations are implemented by subsystem:
//   HostedPlugin.cpp            construction, initialise (building the
//                               graph, trying formats until a connection
//                               holds), destruction, setActive, names,
//                               findInterface
//   BlockProcessing.cpp         processBlock
//   PluginParameters.cpp        parameters, change reports, programs
//   PluginExtension.cpp         the extension a host asks for by name
//   PluginLatency.cpp           the latency the effect reports
//   SampleRate.cpp              running the effect at the host's rate
//   PluginState.cpp             serialize
//   PluginEditorHooks.cpp       prepareEditor, editorRect, openEditor,
//                               closeEditor
#pragma once

#include "discovery/PluginEntry.h"
#include "hosting/DefaultPluginBase.h"
#include "hosting/ParameterValues.h"
#include "hosting/PluginExtension.h"
#include "module/ModuleLifetime.h"
#include "module/ModuleSettings.h"
#include "support/ComPtr.h"
#include "support/MediaParamsUi.h"
#include "support/ProgramInterface.h"
#include "support/Text.h"

#include <windows.h>
#include <dshow.h>
#include <medparam.h>
#include <vfwmsgs.h>

#include <string>

class EndpointFilter;
class PluginEditorDialog;
class CMediaType;

class HostedPlugin final : public DefaultPluginBase, public IMediaParamsUICallback {
public:
    HostedPlugin();
    // Tears the plug-in down; reached through the destructor slot or release.
    ~HostedPlugin();

    // Builds and runs the graph for entry; 1 on success, 0 on failure. A
    // plug-in whose initialise answered 0 is destroyed at once by its maker.
    int32_t initialise(const PluginEntry& entry) noexcept;
    // After a failed initialise: the step that failed and why, for the line
    // the host's log sink hears ("connecting its input failed (...)").
    const std::string& failureText() const noexcept { return failure; }

    // PluginBase: parameters
    KorvelInt paramCount() noexcept override;
    void paramName(KorvelInt index, const char** textOut) noexcept override;
    void paramValueText(KorvelInt index, const char** textOut) noexcept override;
    void paramUnit(KorvelInt index, const char** textOut) noexcept override;
    void setParamValue(KorvelInt index, float value) noexcept override;
    void setParamListener(ParameterListener* listener) noexcept override;
    // PluginBase: the one destructor slot
    void* scalarDeletingDestructor(unsigned flags) noexcept override;
    // PluginBase: editor
    KorvelInt prepareEditor() noexcept override;
    void editorRect(KorvelInt* left, KorvelInt* top, KorvelInt* width, KorvelInt* height) noexcept override;
    KorvelInt openEditor(void* hostWindow) noexcept override;
    void closeEditor() noexcept override;
    // PluginBase: audio
    void processBlock(float** input, float** output, int32_t reserved) noexcept override;
    // PluginBase: programs
    KorvelInt programCount() noexcept override;
    KorvelInt currentProgram() noexcept override { return programIndex; }
    void selectProgram(KorvelInt index) noexcept override;
    void programName(const char** textOut) noexcept override;
    // PluginBase: identity, state, activity
    const char* pluginName() noexcept override { return entry.displayName.c_str(); }
    const char* pluginKind() noexcept override { return entry.isDmo ? "DMO" : "DSP"; }
    const char* pluginId() noexcept override { return entry.clsidText.c_str(); }
    KorvelInt serialize(Archive* archive) noexcept override;
    void setActive(KorvelInt flag) noexcept override;
    KorvelInt isActive() noexcept override { return active; }
    void* findInterface(const char* name) noexcept override;

    // IUnknown of the change-report callback: not counted, not queryable.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override;
    STDMETHODIMP_(ULONG) AddRef() noexcept override { return 1; }
    STDMETHODIMP_(ULONG) Release() noexcept override { return 1; }
    // IMediaParamsUICallback
    STDMETHODIMP ParamsBeginCapture(DWORD* pdwIndex, DWORD cParams) noexcept override;
    STDMETHODIMP ParamsChanged(DWORD* pdwIndex, DWORD cParams, MP_DATA* values) noexcept override;
    STDMETHODIMP ParamsEndCapture(DWORD* pdwIndex, DWORD cParams) noexcept override;

    // For the extension: parameters in the effect's own units
    // (PluginParameters.cpp). paramInfo answers any kind the effect names;
    // paramShape only the four known ones, with their value names.
    bool paramInfo(KorvelInt index, MP_PARAMINFO& info);
    bool paramShape(KorvelInt index, ParameterShape& shape, MP_PARAMINFO& info);
    bool readParam(KorvelInt index, float& value);
    // Limited to the range and rounded for the whole kinds; false when the
    // effect refuses it or there is nothing to set.
    bool writeParam(KorvelInt index, float value);
    // For the extension: latency (PluginLatency.cpp) and the stream's rate.
    bool reportedLatency(int32_t& frames);
    int32_t streamRate() const noexcept { return sampleRate; }
    bool changeSampleRate(int32_t rate);

    // For tests and the host tool's diagnostics.
    EndpointFilter* sourceEndpoint() const noexcept { return source; }
    EndpointFilter* targetEndpoint() const noexcept { return target; }
    IBaseFilter* effectFilter() const noexcept { return effect.get(); }
    PluginEditorDialog* editorDialog() const noexcept { return editor; }

private:
    // The steps of building the graph, in order; the one under way when
    // something fails is what the failure is reported as.
    enum class Step {
        identifier, creation, pins, graph, joining, inputFormat, inputConnection, outputFormat, outputConnection,
        running,
    };

    void buildGraph();  // throws the first failing HRESULT
    // Negotiates and makes both connections at sampleRate (throws); takes
    // them down again (SampleRate.cpp).
    void connectEffect();
    void disconnectEffect() noexcept;
    bool reconnectAt(int32_t rate) noexcept;
    // The two halves of connectEffect: the source endpoint to the effect's
    // input with the first accepted row whose connection holds, then the
    // effect's output to the target endpoint likewise, rows first and then
    // the types the output pin proposes once its input is connected. Each
    // throws the last refusal.
    void connectInput();
    void connectOutput();
    // One try of a connection with a fully specified type: true when it
    // holds; otherwise both pins are disconnected again and the refusal is
    // kept for the report.
    bool tryConnection(IPin* from, IPin* to, const CMediaType& type);
    void describeFailure(HRESULT hr);

    // First, so that it goes last: the module's resources outlive the rest.
    ModuleObject live;
    PluginEntry entry;
    ComPtr<IBaseFilter> effect;
    ComPtr<IPin> effectOutputPin;
    ComPtr<IPin> effectInputPin;
    EndpointFilter* source = nullptr;
    EndpointFilter* target = nullptr;
    int32_t programIndex = 0;
    ParameterListener* paramListener = nullptr;
    int32_t active = 1;
    CString paramText;
    CString programText;
    PluginEditorDialog* editor = nullptr;
    ComPtr<IMediaParams> mediaParams;
    ComPtr<IMediaParamInfo> mediaParamInfo;
    ComPtr<IMediaParamsSetUICallback> uiCallbackSetter;
    ComPtr<IPersistStream> persistStream;
    ComPtr<ProgramInterface> programList;
    // The rate of both connections to the effect, in hertz.
    int32_t sampleRate = 44100;
    HostedPluginExtension extension{*this};
    // The graph this plug-in joined, held so that it leaves the same graph
    // however often the filter enumerator replaces the module's graph.
    ComPtr<IGraphBuilder> graph;
    // While the graph is built: the step under way, what the connection
    // tries of that step answered, the last refusal; then the report.
    Step step = Step::identifier;
    std::string refusals;
    HRESULT lastRefusal = VFW_E_NO_ACCEPTABLE_TYPES;
    std::string failure;
};
