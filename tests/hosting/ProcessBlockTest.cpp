// One host block through an effect: what comes back, where the output
// pointers end up, and what is left alone.
#include "tests/hosting/HostingTestSupport.h"

#include <climits>

namespace {

using namespace hostingtest;
namespace fx = hostingfixtures;

constexpr int32_t frames = 256;

class ProcessBlockTest : public ::testing::Test {
protected:
    InnerGraph inner{frames};
};

// Awkward values for the float path: beyond full scale, signed zero,
// a denormal, infinities and a NaN with a payload.
void fillAwkward(HostBlock& block)
{
    const uint32_t specials[] = {0x80000000u, 0x00000001u, 0x7F800000u, 0xFF800000u, 0x7FC01234u, 0x40000000u};
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < sizeof specials / 4; ++i)
            std::memcpy(&block.in[c][i * 7 + c], &specials[i], 4);
}

TEST_F(ProcessBlockTest, FloatStreamsPassTheHostSamplesBitForBitAndAdvanceBothPointers)
{
    PluginPtr plugin(InnerGraph::create(fx::floatStereo, false));
    ASSERT_NE(plugin, nullptr);
    HostBlock block(frames);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        block.fill(0.1f + float(round));
        fillAwkward(block);
        block.reset();
        block.process(plugin.get());
        EXPECT_EQ(std::memcmp(block.out[0].data(), block.in[0].data(), frames * 4), 0);
        EXPECT_EQ(std::memcmp(block.out[1].data(), block.in[1].data(), frames * 4), 0);
        EXPECT_EQ(block.outPtr[0], block.out[0].data() + frames);
        EXPECT_EQ(block.outPtr[1], block.out[1].data() + frames);
        EXPECT_TRUE(block.guardsUntouched());
    }
}

TEST_F(ProcessBlockTest, SixteenBitStreamsGiveTheQuantisedSamplesAndAdvanceBothPointers)
{
    struct Case {
        const char* name;
        const CLSID* clsid;
        bool isDmo;
    };
    const Case cases[] = {
        {"16-bit stereo filter", &fx::int16StereoOnly, false},
        {"float in, 16-bit out", &fx::floatInInt16Out, false},
        {"DMO", &fx::passThroughDmo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginPtr plugin(InnerGraph::create(*c.clsid, c.isDmo));
        ASSERT_NE(plugin, nullptr);
        HostBlock block(frames);
        block.in[0][0] = 1.0f;
        block.in[0][1] = -1.0f;
        block.in[1][0] = 2.0f;
        block.in[1][1] = -2.0f;
        block.process(plugin.get());
        for (int ch = 0; ch < 2; ++ch)
            for (int32_t i = 0; i < frames; ++i)
                ASSERT_EQ(block.out[ch][i], quantised(block.in[ch][i])) << "channel " << ch << " frame " << i;
        // Full scale both ways comes back as it went in; beyond it clamps.
        EXPECT_EQ(block.out[0][0], 1.0f);
        EXPECT_EQ(block.out[0][1], -1.0f);
        EXPECT_EQ(block.out[1][0], 1.0f);
        EXPECT_EQ(block.out[1][1], -1.000030517578125f);
        EXPECT_EQ(block.outPtr[0], block.out[0].data() + frames);
        EXPECT_EQ(block.outPtr[1], block.out[1].data() + frames);
        EXPECT_TRUE(block.guardsUntouched());
    }
}

TEST_F(ProcessBlockTest, AOneChannelStreamCarriesTheFirstChannelAndLeavesThePointersWhereTheyWere)
{
    PluginPtr plugin(InnerGraph::create(fx::floatMonoOnly, false));
    ASSERT_NE(plugin, nullptr);
    HostBlock block(frames);
    fillAwkward(block);
    block.process(plugin.get());
    EXPECT_EQ(std::memcmp(block.out[0].data(), block.in[0].data(), frames * 4), 0);
    EXPECT_TRUE(block.outputUntouched(1));
    EXPECT_EQ(block.outPtr[0], block.out[0].data());
    EXPECT_EQ(block.outPtr[1], block.out[1].data());
    EXPECT_TRUE(block.guardsUntouched());
}

TEST_F(ProcessBlockTest, TheReservedArgumentChangesNothing)
{
    PluginPtr plugin(InnerGraph::create(fx::floatStereo, false));
    ASSERT_NE(plugin, nullptr);
    for (int32_t reserved : {0, 1, -1, INT_MAX, INT_MIN}) {
        SCOPED_TRACE(reserved);
        HostBlock block(frames);
        block.process(plugin.get(), reserved);
        EXPECT_EQ(std::memcmp(block.out[0].data(), block.in[0].data(), frames * 4), 0);
        EXPECT_EQ(std::memcmp(block.out[1].data(), block.in[1].data(), frames * 4), 0);
    }
}

TEST_F(ProcessBlockTest, WhatAnEffectDeliversBeyondOneBlockIsDropped)
{
    {
        SCOPED_TRACE("swallows every sample");
        PluginPtr plugin(InnerGraph::create(fx::swallowsSamples, false));
        ASSERT_NE(plugin, nullptr);
        HostBlock block(frames);
        block.process(plugin.get());
        EXPECT_TRUE(block.outputUntouched(0));
        EXPECT_TRUE(block.outputUntouched(1));
        EXPECT_EQ(block.outPtr[0], block.out[0].data());
    }
    {
        SCOPED_TRACE("delivers twice per sample");
        PluginPtr plugin(InnerGraph::create(fx::deliversTwice, false));
        ASSERT_NE(plugin, nullptr);
        HostBlock block(frames);
        block.process(plugin.get());
        EXPECT_EQ(std::memcmp(block.out[0].data(), block.in[0].data(), frames * 4), 0);
        EXPECT_EQ(block.outPtr[0], block.out[0].data() + frames);
        EXPECT_TRUE(block.guardsUntouched());
    }
}

// Output that arrives after processBlock has returned (here: an effect that
// holds every sample back and delivers it later, from another call) must not
// be written through the host's pointers of that block: they are stale then.
TEST_F(ProcessBlockTest, OutputDeliveredAfterTheBlockIsDropped)
{
    PluginPtr plugin(InnerGraph::create(fx::swallowsSamples, false));
    ASSERT_NE(plugin, nullptr);
    ComPtr<IHostingProbe> probe = probeOf(static_cast<HostedPlugin*>(plugin.get()));
    ASSERT_TRUE(probe);
    HostBlock block(frames);
    block.process(plugin.get());
    ASSERT_TRUE(block.outputUntouched(0));
    EXPECT_EQ(probe->DeliverLate(), S_OK);
    EXPECT_TRUE(block.outputUntouched(0));
    EXPECT_TRUE(block.outputUntouched(1));
    EXPECT_EQ(block.outPtr[0], block.out[0].data());
    EXPECT_EQ(block.outPtr[1], block.out[1].data());
}

// Every 16-bit value, as a host that read it from a 16-bit file holds it
// (k / 32767), comes back through a 16-bit effect at unity bit for bit, and
// so goes back to the same 16-bit value.
TEST_F(ProcessBlockTest, EverySixteenBitValueComesBackExactlyThroughASixteenBitStream)
{
    struct Case {
        const char* name;
        const CLSID* clsid;
        bool isDmo;
    };
    const Case cases[] = {
        {"16-bit stereo filter", &fx::int16StereoOnly, false},
        {"DMO in the platform's wrapper", &fx::passThroughDmo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginPtr plugin(InnerGraph::create(*c.clsid, c.isDmo));
        ASSERT_NE(plugin, nullptr);
        HostBlock block(frames);
        int32_t next = -32768;
        static_assert(65536 % (2 * frames) == 0, "whole blocks");
        while (next <= 32767) {
            block.reset();
            for (int ch = 0; ch < 2; ++ch)
                for (int32_t i = 0; i < frames; ++i) block.in[ch][i] = floatFromInt16(int16_t(next++));
            block.process(plugin.get());
            for (int ch = 0; ch < 2; ++ch)
                for (int32_t i = 0; i < frames; ++i)
                    ASSERT_EQ(std::memcmp(&block.out[ch][i], &block.in[ch][i], 4), 0)
                        << "16-bit value " << int16FromFloat(block.in[ch][i]);
        }
    }
}

// The standing sample is sized for the block size at creation; a block
// size that grows later must not make the conversion write past it.
TEST_F(ProcessBlockTest, ABlockSizeThatGrewAfterCreationStaysInsideTheSample)
{
    struct Case {
        const char* name;
        const CLSID* clsid;
        bool isDmo;
    };
    const Case cases[] = {
        {"float stereo", &fx::floatStereo, false},
        {"float mono", &fx::floatMonoOnly, false},
        {"16-bit stereo", &fx::int16StereoOnly, false},
        {"DMO", &fx::passThroughDmo, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moduleSettings().blockSize = frames;
        PluginPtr plugin(InnerGraph::create(*c.clsid, c.isDmo));
        ASSERT_NE(plugin, nullptr);
        HostedPlugin* hosted = static_cast<HostedPlugin*>(plugin.get());
        const LONG sampleSize = hosted->sourceEndpoint()->outputPin()->currentSample->GetSize();

        moduleSettings().blockSize = frames * 4;
        HostBlock block(frames * 4);
        block.process(plugin.get());
        // The sample still holds one block of the old size, and that much
        // comes through.
        EXPECT_EQ(hosted->sourceEndpoint()->outputPin()->currentSample->GetSize(), sampleSize);
        for (int32_t i = 0; i < frames; ++i)
            ASSERT_EQ(block.out[0][i], c.isDmo || c.clsid == &fx::int16StereoOnly ? quantised(block.in[0][i])
                                                                                    : block.in[0][i])
                << i;
        for (int32_t i = frames; i < frames * 4; ++i) ASSERT_EQ(block.out[0][i], HostBlock::sentinel) << i;
        EXPECT_TRUE(block.guardsUntouched());
    }
    moduleSettings().blockSize = frames;
}

}  // namespace
