// Parameters, change reports and programs of a hosted effect.
//
// The host sees every parameter normalised: 0.0 at the effect's minimum and
// 1.0 at its maximum, whichever way round the effect's range runs. A missing
// effect interface makes its operations answer empty or do nothing.
#include "hosting/HostedPlugin.h"

#include <cmath>

namespace {

bool isKnownType(MP_TYPE type)
{
    return type == MPT_INT || type == MPT_FLOAT || type == MPT_BOOL || type == MPT_ENUM;
}

}  // namespace

KorvelInt HostedPlugin::paramCount()
{
    if (!mediaParamInfo) return 0;
    DWORD count = 0;
    mediaParamInfo->GetParamCount(&count);
    return KorvelInt(count);
}

void HostedPlugin::paramName(KorvelInt index, const char** textOut)
{
    if (!textOut) return;
    *textOut = "";
    if (!mediaParamInfo) return;
    try {
        MP_PARAMINFO info{};
        if (FAILED(mediaParamInfo->GetParamInfo(DWORD(index), &info))) return;
        // paramName and paramUnit share this text: each answer lasts until
        // the next call of either.
        paramText = narrowFromWide(info.szLabel, 32);
        *textOut = paramText.c_str();
    } catch (...) {
        *textOut = "";
    }
}

void HostedPlugin::paramUnit(KorvelInt index, const char** textOut)
{
    if (!textOut) return;
    *textOut = "";
    if (!mediaParamInfo) return;
    try {
        MP_PARAMINFO info{};
        if (FAILED(mediaParamInfo->GetParamInfo(DWORD(index), &info))) return;
        paramText = narrowFromWide(info.szUnitText, 32);
        *textOut = paramText.c_str();
    } catch (...) {
        *textOut = "";
    }
}

void HostedPlugin::paramValueText(KorvelInt, const char** textOut)
{
    if (textOut) *textOut = "";
}

void HostedPlugin::setParamValue(KorvelInt index, float value)
{
    if (!mediaParams || !mediaParamInfo) return;
    MP_PARAMINFO info{};
    if (FAILED(mediaParamInfo->GetParamInfo(DWORD(index), &info))) return;
    double minValue = info.mpdMinValue;
    double maxValue = info.mpdMaxValue;
    // Both ways run from the minimum at 0.0 to the maximum at 1.0; values
    // outside 0..1 are passed on unclamped.
    double v = minValue > maxValue ? minValue - double(value) * (minValue - maxValue)
                                   : minValue + double(value) * (maxValue - minValue);
    float parameter;
    switch (info.mpType) {
    case MPT_FLOAT:
        parameter = float(v);
        break;
    case MPT_INT:
    case MPT_BOOL:
    case MPT_ENUM:
        // Nearest integer, halves to even (the default rounding mode).
        parameter = std::nearbyint(float(v));
        break;
    default:
        return;
    }
    mediaParams->SetParam(DWORD(index), parameter);
}

void HostedPlugin::setParamListener(ParameterListener* listener)
{
    paramListener = listener;
}

// The effect's own pages report a change, on whatever thread they run.
STDMETHODIMP HostedPlugin::ParamsChanged(DWORD* aIndex, DWORD cPoints, MP_DATA* paData)
{
    ParameterListener* listener = paramListener;
    if (cPoints == 0 || !aIndex || !paData || !listener || !mediaParamInfo) return S_OK;
    try {
        // Only the first parameter of a report reaches the host.
        DWORD index = aIndex[0];
        MP_PARAMINFO info{};
        if (FAILED(mediaParamInfo->GetParamInfo(index, &info))) return S_OK;
        if (!isKnownType(info.mpType)) return S_OK;
        double minValue = info.mpdMinValue;
        double maxValue = info.mpdMaxValue;
        double v = paData[0];
        double normalised;
        if (minValue < maxValue)
            normalised = (v - minValue) / (maxValue - minValue);
        else if (minValue > maxValue)
            normalised = 1.0 - (v - maxValue) / (minValue - maxValue);
        else
            // A parameter without a range sits at its minimum.
            normalised = 0.0;
        listener->parameterChanged(this, KorvelInt(index), float(normalised));
    } catch (...) {
    }
    return S_OK;
}

STDMETHODIMP HostedPlugin::ParamsBeginCapture(DWORD*, DWORD)
{
    return S_OK;
}

STDMETHODIMP HostedPlugin::ParamsEndCapture(DWORD*, DWORD)
{
    return S_OK;
}

KorvelInt HostedPlugin::programCount()
{
    if (!programList) return 0;
    int32_t count = 0;
    programList->getProgramCount(&count);
    return count;
}

void HostedPlugin::selectProgram(KorvelInt index)
{
    if (!programList) return;
    // The effect is asked for its count anew each time.
    if (index < 0 || index >= programCount()) return;
    programIndex = index;
    programList->setProgram(index);
}

void HostedPlugin::programName(const char** textOut)
{
    if (!textOut) return;
    *textOut = "";
    if (!programList) return;
    try {
        // 128 wide characters serve the size whether the effect counts it in
        // bytes or in characters.
        wchar_t buffer[128] = {};
        if (FAILED(programList->getProgramName(programIndex, buffer, 128))) return;
        programText = narrowFromWide(buffer, 128);
        *textOut = programText.c_str();
    } catch (...) {
        *textOut = "";
    }
}
