// The host tool as a user meets it: what it lists, the files it writes, and
// every kind of bad input answered with one clear message, exit code 1 and
// no output file (nor a temporary one left behind).
#include "tests/tools/ToolRunner.h"
#include "tools/korvel/Wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

std::vector<uint8_t> stereo16(size_t frames)
{
    std::vector<uint8_t> data(frames * 4);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37);
    return data;
}

TEST(ToolCommands, ListShowsTheSampleEffects)
{
    const ToolResult r = runTool({"list"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_NE(r.out.find("Korvel Sample Echo"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("{A6A8526F-9347-4160-A1B8-1FFD27D42E95}"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DMO effect(s)"), std::string::npos) << r.out;
}

// Generated files read back as what was asked for, in both sample formats.
TEST(ToolCommands, GenerateWritesTheFormatAskedFor)
{
    ScratchFolder scratch;
    struct Case { std::vector<std::string> options; int rate; size_t channels; SampleFormat format; size_t frames; };
    const Case cases[] = {
        {{}, 44100, 2, SampleFormat::pcm16, 4 * 44100},
        {{"--format", "float", "--channels", "1", "--rate", "48000", "--seconds", "0.5", "--signal", "sine"},
         48000, 1, SampleFormat::float32, 24000},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"generate", scratch.path("g.wav")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolResult r = runTool(args);
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        const Audio a = readWav(scratch.path("g.wav"));
        EXPECT_EQ(a.sampleRate, c.rate);
        EXPECT_EQ(a.channels.size(), c.channels);
        EXPECT_EQ(a.format, c.format);
        EXPECT_EQ(a.frames(), c.frames);
        float peak = 0;
        for (float x : a.channels[0]) peak = std::max(peak, std::fabs(x));
        EXPECT_GT(peak, 0.1f) << "silence written";
        EXPECT_LE(peak, 1.0f);
    }
}

struct BadCase {
    const char* name;
    std::vector<uint8_t> input;          // written as in.wav unless empty
    std::vector<std::string> arguments;  // after "process"; IN and OUT stand for the files
    const char* message;                 // a part of the one line on stderr
};

TEST(ToolCommands, BadInputGetsOneMessageAndNoOutputFile)
{
    const std::vector<uint8_t> good = wavBytes(1, 2, 44100, 16, stereo16(1000));
    const BadCase cases[] = {
        {"missing input", {}, {"IN", "OUT", "--effect", "Korvel Sample Echo"}, "cannot open"},
        {"not a WAV file", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'},
         {"IN", "OUT", "--effect", "Korvel Sample Echo"}, "not a WAV file"},
        {"24-bit PCM", wavBytes(1, 2, 44100, 24, std::vector<uint8_t>(600)),
         {"IN", "OUT", "--effect", "Korvel Sample Echo"}, "24-bit PCM is not supported"},
        {"8-bit PCM", wavBytes(1, 1, 8000, 8, std::vector<uint8_t>(600)),
         {"IN", "OUT", "--effect", "Korvel Sample Echo"}, "8-bit PCM is not supported"},
        {"six channels", wavBytes(1, 6, 44100, 16, std::vector<uint8_t>(1200)),
         {"IN", "OUT", "--effect", "Korvel Sample Echo"}, "6 channels are not supported"},
        {"compressed", wavBytes(2, 2, 44100, 4, std::vector<uint8_t>(600)),
         {"IN", "OUT", "--effect", "Korvel Sample Echo"}, "is not supported"},
        {"truncated data", wavBytes(1, 2, 44100, 16, stereo16(100), 4000),
         {"IN", "OUT", "--effect", "Korvel Sample Echo"}, "truncated"},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20),
         {"IN", "OUT", "--effect", "Korvel Sample Echo"}, "damaged WAV file"},
        {"unknown effect", good, {"IN", "OUT", "--effect", "No Such Effect"}, "no installed effect is called 'No Such Effect'"},
        {"no effect", good, {"IN", "OUT"}, "at least one --effect"},
        {"one file", good, {"IN", "--effect", "Korvel Sample Echo"}, "one input and one output"},
        {"parameter before effect", good, {"IN", "OUT", "--param", "Mix=0.5", "--effect", "Korvel Sample Echo"},
         "must follow the --effect"},
        {"parameter without value", good, {"IN", "OUT", "--effect", "Korvel Sample Echo", "--param", "Mix"}, "NAME=VALUE"},
        {"block too small", good, {"IN", "OUT", "--effect", "Korvel Sample Echo", "--block", "3"}, "outside 16 to 65536"},
        {"block not a number", good, {"IN", "OUT", "--effect", "Korvel Sample Echo", "--block", "many"}, "not a whole number"},
        {"unknown option", good, {"IN", "OUT", "--effect", "Korvel Sample Echo", "--louder"}, "unknown option '--louder'"},
        {"option without value", good, {"IN", "OUT", "--effect"}, "--effect needs a value"},
        {"bad output format", good, {"IN", "OUT", "--effect", "Korvel Sample Echo", "--format", "mp3"}, "neither pcm16 nor float"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        if (!c.input.empty()) writeBytes(scratch.path("in.wav"), c.input);
        std::vector<std::string> args = {"process"};
        for (const std::string& a : c.arguments)
            args.push_back(a == "IN" ? scratch.path("in.wav") : a == "OUT" ? scratch.path("out.wav") : a);
        const ToolResult r = runTool(args);
        EXPECT_EQ(r.exitCode, 1u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line: " << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_FALSE(fileExists(scratch.path("out.wav")));
        EXPECT_EQ(filesIn(scratch.path("")).size(), c.input.empty() ? 0u : 1u) << "a file left behind";
    }
}

// A part of a name picks an effect only when one name has it; otherwise the
// tool lists the candidates by identifier.
TEST(ToolCommands, AmbiguousEffectNamesListTheCandidates)
{
    ScratchFolder scratch;
    writeBytes(scratch.path("in.wav"), wavBytes(1, 2, 44100, 16, stereo16(100)));
    const ToolResult r = runTool({"process", scratch.path("in.wav"), scratch.path("out.wav"), "--effect", "korvel sample"});
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_NE(r.err.find("'korvel sample' names 2 effects; give one identifier"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("{95618A55-CA62-4184-A588-65442E6C5265}  Korvel Sample Echo"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(scratch.path("out.wav")));
}

// play takes only what output devices take, and says what that is before
// touching any device.
TEST(ToolCommands, PlayNamesTheFormatItAccepts)
{
    ScratchFolder scratch;
    const std::vector<uint8_t> files[] = {
        wavBytes(1, 2, 48000, 16, stereo16(100)),
        wavBytes(1, 1, 44100, 16, std::vector<uint8_t>(200)),
        wavBytes(3, 2, 44100, 32, std::vector<uint8_t>(800)),
    };
    for (const auto& bytes : files) {
        writeBytes(scratch.path("p.wav"), bytes);
        const ToolResult r = runTool({"play", scratch.path("p.wav")});
        EXPECT_EQ(r.exitCode, 1u);
        EXPECT_NE(r.err.find("takes 44100 Hz, 16-bit PCM, stereo WAV files only"), std::string::npos) << r.err;
    }
}

TEST(ToolCommands, UnknownCommandsAndOptionsAreRefused)
{
    const std::vector<std::vector<std::string>> cases = {
        {"frobnicate"}, {"list", "--colour"}, {"info"}, {"editor"}, {"play"}, {"generate"}, {"devices", "extra"},
    };
    for (const auto& args : cases) {
        const ToolResult r = runTool(args);
        EXPECT_NE(r.exitCode, 0u) << args[0];
        EXPECT_FALSE(r.err.empty()) << args[0];
    }
    const ToolResult help = runTool({"--help"});
    EXPECT_EQ(help.exitCode, 0u);
    for (const char* command : {"list", "info", "process", "play", "devices", "editor", "generate"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
}

}  // namespace
