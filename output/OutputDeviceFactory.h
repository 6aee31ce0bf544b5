#pragma once

class OutputDevice;

// A new OutputDevice, or null when it cannot be made.
OutputDevice* createOutputDevice() noexcept;
