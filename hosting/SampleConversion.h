// The conversion of one host block (two channels of 32-bit float) into the
// source endpoint's standing sample, in the stream format agreed for the
// effect's input pin. Runs on the thread that processes the block; touches
// nothing but the host's buffers and the sample's buffer, allocates nothing.
#pragma once

#include "support/Int16Sample.h"

#include <windows.h>
#include <strmif.h>
#include <cstdint>

// Writes one block of `frames` frames from input[0] and input[1] into
// out in the given layout:
//   isFloat 0:           interleaved signed 16-bit pairs (always stereo),
//                        each sample int16FromFloat
//   isFloat, 1 channel:  input[0]'s floats as they are
//   isFloat, otherwise:  interleaved float pairs, bit for bit
// The buffer holds capacity bytes; nothing is written past it, and no more
// than `frames` frames are read from either channel.
void convertBlock(const float* const* input, int32_t frames, int32_t isFloat, int32_t channelCount,
                  void* out, int32_t capacity) noexcept;

// The block of blockSize frames into the sample's buffer (GetPointer,
// GetSize), bounded by the sample's size when the block has grown since the
// sample was sized. The sample's actual data length is left as it is.
void fillSample(const float* const* input, IMediaSample* sample, int32_t isFloat, int32_t channelCount,
                int32_t blockSize) noexcept;
