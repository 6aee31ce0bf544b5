// ProgramInterface: an effect's named presets. Not a published interface,
// but hosts and effects of this family agree on its identifier and its
// table: after IUnknown's three, these three, in this order. Korvel calls it
// on the effects it hosts and the sample effects implement it, so it is
// declared once, as a plain interface with nothing of either side in it.
// The size given to getProgramName counts characters.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <cstdint>

struct ProgramInterface : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE getProgramCount(int32_t* countOut) = 0;
    virtual HRESULT STDMETHODCALLTYPE getProgramName(int32_t index, wchar_t* buffer, int32_t size) = 0;
    virtual HRESULT STDMETHODCALLTYPE setProgram(int32_t index) = 0;
};
__CRT_UUID_DECL(ProgramInterface, 0x36A22460, 0x0CC9, 0x11D0, 0x85, 0x74, 0x00, 0xA0, 0xC9, 0x05, 0x39, 0x12)
