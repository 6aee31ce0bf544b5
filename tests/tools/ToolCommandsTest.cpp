// The host tool's command lines as a user types them: every kind of mistake
// and bad input answered with its exit code (1 failed, 2 bad command line
// with the usage line) and one clear message, no output file and no
// temporary file left behind; --help, --version and the listings.
#include "tests/tools/ToolRunner.h"
#include "tests/tools/ToolSignals.h"

#include <gtest/gtest.h>

namespace {

// The full display name, so that it picks one effect where a shorter part could match several.
const char echo[] = "Korvel Sample Echo";

// Fills the frames, 4 bytes each, with a fixed pattern that wraps at 256: byte 7 is 259 and so
// becomes 3. The same call gives the same bytes in every run.
std::vector<uint8_t> stereo16(size_t frames)
{
    std::vector<uint8_t> data(frames * 4);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37);
    return data;
}

// Overwrites bytes in a copy, so the caller's file stays as it was and keeps its length. The new
// bytes must fit between `at` and the end of the file.
std::vector<uint8_t> withBytes(std::vector<uint8_t> file, size_t at, std::vector<uint8_t> bytes)
{
    std::copy(bytes.begin(), bytes.end(), file.begin() + long(at));
    return file;
}

// One command line with the answer it must get. An empty input means that no in.wav is written,
// which is how the missing file is tested and what commands that need no file use.
struct CommandCase {
    const char* name;
    std::vector<uint8_t> input;        // written as in.wav unless empty
    std::vector<std::string> command;  // IN, OUT and DIR stand for in.wav, out.wav and the scratch folder
    DWORD exitCode;
    const char* message;  // a part of what stderr says
};

// Each case gets its own scratch folder, has its placeholders replaced by real paths, runs the
// tool once and is then checked for exit code, message, form of the output and files left behind.
TEST(ToolCommands, EveryMistakeGetsItsExitCodeAndOneMessage)
{
    // A valid file from which damaged ones are made by overwriting header fields: the channels at
    // byte 22, the sample rate at 24 and the data size at 40. A sixth argument to wavBytes sets
    // the size the data chunk claims: 100 frames give 400 bytes, while the header says 4000.
    const std::vector<uint8_t> good = wavBytes(1, 2, 44100, 16, stereo16(1000));
    // The cases are grouped by what is wrong. A command that is well formed but cannot be carried
    // out expects 1, and one that is wrong in itself expects 2. Add a new case with the most
    // telling part of its message, since the text is searched for and not compared whole.
    const CommandCase cases[] = {
        // The input file.
        {"missing input", {}, {"process", "IN", "OUT", "-e", echo}, 1, "in.wav: cannot open"},
        {"not a WAV file", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'},
         {"process", "IN", "OUT", "-e", echo}, 1, "not a WAV file"},
        {"12-bit PCM", wavBytes(1, 2, 44100, 12, std::vector<uint8_t>(600)), {"process", "IN", "OUT", "-e", echo}, 1,
         "12-bit PCM is not supported"},
        {"six channels", wavBytes(1, 6, 44100, 16, std::vector<uint8_t>(1200)), {"process", "IN", "OUT", "-e", echo}, 1,
         "6 channels: korvel reads mono and stereo files only"},
        {"compressed", wavBytes(2, 2, 44100, 4, std::vector<uint8_t>(600)), {"process", "IN", "OUT", "-e", echo}, 1,
         "format tag 0x0002 (Microsoft ADPCM) is neither PCM nor float"},
        {"truncated data", wavBytes(1, 2, 44100, 16, stereo16(100), 4000), {"process", "IN", "OUT", "-e", echo}, 1,
         "truncated WAV file: its data chunk says 4000 bytes but only 400 follow"},
        {"data size all ones", withBytes(good, 40, {0xFF, 0xFF, 0xFF, 0xFF}), {"process", "IN", "OUT", "-e", echo}, 1,
         "its data chunk says 4294967295 bytes"},
        {"zero channels", withBytes(good, 22, {0, 0}), {"process", "IN", "OUT", "-e", echo}, 1, "it says it has 0 channels"},
        {"zero rate", withBytes(good, 24, {0, 0, 0, 0}), {"process", "IN", "OUT", "-e", echo}, 1, "its sample rate is 0"},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20), {"process", "IN", "OUT", "-e", echo}, 1,
         "damaged WAV file"},
        {"input is a folder", {}, {"process", "DIR", "OUT", "-e", echo}, 1, "is a folder, not a file"},
        // Where the output goes, checked before any work.
        {"output is the input", good, {"process", "IN", "IN", "-e", echo}, 1, "is the input itself"},
        {"output folder missing", good, {"process", "IN", "DIR\\no-such-folder\\out.wav", "-e", echo}, 1,
         "cannot write there"},
        {"output is a folder", good, {"process", "IN", "DIR", "-e", echo}, 1, "is a folder; give a file name"},
        {"state folder missing", good, {"process", "IN", "OUT", "-e", echo, "--state-out", "DIR\\none\\echo.state"}, 1,
         "cannot write there"},
        {"unknown effect", good, {"process", "IN", "OUT", "--effect", "No Such Effect"}, 1,
         "no installed effect is called 'No Such Effect'"},
        // The command line itself.
        {"no effect", good, {"process", "IN", "OUT"}, 2, "at least one --effect"},
        {"one file", good, {"process", "IN", "--effect", echo}, 2, "give one input and one output file"},
        {"three files", good, {"process", "IN", "OUT", "IN", "--effect", echo}, 2, "give one input and one output file"},
        {"parameter before effect", good, {"process", "IN", "OUT", "--param", "Mix=0.5", "--effect", echo}, 2,
         "--param must follow the --effect"},
        {"parameter without value", good, {"process", "IN", "OUT", "-e", echo, "--param", "Mix"}, 2, "NAME=VALUE"},
        {"normalised parameter beyond 1", good, {"process", "IN", "OUT", "-e", echo, "--param-normalised", "Mix=1.5"}, 2,
         "outside 0 to 1"},
        {"normalised parameter without value", good, {"process", "IN", "OUT", "-e", echo, "--param-normalised", "Mix"},
         2, "--param-normalised: write NAME=VALUE"},
        {"block too small", good, {"process", "IN", "OUT", "-e", echo, "--block", "3"}, 2, "outside 16 to 65536"},
        {"block not a number", good, {"process", "IN", "OUT", "-e", echo, "--block=many"}, 2, "not a whole number"},
        {"negative tail", good, {"process", "IN", "OUT", "-e", echo, "--tail", "-1"}, 2, "not a number of seconds"},
        {"unknown option", good, {"process", "IN", "OUT", "-e", echo, "--louder"}, 2, "unknown option '--louder'"},
        {"option without value", good, {"process", "IN", "OUT", "--effect"}, 2, "--effect needs a value"},
        {"bad output format", good, {"process", "IN", "OUT", "-e", echo, "--format", "mp3"}, 2,
         "--format: 'mp3' is not one of pcm8|pcm16|pcm24|pcm32|float|float64"},
        {"bad dither", good, {"process", "IN", "OUT", "-e", echo, "--dither", "noise"}, 2, "is not one of tpdf|none"},
        {"no command", {}, {}, 2, "usage: korvel COMMAND"},
        {"unknown command", {}, {"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {"list with a name", {}, {"list", "echo"}, 2, "list takes no file or name"},
        {"list option", {}, {"list", "--colour"}, 2, "unknown option '--colour'"},
        {"info without effect", {}, {"info"}, 2, "give an effect"},
        {"info of no effect", {}, {"info", "No Such Effect"}, 1, "no installed effect is called"},
        {"editor without effect", {}, {"editor"}, 2, "give an effect"},
        {"generate without file", {}, {"generate"}, 2, "give an output file"},
        {"generate unknown signal", {}, {"generate", "OUT", "--signal", "noise"}, 2, "unknown signal 'noise'"},
        {"generate no length", {}, {"generate", "OUT", "--seconds", "0"}, 2, "give a length above 0"},
        {"play without file", {}, {"play"}, 2, "give a WAV file to play"},
        {"play at 48 kHz", wavBytes(1, 2, 48000, 16, stereo16(100)), {"play", "IN"}, 1,
         "is 48000 Hz; the output devices play 44100 Hz only"},
        {"devices with a name", {}, {"devices", "extra"}, 2, "devices takes no file or name"},
    };
    for (const CommandCase& c : cases) {
        // Names the case in any failure below, as the checks are the same lines for all of them.
        SCOPED_TRACE(c.name);
        // Created anew for each case, so the count of files at the end cannot include those of an
        // earlier one.
        ScratchFolder scratch;
        if (!c.input.empty()) writeBytes(scratch.path("in.wav"), c.input);
        std::vector<std::string> args;
        // Works on a copy of the argument because the placeholders are replaced in place. IN and
        // OUT must be the whole argument, while DIR may begin a longer path: "DIR\none\echo.state"
        // keeps what follows its first three characters, and a bare DIR becomes the folder itself.
        for (std::string a : c.command) {
            if (a == "IN") a = scratch.path("in.wav");
            else if (a == "OUT") a = scratch.path("out.wav");
            else if (a.rfind("DIR", 0) == 0) a = scratch.root() + a.substr(3);
            args.push_back(a);
        }
        const ToolResult r = runTool(args);
        // The tool's error text is attached to the failure, because the exit code alone does not
        // say what went wrong.
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.exitCode == 1) {
            // The first line feed must be the last character, which means one line, properly
            // ended. Empty text would pass here too, as both sides then have the same value, but
            // the search for the message above already fails on it.
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "more than one line: " << r.err;
        } else if (!c.command.empty()) {
            // The leading line feed requires the usage to start a line of its own below the
            // message. An unknown command has no usage of its own, so the general one with COMMAND
            // is expected. The case without arguments is left out here because its message already
            // is the usage line.
            const std::string usage = "\nusage: korvel " + (c.command[0] == "frobnicate" ? "COMMAND" : c.command[0]);
            EXPECT_NE(r.err.find(usage), std::string::npos) << "no usage line: " << r.err;
        }
        // Lines end in LF alone, even on Windows, for errors as for normal output.
        EXPECT_EQ(r.err.find('\r'), std::string::npos) << "CR in: " << r.err;
        // Errors belong on stderr, so a script reading stdout gets nothing it could take for a
        // result.
        EXPECT_TRUE(r.out.empty()) << r.out;
        // Only in.wav may remain, and only if the case wrote it. An output file begun before the
        // error, or a temporary one, would raise the count.
        EXPECT_EQ(filesIn(scratch.root()).size(), c.input.empty() ? 0u : 1u) << "a file left behind";
    }
}

// A part of a name picks an effect only when one name has it; otherwise the
// tool lists the candidates by identifier.
TEST(ToolCommands, AmbiguousEffectNamesListTheCandidates)
{
    ScratchFolder scratch;
    writeBytes(scratch.path("in.wav"), wavBytes(1, 2, 44100, 16, stereo16(100)));
    // The lower-case text is part of both sample names, so this also shows that case is ignored
    // when names are matched.
    const ToolResult r = runTool({"process", scratch.path("in.wav"), scratch.path("out.wav"), "--effect", "korvel sample"});
    // Exit code 1 and not 2: the command line is well formed, but the name does not settle on one
    // effect.
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_NE(r.err.find("'korvel sample' names 2 effects; give one identifier"), std::string::npos) << r.err;
    // The identifier is printed in the braced form, so it can be copied straight into the next
    // command.
    EXPECT_NE(r.err.find("{95618A55-CA62-4184-A588-65442E6C5265}  Korvel Sample Echo"), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(scratch.path("out.wav")));
}

// Each command's --help names every option it takes; the tool's own help
// names every command; --version says the version.
TEST(ToolCommands, HelpNamesEveryOptionAndVersionAnswers)
{
    // A command and the texts its help must contain. A new option of the tool needs an entry here,
    // as the test cannot notice one that is missing from both.
    struct Case {
        const char* command;
        std::vector<const char*> options;
    };
    // The last two entries of process include their quotes. A bare - or -- would be found in any
    // option name and prove nothing.
    const Case cases[] = {
        {"list", {"--json", "--verbose", "--no-check"}},
        {"info", {"--json"}},
        {"process", {"--effect", "--param", "--param-normalised", "--program", "--state-in", "--state-out", "--block", "--tail", "--format",
                     "--dither", "--quiet", "--json", "'--'", "'-'"}},
        {"play", {"--device", "--buffer", "--quiet"}},
        {"devices", {"--json"}},
        {"editor", {"--screenshot", "--wait"}},
        {"generate", {"--signal", "--seconds", "--rate", "--channels", "--format", "--quiet"}},
    };
    // Help that was asked for is a success: it exits with 0 and is read from stdout, unlike the
    // usage line after a mistake.
    const ToolResult all = runTool({"--help"});
    EXPECT_EQ(all.exitCode, 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The two spaces before and the one after tie the match to an entry in the command list,
        // so the same word inside a sentence is less likely to count.
        EXPECT_NE(all.out.find(std::string("  ") + c.command + " "), std::string::npos) << all.out;
        const ToolResult r = runTool({c.command, "--help"});
        EXPECT_EQ(r.exitCode, 0u);
        // Searching backwards from position 0 can match only at the very start, so the usage line
        // must come first.
        EXPECT_EQ(r.out.rfind(std::string("usage: korvel ") + c.command, 0), 0u) << r.out;
        for (const char* option : c.options) EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    const ToolResult version = runTool({"--version"});
    EXPECT_EQ(version.exitCode, 0u);
    // Only the start is compared, so the test survives a new release as long as the version begins
    // with 0.
    EXPECT_EQ(version.out.rfind("korvel 0.", 0), 0u) << version.out;
}

// Trying every installed effect takes a while: once, for the JSON, and the
// text without the check.
TEST(ToolCommands, ListShowsTheSampleEffectsHostableAndAsJson)
{
    ToolResult r = runTool({"list", "--json"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    // Each text runs from the name to the closing brace, so it fixes the order of the keys, the
    // lack of spaces and hostable as the last key. An effect that is listed but cannot be hosted
    // does not match.
    for (const char* effect : {"\"name\":\"Korvel Sample Echo\",\"id\":\"{95618A55-CA62-4184-A588-65442E6C5265}\",\"hostable\":true}",
                               "\"name\":\"Korvel Sample Gain/Tone\",\"id\":\"{A6A8526F-9347-4160-A1B8-1FFD27D42E95}\",\"hostable\":true}"})
        EXPECT_NE(r.out.find(effect), std::string::npos) << effect << "\n" << r.out;
    // The only line feed is the last character, so a script can read the whole answer as one line.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one object, one line";
    r = runTool({"list", "--no-check"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    // The dash stands where the result of the check would be, since --no-check leaves the effects
    // untried. The spaces are part of the match, so a change to the column widths has to be made
    // here too.
    EXPECT_NE(r.out.find("DMO  -    Korvel Sample Echo"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("{A6A8526F-9347-4160-A1B8-1FFD27D42E95}"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << "lines end in LF";
}

}  // namespace
