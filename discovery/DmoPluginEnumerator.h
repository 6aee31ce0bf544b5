// DmoPluginEnumerator: lists the DMO audio effects that the DMO runtime
// knows, kind "DMO".
#pragma once

#include "discovery/EnumeratorBase.h"

class DmoPluginEnumerator final : public EnumeratorBase {
public:
    void* scalarDeletingDestructor(unsigned flags) noexcept override;
    KorvelInt enumerate(KorvelInt sampleRate, KorvelInt blockSize) noexcept override;
    const char* kindName() noexcept override { return "DMO"; }
};

// True for the identifier texts of the nine effects that come with
// DirectSound (exact, upper-case digits with braces).
bool isDirectSoundEffect(const char* clsidText) noexcept;
