// A host's own sample rate: the plug-in renegotiates both connections at it,
// the effect then runs at it (the sample echo's delay lands on the frame it
// should), and an effect that refuses a rate leaves the plug-in as it was.
#include "tests/hosting/HostingTestSupport.h"

#include "fixtures/ExtensionFixtures.h"

#include <mediaobj.h>

#include <cstdint>

namespace {

using namespace hostingtest;
namespace fx = hostingfixtures;
namespace ext = extensionfixtures;

// Takes hosted plug-ins through setSampleRate and reads the outcome back from several places: the
// rate the extension reports, the stream formats on the two endpoint pins and, for a DMO, the
// effect's own current input type. Where formats are not enough, audio is pushed through in blocks
// of this many frames and the output is inspected. A refused rate has to leave all of these as
// they were. Each case makes a plug-in of its own, so no rate or delay line carries over from one
// case to the next.
constexpr int32_t frames = 256;

// Korvel Sample Echo, as the sample effects DLL registers it.
constexpr CLSID sampleEcho = {0x95618A55, 0xCA62, 0x4184, {0xA5, 0x88, 0x65, 0x44, 0x2E, 0x6C, 0x52, 0x65}};
// Parameter indexes passed to setParamReal and paramCurrent, counted from 0, so their order must
// stay that of the effect's own parameters.
enum { echoDelay, echoFeedback, echoMix, echoPingPong };

// One effect of a table of cases.
struct Effect {
    const char* name;
    const CLSID* clsid;
    bool isDmo;
};

// The cast rests on the name alone: whatever answers to it must be a PluginExtension. Callers use
// the result at once, so this is for plug-ins that do answer.
PluginExtension* extensionOf(PluginBase* plugin)
{
    return static_cast<PluginExtension*>(plugin->findInterface(KORVEL_PLUGIN_EXTENSION_NAME));
}

// A type without a format block gives 0, a rate no test expects, so the comparison fails instead
// of a null pointer being read.
DWORD streamRateOf(const CMediaType& type)
{
    return type.pbFormat ? reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->nSamplesPerSec : 0;
}

// The rate each endpoint converts at, and the rate the effect's own stream
// runs at where it is a DMO.
struct Rates {
    // effect stays 0 for a plain filter and for a DMO without a current input type, which is why
    // the tests compare it only where isDmo is set.
    DWORD source, target, effect;
};

Rates ratesOf(HostedPlugin* plugin)
{
    Rates r{streamRateOf(plugin->sourceEndpoint()->outputPin()->streamFormat),
            streamRateOf(plugin->targetEndpoint()->inputPin()->streamFormat), 0};
    // The interface query tells the two kinds apart: dmo is null when the effect filter does not
    // answer for IMediaObject, and the block below is then skipped.
    ComPtr<IMediaObject> dmo = ComPtr<IBaseFilter>::retain(plugin->effectFilter()).query<IMediaObject>();
    DMO_MEDIA_TYPE type{};
    if (dmo && SUCCEEDED(dmo->GetInputCurrentType(0, &type))) {
        r.effect = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->nSamplesPerSec;
        // GetInputCurrentType hands the caller a format block of its own, so the rate is copied
        // out before the block is freed here.
        CoTaskMemFree(type.pbFormat);
    }
    return r;
}

// The frame of the first nonzero sample of the left channel in `blocks`
// blocks after a unit impulse at frame 0, and how many frames were nonzero.
struct Heard {
    // -1 means that nothing was heard. 0 could not serve, since a frame 0 result is a valid answer
    // for an effect without delay.
    int64_t first = -1;
    int nonzero = 0;
    float value = 0.0f;
};

// Feeds one continuous stream cut into blocks, so an echo may surface many blocks after the
// impulse. The caller must ask for enough blocks to cover the expected delay, otherwise first
// stays -1.
Heard impulseThrough(PluginBase* plugin, int blocks)
{
    Heard heard;
    HostBlock block(frames);
    for (int b = 0; b < blocks; ++b) {
        // The same block is reused, so the input is silenced each round; otherwise the impulse of
        // block 0 would be played again in the later ones.
        for (int c = 0; c < 2; ++c) std::fill(block.in[c].begin(), block.in[c].end(), 0.0f);
        if (b == 0) block.in[0][0] = block.in[1][0] = 0.5f;
        // Processing moves outPtr on by a block, as the renegotiation test checks, so a reused
        // block is reset before each call.
        block.reset();
        block.process(plugin);
        for (int32_t i = 0; i < frames; ++i) {
            if (block.out[0][i] == 0.0f) continue;
            if (heard.first < 0) {
                // Position in the whole stream, not in the block: an echo at sample 58 of block 17
                // gives 17 * 256 + 58 = 4410.
                heard.first = int64_t(b) * frames + i;
                heard.value = block.out[0][i];
            }
            ++heard.nonzero;
        }
    }
    return heard;
}

TEST(SampleRate, TheSampleEchoLandsOnItsDelayInFramesAtEveryRate)
{
    HostSession session(frames);
    ASSERT_TRUE(session.ready());
    if (!session.lists(sampleEcho, true)) GTEST_SKIP() << "the sample effects are not installed";
    const struct {
        KorvelInt rate;
        int64_t delayFrames;  // 100 ms
    } cases[] = {{44100, 4410}, {48000, 4800}, {96000, 9600}, {88200, 8820}, {192000, 19200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        PluginPtr echo(session.create(sampleEcho, true));
        ASSERT_NE(echo, nullptr);
        PluginExtension* extension = extensionOf(echo.get());
        // The echo alone, once: 100 ms, no feedback, all wet. Set before the
        // rate, so that they are seen to survive the change.
        ASSERT_EQ(extension->setParamReal(echoDelay, 100.0f), 1);
        ASSERT_EQ(extension->setParamReal(echoFeedback, 0.0f), 1);
        ASSERT_EQ(extension->setParamReal(echoMix, 100.0f), 1);
        // The new rate must rescale the delay line while the parameter stays in milliseconds: 100
        // ms is 4410 frames at 44100 and 19200 at 192000.
        ASSERT_EQ(extension->setSampleRate(c.rate), 1);
        EXPECT_EQ(extension->sampleRate(), c.rate);
        float delay = 0;
        ASSERT_EQ(extension->paramCurrent(echoDelay, &delay, nullptr), 1);
        EXPECT_EQ(delay, 100.0f);

        // The division finds the block that holds the echo, and the two added blocks take in that
        // one and another after it, where a stray repeat would show. For 4410 frames, 4410 / 256 =
        // 17, so 19 blocks or 4864 frames are run.
        const Heard heard = impulseThrough(echo.get(), int(c.delayFrames / frames) + 2);
        EXPECT_EQ(heard.first, c.delayFrames);
        EXPECT_EQ(heard.nonzero, 1) << "one echo of one impulse, both channels";
        EXPECT_EQ(heard.value, quantised(0.5f));
    }
}

TEST(SampleRate, BothConnectionsAreRenegotiatedAtTheHostsRate)
{
    InnerGraph inner(frames);
    const Effect cases[] = {
        {"filter, float both sides", &fx::floatStereo, false},
        {"filter, float in and 16-bit out", &fx::floatInInt16Out, false},
        {"DMO", &ext::latencyDmo, true},
    };
    for (const Effect& c : cases) {
        SCOPED_TRACE(c.name);
        PluginPtr plugin(InnerGraph::create(*c.clsid, c.isDmo));
        ASSERT_NE(plugin, nullptr);
        HostedPlugin* hosted = static_cast<HostedPlugin*>(plugin.get());
        PluginExtension* extension = extensionOf(plugin.get());
        EXPECT_EQ(extension->sampleRate(), 44100);
        // Taken before the first change, as the reference for every rate below: neither the sample
        // layout nor the buffer size may follow the rate.
        const int32_t isFloat = hosted->sourceEndpoint()->outputPin()->isFloat;
        const int32_t bufferSize = hosted->sourceEndpoint()->outputPin()->bufferSize;
        // One plug-in goes through the whole list, up and down, so each renegotiation starts from
        // the rate before it. The starting 44100 comes third, where it is a real change again.
        for (KorvelInt rate : {48000, 96000, 44100, 192000, 88200}) {
            SCOPED_TRACE(rate);
            ASSERT_EQ(extension->setSampleRate(rate), 1);
            const Rates r = ratesOf(hosted);
            EXPECT_EQ(r.source, DWORD(rate));
            EXPECT_EQ(r.target, DWORD(rate));
            if (c.isDmo) {
                EXPECT_EQ(r.effect, DWORD(rate));
            }
            // The same rows in the same order: the layouts stay.
            EXPECT_EQ(hosted->sourceEndpoint()->outputPin()->isFloat, isFloat);
            EXPECT_EQ(hosted->sourceEndpoint()->outputPin()->bufferSize, bufferSize);
            // The graph has to be running again by the time setSampleRate returns, without a
            // further setActive from the host.
            EXPECT_EQ(stateOf(hosted->effectFilter()), State_Running);
            HostBlock block(frames);
            block.process(plugin.get());
            EXPECT_EQ(block.outPtr[0], block.out[0].data() + frames) << "a whole block came back";
        }
    }
}

TEST(SampleRate, AnEffectThatRefusesARateLeavesThePluginAsItWas)
{
    InnerGraph inner(frames);
    const Effect cases[] = {
        {"DMO", &ext::upTo48kDmo, true},
        {"filter", &ext::upTo48kFilter, false},
    };
    for (const Effect& c : cases) {
        SCOPED_TRACE(c.name);
        PluginPtr plugin(InnerGraph::create(*c.clsid, c.isDmo));
        ASSERT_NE(plugin, nullptr);
        HostedPlugin* hosted = static_cast<HostedPlugin*>(plugin.get());
        PluginExtension* extension = extensionOf(plugin.get());
        // Moves off the initial 44100 first. Finding 48000 after a refusal then proves that the
        // previous rate was kept, and not that the plug-in fell back to its default.
        ASSERT_EQ(extension->setSampleRate(48000), 1);
        for (KorvelInt refused : {96000, 88200, 192000}) {
            SCOPED_TRACE(refused);
            EXPECT_EQ(extension->setSampleRate(refused), 0);
            EXPECT_EQ(extension->sampleRate(), 48000);
            // The connections are read as well as the reported rate, since a refusal could leave
            // one side already renegotiated while sampleRate still gave the old value.
            const Rates r = ratesOf(hosted);
            EXPECT_EQ(r.source, 48000u);
            EXPECT_EQ(r.target, 48000u);
            if (c.isDmo) {
                EXPECT_EQ(r.effect, 48000u);
            }
            EXPECT_EQ(stateOf(hosted->effectFilter()), State_Running);
            // Audio still passes as before.
            HostBlock block(frames);
            // Output is compared with input frame by frame, so these effects must add no delay.
            // The DMO's samples come back quantised, the filter's exactly as they went in.
            block.process(plugin.get());
            for (int32_t i = 0; i < frames; ++i)
                ASSERT_EQ(block.out[0][i], c.isDmo ? quantised(block.in[0][i]) : block.in[0][i]) << i;
        }
    }
}

TEST(SampleRate, RatesOutsideTheServedRangeAreRefusedWithoutATouch)
{
    InnerGraph inner(frames);
    PluginPtr plugin(InnerGraph::create(ext::latencyDmo, true));
    ASSERT_NE(plugin, nullptr);
    PluginExtension* extension = extensionOf(plugin.get());
    // 7999 and 384001 are refused just like the values far outside, zero and negative ones
    // included, and the rate in force is checked after each.
    for (KorvelInt rate : {0, -44100, 7999, 384001, INT32_MAX}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(extension->setSampleRate(rate), 0);
        EXPECT_EQ(extension->sampleRate(), 44100);
    }
    // Asking for the current rate answers 1, so a host may repeat its rate without taking the
    // answer for a refusal.
    EXPECT_EQ(extension->setSampleRate(44100), 1) << "the rate it has is no change";
}

TEST(SampleRate, AStoppedPluginStaysStoppedAndRunsAtTheNewRateWhenStarted)
{
    InnerGraph inner(frames);
    PluginPtr plugin(InnerGraph::create(ext::latencyDmo, true));
    ASSERT_NE(plugin, nullptr);
    HostedPlugin* hosted = static_cast<HostedPlugin*>(plugin.get());
    PluginExtension* extension = extensionOf(plugin.get());
    plugin->setActive(0);
    ASSERT_EQ(extension->setSampleRate(96000), 1);
    // Changing the rate must not start the graph as a side effect; only the setActive call below
    // may do that.
    EXPECT_EQ(stateOf(hosted->effectFilter()), State_Stopped);
    EXPECT_EQ(plugin->isActive(), 0);
    plugin->setActive(1);
    EXPECT_EQ(ratesOf(hosted).effect, 96000u);
    // The impulse enters at frame 0, so the first nonzero frame is the delay itself. A single
    // block is enough only while latencyDmoFrames is below 256.
    const Heard heard = impulseThrough(plugin.get(), 1);
    EXPECT_EQ(heard.first, ext::latencyDmoFrames);
}

TEST(SampleRate, LatencyIsInFramesAtTheRateThePluginRuns)
{
    HostSession session(frames);
    ASSERT_TRUE(session.ready());
    const struct {
        const char* name;
        const CLSID* clsid;
        bool isDmo;
        // Here frames is the latency expected for the case and hides the block size of the same
        // name; the session above still uses the block size.
        KorvelInt rate, frames;
    } cases[] = {
        // The DMO's delay is a number of frames at any rate...
        {"DMO at 48 kHz", &ext::latencyDmo, true, 48000, ext::latencyDmoFrames},
        {"DMO at 96 kHz", &ext::latencyDmo, true, 96000, ext::latencyDmoFrames},
        // ...the filter's a time: 10 ms.
        {"filter at 48 kHz", &ext::latencyFilter, false, 48000, 480},
        {"filter at 96 kHz", &ext::latencyFilter, false, 96000, 960},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginPtr plugin(session.create(*c.clsid, c.isDmo));
        ASSERT_NE(plugin, nullptr);
        PluginExtension* extension = extensionOf(plugin.get());
        // The rate is set before the latency is asked for, because a filter's 10 ms would be 441
        // frames at the initial 44100.
        ASSERT_EQ(extension->setSampleRate(c.rate), 1);
        KorvelInt latency = 0;
        ASSERT_EQ(extension->latency(&latency), 1);
        EXPECT_EQ(latency, c.frames);
    }
}

TEST(SampleRate, TheRateGivenToEnumerateChangesNothing)
{
    LoadedModule korvel;
    // Declared after korvel and before the enumerators, so that destruction, which runs backwards,
    // releases both enumerators and the factory while the module object still exists.
    std::unique_ptr<ComponentFactory, FactoryDeleter> factory(korvel.newFactory());
    ASSERT_NE(factory, nullptr);
    std::unique_ptr<PluginEnumerator, EnumeratorDeleter> filters(factory->newFilterEnumerator());
    std::unique_ptr<PluginEnumerator, EnumeratorDeleter> dmos(factory->newDmoEnumerator());
    filters->enumerate(96000, frames);
    dmos->enumerate(96000, frames);
    PluginPtr plugin(dmos->createPluginById(textOf(ext::latencyDmo).c_str()));
    ASSERT_NE(plugin, nullptr);
    // Both enumerators were given 96000, yet the new plug-in reports 44100: only setSampleRate
    // moves it.
    EXPECT_EQ(extensionOf(plugin.get())->sampleRate(), 44100);
}

}  // namespace
