// The host tool running the sample effects through the module, block by
// block: files processed at the effects' own settings compared sample by
// sample with what the effects must give, for several block sizes, chains,
// mono files and other sample rates.
#include "tests/tools/ToolRunner.h"
#include "tests/tools/ToolSignals.h"

#include <gtest/gtest.h>

namespace {

const char tone[] = "Korvel Sample Gain/Tone";
const char echo[] = "Korvel Sample Echo";

TEST(ToolProcess, ListMarksTheSampleEffectsHostable)
{
    const ToolResult r = runTool({"list"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_NE(r.out.find("DMO  yes  Korvel Sample Echo"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DMO  yes  Korvel Sample Gain/Tone"), std::string::npos) << r.out;
}

// At its own settings (0 dB, both shelves flat) the gain passes every
// sample through, whatever the block size and however the last block ends.
TEST(ToolProcess, FlatGainPassesEverySampleThrough)
{
    ScratchFolder scratch;
    const Audio in = testSignal(44100, 10000);
    writeWav(scratch.path("in.wav"), in);
    for (const char* block : {"256", "1000", "333", "16"}) {
        SCOPED_TRACE(block);
        const ToolResult r = runTool({"process", scratch.path("in.wav"), scratch.path("out.wav"), "--effect", tone,
                                      "--block", block, "--format", "float"});
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        EXPECT_NE(r.out.find("frames    10000 in, 10000 out"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("x real time"), std::string::npos) << r.out;
        expectScaled(in, readWav(scratch.path("out.wav")), 1.0f, 10000);
    }
}

// An impulse through the echo at its own settings (350 ms, 40 % feedback,
// 35 % mix): 65 % at once, 35 % after 15435 frames, 14 % after twice that;
// two echoes in a chain multiply their responses. The tail lets them ring.
TEST(ToolProcess, EchoImpulseResponseAloneAndInAChain)
{
    ScratchFolder scratch;
    Audio in;
    in.channels.assign(2, std::vector<float>(1000, 0.0f));
    in.channels[0][100] = 0.5f;
    writeWav(scratch.path("impulse.wav"), in);
    struct Case {
        int effects;
        std::vector<std::pair<size_t, float>> expected;  // frame, level on the left
    };
    const float d = 0.65f, w = 0.35f, f = 0.4f;
    const Case cases[] = {
        {1, {{100, d}, {100 + 15435, w}, {100 + 2 * 15435, w * f}}},
        {2, {{100, d * d}, {100 + 15435, 2 * d * w}, {100 + 2 * 15435, 2 * d * w * f + w * w}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effects);
        std::vector<std::string> args = {"process", scratch.path("impulse.wav"), scratch.path("out.wav"), "--tail", "1",
                                         "--format", "float"};
        for (int i = 0; i < c.effects; ++i) args.insert(args.end(), {"--effect", echo});
        const ToolResult r = runTool(args);
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        const Audio out = readWav(scratch.path("out.wav"));
        ASSERT_EQ(out.frames(), 1000u + 44100u);
        std::vector<float> expected(out.frames(), 0.0f);
        for (const auto& e : c.expected) expected[e.first] = e.second * 0.5f;
        for (size_t i = 0; i < out.frames(); ++i) {
            ASSERT_NEAR(out.channels[0][i], expected[i], 3.0f / 32768) << "left frame " << i;
            ASSERT_NEAR(out.channels[1][i], 0.0f, 1.0f / 32768) << "right frame " << i;
        }
    }
}

TEST(ToolProcess, MonoAndOtherRatesAreProcessedAndTheRateIsNoted)
{
    ScratchFolder scratch;
    Audio in = testSignal(22050, 3000);
    in.channels.resize(1);
    writeWav(scratch.path("in.wav"), in);
    const ToolResult r = runTool({"process", scratch.path("in.wav"), scratch.path("out.wav"), "--effect", tone});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_NE(r.err.find("22050 Hz; the effects run at 44100 Hz"), std::string::npos) << r.err;
    const Audio out = readWav(scratch.path("out.wav"));
    EXPECT_EQ(out.sampleRate, 22050);
    EXPECT_EQ(out.format, SampleFormat::pcm16);
    expectScaled(in, out, 1.0f, 3000);
}

}  // namespace
