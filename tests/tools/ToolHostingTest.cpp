// The host tool's commands that run effects, on the sample effects: a file
// processed through the gain compared sample by sample with what the gain
// must give, chains, state files round trip, the parameter and program
// errors, info and the editor's picture.
#include "tests/tools/ToolRunner.h"
#include "tools/korvel/Wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

const char tone[] = "Korvel Sample Gain/Tone";
const char echo[] = "Korvel Sample Echo";

// Every 16-bit value that matters: full scale both ways, zero, small values
// and a ramp, different on the two channels.
Audio testSignal(int rate, size_t frames)
{
    Audio a;
    a.sampleRate = rate;
    a.channels.assign(2, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        const int32_t l = int32_t((i * 2654435761u) % 65536) - 32768;
        a.channels[0][i] = fromInt16(int16_t(l));
        a.channels[1][i] = fromInt16(int16_t(i % 2 ? 1000 - int(i % 700) : -int(i % 3000)));
    }
    a.channels[0][0] = 1.0f - 1.0f / 32768;
    a.channels[0][1] = -1.0f;
    return a;
}

// The gain at a normalised setting n: -24 dB at 0 to +12 dB at 1.
float gainAt(double n) { return float(std::pow(10.0, (-24.0 + 36.0 * n) / 20.0)); }

// The effect sees the host's float through 16-bit samples on both sides;
// allow the conversions three steps of 16-bit each way.
void expectScaled(const Audio& in, const Audio& out, float gain, size_t frames)
{
    ASSERT_EQ(out.channels.size(), in.channels.size());
    ASSERT_EQ(out.frames(), frames);
    for (size_t c = 0; c < in.channels.size(); ++c)
        for (size_t i = 0; i < frames; ++i) {
            const float expected = std::max(-1.0f, std::min(1.0f, in.channels[c][i] * gain));
            ASSERT_NEAR(out.channels[c][i], expected, 3.0f / 32768) << "channel " << c << " frame " << i;
        }
}

TEST(ToolHosting, ListMarksTheSampleEffectsHostable)
{
    const ToolResult r = runTool({"list"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_NE(r.out.find("DMO  yes  Korvel Sample Echo"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DMO  yes  Korvel Sample Gain/Tone"), std::string::npos) << r.out;
}

TEST(ToolHosting, InfoShowsParametersProgramsAndEditor)
{
    const ToolResult r = runTool({"info", echo});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    for (const char* part : {"kind        DMO", "{95618A55-CA62-4184-A588-65442E6C5265}", "parameters  4", "Delay",
                             "[ms]", "Ping-pong", "programs    4", "Slapback", "Long tail", "editor      yes"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
}

TEST(ToolHosting, GainProcessesEverySampleAsExpected)
{
    ScratchFolder scratch;
    const Audio in = testSignal(44100, 10000);
    writeWav(scratch.path("in.wav"), in);
    // Block sizes that do and do not divide the file.
    for (const char* block : {"256", "1000", "333"}) {
        SCOPED_TRACE(block);
        const ToolResult r = runTool({"process", scratch.path("in.wav"), scratch.path("out.wav"), "--effect", tone,
                                      "--param", "Gain=0.5", "--block", block, "--format", "float"});
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        EXPECT_NE(r.out.find("frames    10000 in, 10000 out"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("x real time"), std::string::npos) << r.out;
        expectScaled(in, readWav(scratch.path("out.wav")), gainAt(0.5), 10000);
    }
}

TEST(ToolHosting, ChainAppliesEachEffectInTurnAndProgramsSelect)
{
    ScratchFolder scratch;
    const Audio in = testSignal(44100, 5000);
    writeWav(scratch.path("in.wav"), in);
    // Two gains of -6 dB, and program 4 ("Quiet (-12 dB)") on a third.
    ToolResult r = runTool({"process", scratch.path("in.wav"), scratch.path("out.wav"), "--effect", tone, "--param",
                            "gain=0.5", "--effect", tone, "--param", "Gain=0.5", "--format", "float"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    expectScaled(in, readWav(scratch.path("out.wav")), gainAt(0.5) * gainAt(0.5), 5000);
    r = runTool({"process", scratch.path("in.wav"), scratch.path("out.wav"), "--effect", tone, "--program", "4",
                 "--format", "float"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    expectScaled(in, readWav(scratch.path("out.wav")), gainAt(12.0 / 36.0), 5000);
}

TEST(ToolHosting, MonoAndOtherRatesAreProcessedAndTheRateIsNoted)
{
    ScratchFolder scratch;
    Audio in = testSignal(22050, 3000);
    in.channels.resize(1);
    writeWav(scratch.path("in.wav"), in);
    const ToolResult r = runTool({"process", scratch.path("in.wav"), scratch.path("out.wav"), "--effect", tone,
                                  "--param", "Gain=0.5"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_NE(r.err.find("22050 Hz; the effects run at 44100 Hz"), std::string::npos) << r.err;
    const Audio out = readWav(scratch.path("out.wav"));
    EXPECT_EQ(out.sampleRate, 22050);
    EXPECT_EQ(out.format, SampleFormat::pcm16);
    expectScaled(in, out, gainAt(0.5), 3000);
}

// Saved state loads into a new run and saves again to the same bytes; the
// output of the loaded run equals that of the run that saved it.
TEST(ToolHosting, StateRoundTripsThroughFiles)
{
    ScratchFolder scratch;
    writeWav(scratch.path("in.wav"), testSignal(44100, 8000));
    ToolResult r = runTool({"process", scratch.path("in.wav"), scratch.path("a.wav"), "--effect", echo, "--program",
                            "2", "--param", "Feedback=0.25", "--param", "Delay=0.05", "--state-out",
                            scratch.path("echo.state")});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    r = runTool({"process", scratch.path("in.wav"), scratch.path("b.wav"), "--effect", echo, "--state-in",
                 scratch.path("echo.state"), "--state-out", scratch.path("again.state")});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    const std::vector<uint8_t> saved = readBytes(scratch.path("echo.state"));
    ASSERT_GE(saved.size(), 16u);
    EXPECT_EQ(saved[4], 1) << "version";
    EXPECT_EQ(saved[8], 2) << "program";
    EXPECT_EQ(saved, readBytes(scratch.path("again.state")));
    EXPECT_EQ(readBytes(scratch.path("a.wav")), readBytes(scratch.path("b.wav")));
}

TEST(ToolHosting, BadSettingsGetOneMessageAndNoOutputFile)
{
    ScratchFolder scratch;
    writeWav(scratch.path("in.wav"), testSignal(44100, 1000));
    writeBytes(scratch.path("short.state"), {40, 0, 0, 0, 1, 0, 0, 0});
    writeBytes(scratch.path("tiny.state"), {1, 0});
    struct Case { std::vector<std::string> options; const char* message; };
    const Case cases[] = {
        {{"--param", "Loudness=0.5"}, "has no parameter 'Loudness'; its parameters are: 'Gain' 'Bass' 'Treble'"},
        {{"--param", "Gain=1.5"}, "outside 0 to 1"},
        {{"--param", "Gain=-6dB"}, "without a unit"},
        {{"--param", "Gain=loud"}, "not a number"},
        {{"--program", "5"}, "outside 0 to 4"},
        {{"--program", "-1"}, "outside 0 to 4"},
        {{"--state-in", "missing.state"}, "cannot open"},
        {{"--state-in", "short.state"}, "not a state file of one effect"},
        {{"--state-in", "tiny.state"}, "not a state file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"process", scratch.path("in.wav"), scratch.path("out.wav"), "--effect", tone};
        for (const std::string& o : c.options) args.push_back(o.find(".state") != std::string::npos ? scratch.path(o) : o);
        const ToolResult r = runTool(args);
        EXPECT_EQ(r.exitCode, 1u);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(scratch.path("out.wav")));
    }
}

TEST(ToolHosting, EditorSavesAPictureOfItsWindow)
{
    ScratchFolder scratch;
    const ToolResult r = runTool({"editor", tone, "--screenshot", scratch.path("editor.png"), "--wait", "300"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    const std::vector<uint8_t> png = readBytes(scratch.path("editor.png"));
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    const uint32_t width = uint32_t(png[16]) << 24 | png[17] << 16 | png[18] << 8 | png[19];
    EXPECT_GT(width, 100u);
}

}  // namespace
