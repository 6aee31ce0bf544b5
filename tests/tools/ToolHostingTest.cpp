// The host tool's commands that set effects up, on the sample effects: a
// file processed through the gain at a set value compared sample by sample
// with what the gain must give, programs, state files round trip, the
// parameter and program errors, info and the editor's picture.
#include "tests/tools/ToolRunner.h"
#include "tests/tools/ToolSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

const char tone[] = "Korvel Sample Gain/Tone";
const char echo[] = "Korvel Sample Echo";

TEST(ToolHosting, InfoShowsParametersProgramsAndEditor)
{
    ToolResult r = runTool({"info", echo});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    for (const char* part :
         {"kind        DMO", "{95618A55-CA62-4184-A588-65442E6C5265}", "parameters  4",
          "Delay            float  10 to 1000 ms          default 350 ms       current 350 ms",
          "Feedback         float  0 to 90 %              default 40 %", "Ping-pong        bool   Off, On",
          "programs    4", "Slapback", "Long tail", "latency     none reported",
          "rates       44100 48000 88200 96000 192000 Hz\n", "editor      yes"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    r = runTool({"info", "gain/tone", "--json"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    for (const char* part : {"{\"name\":\"Korvel Sample Gain/Tone\",\"kind\":\"DMO\",\"id\":\"{A6A8526F-",
                             "\"parameters\":[{\"index\":0,\"name\":\"Gain\",\"unit\":\"dB\",\"type\":\"float\","
                             "\"minimum\":-24,\"maximum\":12,\"default\":0,\"current\":0,\"defaultText\":\"0 dB\","
                             "\"currentText\":\"0 dB\",\"valueNames\":[]},",
                             "{\"index\":1,\"name\":\"Warm\",\"current\":false}", "\"latencyFrames\":null",
                             "\"rates\":[44100,48000,88200,96000,192000]", "\"editor\":{\"width\":"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one object, one line";
}

// What the test effects report: a choice's value names, a latency, rates
// an effect refuses.
TEST(ToolHosting, InfoShowsValueNamesLatencyAndRefusedRates)
{
    const struct {
        const char* effect;
        std::vector<const char*> parts;
    } cases[] = {
        {"Korvel Test Parameters",
         {"Shape            enum   Sine, Triangle, Square default Sine", "Depth            float  10 to 0 dB",
          "Steps            int    0 to 5                 default 1"}},
        {"Korvel Test Latency DMO", {"latency     64 frames at 44100 Hz (1.5 ms)"}},
        {"Korvel Test DMO Up To 48 kHz", {"rates       44100 48000 Hz (not 88200 96000 192000)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.effect);
        const ToolResult r = runTool({"info", c.effect});
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        for (const char* part : c.parts) EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    }
    const ToolResult r = runTool({"info", "Korvel Test Latency DMO", "--json"});
    EXPECT_NE(r.out.find("\"latencyFrames\":64"), std::string::npos) << r.out;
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
                                      "--param", "Gain=-6dB", "--block", block, "--format", "float"});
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
    // Two gains of -6 dB, set in dB and normalised, and program 4 ("Quiet
    // (-12 dB)") on a third.
    ToolResult r = runTool({"process", scratch.path("in.wav"), scratch.path("out.wav"), "--effect", tone, "--param",
                            "gain=-6", "--effect", tone, "--param-normalised", "Gain=0.5", "--format", "float"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    expectScaled(in, readWav(scratch.path("out.wav")), gainAt(0.5) * gainAt(0.5), 5000);
    // A program by number or by name, in any letter case.
    for (const char* program : {"4", "Quiet (-12 dB)", "quiet (-12 DB)"}) {
        SCOPED_TRACE(program);
        r = runTool({"process", scratch.path("in.wav"), scratch.path("out.wav"), "--effect", tone, "--program", program,
                     "--format", "float"});
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        expectScaled(in, readWav(scratch.path("out.wav")), gainAt(12.0 / 36.0), 5000);
    }
}

// Saved state loads into a new run and saves again to the same bytes; the
// output of the loaded run equals that of the run that saved it.
TEST(ToolHosting, StateRoundTripsThroughFiles)
{
    ScratchFolder scratch;
    writeWav(scratch.path("in.wav"), testSignal(44100, 8000));
    ToolResult r = runTool({"process", scratch.path("in.wav"), scratch.path("a.wav"), "--effect", echo, "--program",
                            "2", "--param-normalised", "Feedback=0.25", "--param", "Delay=59.5", "--state-out",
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

// A value as a user types it, in the effect's units, seen in what the
// effect then saves: the record's 16 bytes, the sample effects' own 32 (tag,
// version, class, program, count), then one float a parameter.
TEST(ToolHosting, ParametersTakeTheEffectsUnitsOrTheirValueNames)
{
    ScratchFolder scratch;
    writeWav(scratch.path("in.wav"), testSignal(44100, 500));
    const struct {
        const char* effect;
        std::vector<std::string> options;
        size_t index;
        float saved;
    } cases[] = {
        {echo, {"--param", "Delay=250"}, 0, 250.0f},
        {echo, {"--param", "Delay=250ms"}, 0, 250.0f},
        {echo, {"--param", "delay=250 MS"}, 0, 250.0f},
        {echo, {"--param", "Mix=40%"}, 2, 40.0f},
        {echo, {"--param", "Ping-pong=On"}, 3, 1.0f},
        {echo, {"--param", "Ping-pong=off"}, 3, 0.0f},
        {echo, {"--param", "Ping-pong=1"}, 3, 1.0f},
        {echo, {"--param-normalised", "Delay=0.5"}, 0, 505.0f},
        {tone, {"--param", "Gain=-6dB"}, 0, -6.0f},
        {tone, {"--param", "Treble=+3.5 dB"}, 2, 3.5f},
        // The last setting of a parameter wins, whichever way it was given.
        {tone, {"--param", "Gain=-6dB", "--param-normalised", "Gain=1"}, 0, 12.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.back());
        std::vector<std::string> args = {"process", scratch.path("in.wav"), scratch.path("out.wav"), "--effect", c.effect};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"--state-out", scratch.path("saved.state"), "--quiet"});
        const ToolResult r = runTool(args);
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        const std::vector<uint8_t> saved = readBytes(scratch.path("saved.state"));
        const size_t at = 48 + 4 * c.index;
        ASSERT_GE(saved.size(), at + 4);
        float value = 0;
        std::memcpy(&value, &saved[at], 4);
        EXPECT_EQ(value, c.saved);
    }
}

TEST(ToolHosting, BadSettingsGetOneMessageAndNoOutputFile)
{
    ScratchFolder scratch;
    writeWav(scratch.path("in.wav"), testSignal(44100, 1000));
    writeBytes(scratch.path("short.state"), {40, 0, 0, 0, 1, 0, 0, 0});
    writeBytes(scratch.path("tiny.state"), {1, 0});
    // Values wrong in themselves are the command line's (exit code 2); names
    // and numbers the effect does not have, and state files, are found when
    // the effects are set up, before any audio runs (1).
    struct Case { std::vector<std::string> options; DWORD exitCode; const char* message; };
    const Case cases[] = {
        {{"--param", "Loudness=0.5"}, 1, "has no parameter 'Loudness'; its parameters are: 'Gain' 'Bass' 'Treble'"},
        {{"--param-normalised", "Gain=1.5"}, 2, "outside 0 to 1"},
        {{"--param-normalised", "Gain=-6dB"}, 2, "without a unit"},
        {{"--param-normalised", "Gain=loud"}, 2, "not a number"},
        {{"--param", "Gain=loud"}, 1, "'loud' is not a number of dB from -24 to 12"},
        {{"--param", "Gain=20dB"}, 1, "20 dB is outside -24 to 12 dB"},
        {{"--param", "Gain=-6ms"}, 1, "Gain is in dB, not ms"},
        {{"-e", echo, "--param", "Ping-pong=maybe"}, 1, "'maybe' is not Off or On (or 0 to 1)"},
        {{"-e", echo, "--param", "Ping-pong=0.5"}, 1, "'0.5' is not Off or On (or 0 to 1)"},
        {{"--param", "Gain="}, 1, "'' is not a number of dB"},
        {{"--program", "5"}, 1, "outside 0 to 4"},
        {{"--program", "-1"}, 1, "outside 0 to 4"},
        {{"--program", "Hot"}, 1, "has no program 'Hot'; its programs are: 'Flat' 'Warm' 'Bright' 'Thin' 'Quiet (-12 dB)'"},
        {{"--state-in", "missing.state"}, 1, "cannot open"},
        {{"--state-in", "short.state"}, 1, "not a state file of one effect"},
        {{"--state-in", "tiny.state"}, 1, "not a state file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"process", scratch.path("in.wav"), scratch.path("out.wav"), "--effect", tone};
        for (const std::string& o : c.options) args.push_back(o.find(".state") != std::string::npos ? scratch.path(o) : o);
        const ToolResult r = runTool(args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(scratch.path("out.wav")));
    }
}

// Filters registered the newer way (the filter category only) are hosted
// like any; one that cannot be hosted says, in the module's words, which step
// failed, and no output file is written.
TEST(ToolHosting, CategoryFiltersProcessOrSayWhyTheyCannot)
{
    ScratchFolder scratch;
    const Audio in = testSignal(44100, 2000);
    writeWav(scratch.path("in.wav"), in);
    ToolResult r = runTool({"process", scratch.path("in.wav"), scratch.path("out.wav"), "--effect",
                            "Korvel Test Proposes Output Late", "--format", "float"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    expectScaled(in, readWav(scratch.path("out.wav")), 1.0, 2000);

    struct Case { const char* effect; const char* message; };
    const Case cases[] = {
        {"Korvel Test Refuses Output Connection", "connecting its output failed (float stereo at 44100 Hz: 0x"},
        {"Korvel Test Fails To Run", "running it failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        r = runTool({"process", scratch.path("in.wav"), scratch.path("bad.wav"), "--effect", c.effect});
        EXPECT_EQ(r.exitCode, 1u);
        EXPECT_NE(r.err.find(std::string("cannot host DSP effect '") + c.effect + "'"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fileExists(scratch.path("bad.wav")));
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
