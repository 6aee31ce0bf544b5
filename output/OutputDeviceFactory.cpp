#include "output/OutputDeviceFactory.h"

// Audio output is not built yet.
OutputDevice* createOutputDevice() noexcept
{
    return nullptr;
}
