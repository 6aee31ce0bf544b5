#include "hosting/HostedPlugin.h"

// Not built yet: an effect without parameters or programs.
KorvelInt HostedPlugin::paramCount() { return 0; }
void HostedPlugin::paramName(KorvelInt, const char** textOut) { if (textOut) *textOut = ""; }
void HostedPlugin::paramValueText(KorvelInt, const char** textOut) { if (textOut) *textOut = ""; }
void HostedPlugin::paramUnit(KorvelInt, const char** textOut) { if (textOut) *textOut = ""; }
void HostedPlugin::setParamValue(KorvelInt, float) {}
void HostedPlugin::setParamListener(ParameterListener* listener) { paramListener = listener; }
KorvelInt HostedPlugin::programCount() { return 0; }
void HostedPlugin::selectProgram(KorvelInt) {}
void HostedPlugin::programName(const char** textOut) { if (textOut) *textOut = ""; }
STDMETHODIMP HostedPlugin::ParamsBeginCapture(DWORD*, DWORD) { return S_OK; }
STDMETHODIMP HostedPlugin::ParamsChanged(DWORD*, DWORD, MP_DATA*) { return S_OK; }
STDMETHODIMP HostedPlugin::ParamsEndCapture(DWORD*, DWORD) { return S_OK; }
