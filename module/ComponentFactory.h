// KorvelFactory: the host's ComponentFactory. Holds nothing but its place
// among the module's live objects; every creator makes an independent
// object that the host owns.
#pragma once

#include <korvel/Korvel.h>

#include "module/ModuleLifetime.h"

class KorvelFactory final : public ComponentFactory {
public:
    void* scalarDeletingDestructor(unsigned flags) noexcept override;
    PluginEnumerator* newFilterEnumerator() noexcept override;
    PluginEnumerator* newDmoEnumerator() noexcept override;
    OutputDevice* newOutputDevice() noexcept override;
    void release() noexcept override;

private:
    ModuleObject live;
};
