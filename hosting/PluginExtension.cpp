/*
 * Answers the host's extended parameter, latency and rate calls by forwarding each to the one
 * plug-in it belongs to. Parameter descriptions are fetched from the effect anew on each call, so
 * only the last name text and the last value text are kept here. Failures become a plain return
 * value or an empty text.
 */
#include "hosting/PluginExtension.h"

#include "hosting/HostedPlugin.h"
#include "support/Check.h"

namespace {

// Parameters of a kind the effect's interfaces do not define are not served.
bool served(HostedPlugin& plugin, KorvelInt index, MP_PARAMINFO& info)
{
    // paramInfo goes first: it refuses a negative index or an absent interface, and it fills in
    // the mpType that the second test reads.
    return plugin.paramInfo(index, info) && isKnownParameterType(info.mpType);
}

}  // namespace

KorvelInt HostedPluginExtension::paramType(KorvelInt index) noexcept
{
    return answerOr<KorvelInt>(-1, [&] {
        MP_PARAMINFO info{};
        // Failure is -1 here and not 0, because 0 is itself a kind (MPT_INT).
        return served(plugin, index, info) ? KorvelInt(info.mpType) : -1;
    });
}

KorvelInt HostedPluginExtension::paramRange(KorvelInt index, float* minimum, float* maximum,
                                            float* defaultValue) noexcept
{
    return answerOr<KorvelInt>(0, [&] {
        MP_PARAMINFO info{};
        if (!served(plugin, index, info)) return 0;
        if (minimum) *minimum = info.mpdMinValue;
        if (maximum) *maximum = info.mpdMaxValue;
        if (defaultValue) *defaultValue = info.mpdNeutralValue;
        return 1;
    });
}

KorvelInt HostedPluginExtension::paramCurrent(KorvelInt index, float* value, float* normalised) noexcept
{
    return answerOr<KorvelInt>(0, [&] {
        MP_PARAMINFO info{};
        float current = 0.0f;
        // Both reads come before either output is written, so a failure leaves the caller's values
        // untouched.
        if (!served(plugin, index, info) || !plugin.readParam(index, current)) return 0;
        if (value) *value = current;
        // A range of 20 to 220 with 70 current gives 0.25; a reversed range of 10 to 0 with 2.5
        // gives 0.75.
        if (normalised) *normalised = float(normalisedFromReal(info.mpdMinValue, info.mpdMaxValue, current));
        return 1;
    });
}

KorvelInt HostedPluginExtension::setParamReal(KorvelInt index, float value) noexcept
{
    // Unlike setParamValue, writeParam limits to the range and refuses NaN: on an integer range of
    // 0 to 10, 12.7 is set as 10.
    return answerOr<KorvelInt>(0, [&] { return plugin.writeParam(index, value) ? 1 : 0; });
}

KorvelInt HostedPluginExtension::valueNameCount(KorvelInt index) noexcept
{
    return answerOr<KorvelInt>(0, [&] {
        ParameterShape shape;
        MP_PARAMINFO info{};
        // The leading :: is needed, as the member of the same name hides the free function.
        return plugin.paramShape(index, shape, info) ? KorvelInt(::valueNameCount(shape)) : 0;
    });
}

void HostedPluginExtension::valueName(KorvelInt index, KorvelInt position, const char** textOut) noexcept
{
    if (!textOut) return;
    *textOut = "";
    answerOr(false, [&] {
        ParameterShape shape;
        MP_PARAMINFO info{};
        if (!plugin.paramShape(index, shape, info)) return false;
        nameText = valueNameOf(shape, position);
        *textOut = nameText.c_str();
        return true;
    });
}

void HostedPluginExtension::formatValue(KorvelInt index, float value, const char** textOut) noexcept
{
    if (!textOut) return;
    *textOut = "";
    answerOr(false, [&] {
        ParameterShape shape;
        MP_PARAMINFO info{};
        if (!plugin.paramShape(index, shape, info)) return false;
        valueText = formatParameterValue(shape, value, narrowFromWide(info.szUnitText, 32).str());
        *textOut = valueText.c_str();
        return true;
    });
}

KorvelInt HostedPluginExtension::latency(KorvelInt* frames) noexcept
{
    if (frames) *frames = 0;
    return answerOr<KorvelInt>(0, [&] {
        int32_t reported = 0;
        // A return of 0 means no latency was reported, while 1 with 0 frames means the effect
        // reported none. At 48000 Hz, 100000 units of 100 ns become 480 frames.
        if (!plugin.reportedLatency(reported)) return 0;
        if (frames) *frames = reported;
        return 1;
    });
}

KorvelInt HostedPluginExtension::setSampleRate(KorvelInt rate) noexcept
{
    return answerOr<KorvelInt>(0, [&] { return plugin.changeSampleRate(rate) ? 1 : 0; });
}

KorvelInt HostedPluginExtension::sampleRate() noexcept
{
    return plugin.streamRate();
}
