// The conversion of one host block (two channels of 32-bit float) into the
// source endpoint's standing sample, in the stream format agreed for the
// effect's input pin. Runs on the thread that processes the block; touches
// nothing but the host's buffers and the sample's buffer, allocates nothing.
#pragma once

#include "support/Int16Sample.h"

#include <windows.h>
#include <strmif.h>
#include <cstdint>

// Writes one block of `frames` frames from input[0] and input[1] into the
// standing sample's buffer `out` in the given layout:
//   isFloat 0:           interleaved signed 16-bit pairs (always stereo),
//                        each sample int16FromFloat
//   isFloat, 1 channel:  input[0]'s floats as they are
//   isFloat, otherwise:  interleaved float pairs, bit for bit
// The buffer holds capacity bytes (the sample's size, which the source pin
// reads once when it takes the sample): nothing is written past it when the
// block size has grown since the sample was sized, and no more than `frames`
// frames are read from either channel. The sample's actual data length is
// left as it is.
void fillSample(const float* const* input, int32_t frames, int32_t isFloat, int32_t channelCount, void* out,
                int32_t capacity) noexcept;
