// KorvelFactory: the host's ComponentFactory. Holds nothing; every creator
// makes an independent object that the host owns.
#pragma once

#include <korvel/Korvel.h>

class KorvelFactory final : public ComponentFactory {
public:
    void* scalarDeletingDestructor(unsigned flags) override;
    PluginEnumerator* newFilterEnumerator() override;
    PluginEnumerator* newDmoEnumerator() override;
    OutputDevice* newOutputDevice() override;
    void release() override;
};
