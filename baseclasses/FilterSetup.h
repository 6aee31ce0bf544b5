// Filter setup data and its registration in the platform's legacy filter
// list (IFilterMapper): the filter's name and merit, and per pin its flags
// and media types. Plain data and a free function; no lock.
#pragma once

#include <windows.h>
#include <strmif.h>

typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN;

struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};

// Writes (bRegister TRUE) or removes the filter's entry, its pins and their
// media types through mapper. On registration a failure of any part removes
// the filter's entry again.
HRESULT AMovieSetupRegisterFilter(const AMOVIESETUP_FILTER* setup, IFilterMapper* mapper, BOOL bRegister) noexcept;
