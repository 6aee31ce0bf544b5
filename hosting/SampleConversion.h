// The conversion of one host block (two channels of 32-bit float) into the
// source endpoint's standing sample, in the stream format agreed for the
// effect's input pin. Runs on the thread that processes the block; touches
// nothing but the host's buffers and the sample's buffer, allocates nothing.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <cstdint>

// One scaled sample to 16 bits: x - 0.5 rounded to nearest even by adding
// 1.5 * 2^52 and reading the low 32 bits, then clamped to the 16-bit range.
// For a fractional x that is floor(x); a whole x stays when even and drops
// by one when odd (so full scale 1.0 * 32767 gives 32766).
int16_t toInt16(double x) noexcept;

// Writes one block of `frames` frames from input[0] and input[1] into
// out in the given layout:
//   isFloat 0:           interleaved signed 16-bit pairs (always stereo)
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
