// FilterPluginEnumerator: lists the DirectShow filters registered with an
// audio input and an audio output pin, kind "DSP". Its enumerate also makes
// the module-wide filter graph that every hosted plug-in joins.
#pragma once

#include "discovery/EnumeratorBase.h"

class FilterPluginEnumerator final : public EnumeratorBase {
public:
    void* scalarDeletingDestructor(unsigned flags) noexcept override;
    KorvelInt enumerate(KorvelInt sampleRate, KorvelInt blockSize) noexcept override;
    const char* kindName() noexcept override { return "DSP"; }
};
