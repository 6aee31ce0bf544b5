// The one way an effect of ours fills in IMediaParamInfo::GetParamInfo's
// answer: shared by the sample effects and the test effects.
#pragma once

#include <windows.h>
#include <medparam.h>

// info for a parameter that jumps to each value it is set to (no envelope
// curves); label and unit are cut to the structure's 31 characters.
inline void describeParameter(MP_PARAMINFO& info, MP_TYPE type, float minimum, float maximum, float neutral,
                              const wchar_t* label, const wchar_t* unit) noexcept
{
    info = MP_PARAMINFO{};
    info.mpType = type;
    info.mopCaps = MP_CAPS_CURVE_JUMP;
    info.mpdMinValue = minimum;
    info.mpdMaxValue = maximum;
    info.mpdNeutralValue = neutral;
    lstrcpynW(info.szLabel, label, 32);
    lstrcpynW(info.szUnitText, unit, 32);
}
