// The change-report interfaces that effects with their own pages use to tell
// a host that the user changed a parameter. The toolchain's headers do not
// declare them; effects and hosts agree on these identifiers and layouts.
#pragma once

#include <unknwn.h>
#include <medparam.h>

struct IMediaParamsUICallback : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ParamsBeginCapture(DWORD* aIndex, DWORD cPoints) = 0;
    // aIndex[0..cPoints) changed to paData[0..cPoints).
    virtual HRESULT STDMETHODCALLTYPE ParamsChanged(DWORD* aIndex, DWORD cPoints, MP_DATA* paData) = 0;
    virtual HRESULT STDMETHODCALLTYPE ParamsEndCapture(DWORD* aIndex, DWORD cPoints) = 0;
};

struct IMediaParamsSetUICallback : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetUICallback(IMediaParamsUICallback* callback) = 0;
};

__CRT_UUID_DECL(IMediaParamsUICallback, 0xB8E0480A, 0xE08D, 0x4A5D, 0x92, 0x28, 0x24, 0x80, 0x17, 0x03, 0x23, 0x68)
__CRT_UUID_DECL(IMediaParamsSetUICallback, 0xF5011136, 0xC416, 0x48B9, 0x8C, 0x35, 0xE7, 0xC5, 0xF9, 0xAA, 0x6F, 0xDF)

extern const IID IID_IMediaParamsUICallback;
extern const IID IID_IMediaParamsSetUICallback;
