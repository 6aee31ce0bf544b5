/*
 * Allocates the device with a non-throwing new; failed allocation answers null.
 */
#include "output/OutputDeviceFactory.h"

#include "output/OutputDevice.h"

#include <new>

OutputDevice* createOutputDevice() noexcept
{
    return new (std::nothrow) KorvelOutputDevice();
}
