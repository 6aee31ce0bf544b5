#include "discovery/FilterPluginEnumerator.h"

#include "discovery/FilterScan.h"
#include "module/ModuleSettings.h"
#include "support/Check.h"
#include "support/ScalarDelete.h"

#include <uuids.h>

void* FilterPluginEnumerator::scalarDeletingDestructor(unsigned flags) noexcept
{
    return scalarDelete(this, flags);
}

KorvelInt FilterPluginEnumerator::enumerate(KorvelInt /*sampleRate*/, KorvelInt blockSize) noexcept
{
    ModuleSettings& settings = moduleSettings();
    settings.blockSize = blockSize;
    // The calling thread may not have COM yet; the answer does not matter and
    // the module never balances it.
    CoInitialize(nullptr);

    ComPtr<IGraphBuilder> graph;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                  IID_IGraphBuilder, graph.putVoid());
    if (FAILED(hr) || !graph) {
        settings.moduleGraph.reset();
        return 1;
    }
    // Plug-ins made from the old graph keep their own reference to it, so
    // the module's reference to the graph it replaces can go. The module
    // holds its graph until the host's last object goes.
    settings.moduleGraph = std::move(graph);

    logProgress("[DSHOW] Start DShow Plugin Search");
    const bool scanned = answerOr(false, [&] {
        scanFilters(catalogue);
        return true;
    });
    // Out of memory part way: what was appended stays, sorted as usual.
    if (!scanned) catalogue.sortByName();
    logProgress("[DSHOW] End DShow Plugin Search");
    return 1;
}
