// Parameters, change reports and programs of a hosted effect.
//
// The host sees every parameter normalised: 0.0 at the effect's minimum and
// 1.0 at its maximum, whichever way round the effect's range runs; through
// the extension also in the effect's own units. A missing effect interface
// makes its operations answer empty or do nothing.
#include "hosting/HostedPlugin.h"

#include "support/Check.h"
#include "support/UniqueHandle.h"

#include <objbase.h>

#include <cmath>

KorvelInt HostedPlugin::paramCount() noexcept
{
    if (!mediaParamInfo) return 0;
    DWORD count = 0;
    mediaParamInfo->GetParamCount(&count);
    return KorvelInt(count);
}

void HostedPlugin::paramName(KorvelInt index, const char** textOut) noexcept
{
    if (!textOut) return;
    *textOut = "";
    answerOr(false, [&] {
        MP_PARAMINFO info{};
        if (!paramInfo(index, info)) return false;
        // paramName and paramUnit share this text: each answer lasts until
        // the next call of either.
        paramText = narrowFromWide(info.szLabel, 32);
        *textOut = paramText.c_str();
        return true;
    });
}

void HostedPlugin::paramUnit(KorvelInt index, const char** textOut) noexcept
{
    if (!textOut) return;
    *textOut = "";
    answerOr(false, [&] {
        MP_PARAMINFO info{};
        if (!paramInfo(index, info)) return false;
        paramText = narrowFromWide(info.szUnitText, 32);
        *textOut = paramText.c_str();
        return true;
    });
}

void HostedPlugin::paramValueText(KorvelInt, const char** textOut) noexcept
{
    if (textOut) *textOut = "";
}

void HostedPlugin::setParamValue(KorvelInt index, float value) noexcept
{
    answerOr(false, [&] {
        MP_PARAMINFO info{};
        if (!mediaParams || !paramInfo(index, info) || !isKnownParameterType(info.mpType)) return false;
        // Values outside 0..1 are passed on unclamped.
        const double v = realFromNormalised(info.mpdMinValue, info.mpdMaxValue, value);
        return SUCCEEDED(mediaParams->SetParam(DWORD(index), settableValue(info.mpType, v)));
    });
}

bool HostedPlugin::paramInfo(KorvelInt index, MP_PARAMINFO& info)
{
    if (!mediaParamInfo || index < 0) return false;
    return SUCCEEDED(mediaParamInfo->GetParamInfo(DWORD(index), &info));
}

bool HostedPlugin::paramShape(KorvelInt index, ParameterShape& shape, MP_PARAMINFO& info)
{
    if (!paramInfo(index, info) || !isKnownParameterType(info.mpType)) return false;
    shape.type = info.mpType;
    shape.minimum = info.mpdMinValue;
    shape.maximum = info.mpdMaxValue;
    shape.valueNames.clear();
    if (info.mpType != MPT_BOOL && info.mpType != MPT_ENUM) return true;
    // The names come from the effect's texts, when it has any.
    UniqueTaskMemory<WCHAR> text;
    if (FAILED(mediaParamInfo->GetParamText(DWORD(index), text.put())) || !text) return true;
    // The block's size bounds the walk, so that texts without their final
    // terminator are not read past their end.
    long length = -1;
    ComPtr<IMalloc> taskMemory;
    if (SUCCEEDED(CoGetMalloc(1, taskMemory.put())) && taskMemory) {
        SIZE_T bytes = taskMemory->GetSize(text.get());
        if (bytes != SIZE_T(-1)) length = long(bytes / sizeof(WCHAR));
    }
    shape.valueNames = valueNamesFromParamText(text.get(), length);
    return true;
}

bool HostedPlugin::readParam(KorvelInt index, float& value)
{
    MP_DATA data = 0.0f;
    if (!mediaParams || index < 0 || FAILED(mediaParams->GetParam(DWORD(index), &data))) return false;
    value = data;
    return true;
}

bool HostedPlugin::writeParam(KorvelInt index, float value)
{
    MP_PARAMINFO info{};
    if (std::isnan(value) || !mediaParams || !paramInfo(index, info) || !isKnownParameterType(info.mpType))
        return false;
    const double v = limitToRange(info.mpdMinValue, info.mpdMaxValue, value);
    return SUCCEEDED(mediaParams->SetParam(DWORD(index), settableValue(info.mpType, v)));
}

void HostedPlugin::setParamListener(ParameterListener* listener) noexcept
{
    paramListener = listener;
}

// The effect's own pages report a change, on whatever thread they run.
// Whatever becomes of the report, the effect hears S_OK.
STDMETHODIMP HostedPlugin::ParamsChanged(DWORD* aIndex, DWORD cPoints, MP_DATA* paData) noexcept
{
    ParameterListener* listener = paramListener;
    if (cPoints == 0 || !aIndex || !paData || !listener || !mediaParamInfo) return S_OK;
    return answerOr(S_OK, [&] {
        // Only the first parameter of a report reaches the host.
        DWORD index = aIndex[0];
        MP_PARAMINFO info{};
        if (!paramInfo(KorvelInt(index), info) || !isKnownParameterType(info.mpType)) return S_OK;
        const double normalised = normalisedFromReal(info.mpdMinValue, info.mpdMaxValue, paData[0]);
        listener->parameterChanged(this, KorvelInt(index), float(normalised));
        return S_OK;
    });
}

STDMETHODIMP HostedPlugin::ParamsBeginCapture(DWORD*, DWORD) noexcept
{
    return S_OK;
}

STDMETHODIMP HostedPlugin::ParamsEndCapture(DWORD*, DWORD) noexcept
{
    return S_OK;
}

KorvelInt HostedPlugin::programCount() noexcept
{
    if (!programList) return 0;
    int32_t count = 0;
    programList->getProgramCount(&count);
    return count;
}

void HostedPlugin::selectProgram(KorvelInt index) noexcept
{
    if (!programList) return;
    // The effect is asked for its count anew each time.
    if (index < 0 || index >= programCount()) return;
    programIndex = index;
    programList->setProgram(index);
}

void HostedPlugin::programName(const char** textOut) noexcept
{
    if (!textOut) return;
    *textOut = "";
    if (!programList) return;
    answerOr(false, [&] {
        // 128 wide characters serve the size whether the effect counts it in
        // bytes or in characters.
        wchar_t buffer[128] = {};
        if (FAILED(programList->getProgramName(programIndex, buffer, 128))) return false;
        programText = narrowFromWide(buffer, 128);
        *textOut = programText.c_str();
        return true;
    });
}
