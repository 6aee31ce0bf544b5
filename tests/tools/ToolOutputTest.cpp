// The host tool's output commands on the run's sound server (a PulseAudio
// null sink): devices lists its devices; play plays any file the tool reads
// at 44100 Hz to the end, on a device given by number or name.
#include "tests/tools/ToolRunner.h"
#include "tests/tools/ToolSignals.h"

#include <gtest/gtest.h>

namespace {

TEST(ToolOutput, DevicesListsTheSoundServersDevicesAndPlayPlaysAFile)
{
    ToolResult r = runTool({"devices"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(r.out.find("no output devices"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0     "), std::string::npos) << r.out;
    r = runTool({"devices", "--json"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(r.out.rfind("{\"devices\":[{\"index\":0,\"name\":\"", 0), 0u) << r.out;

    // Mono float, converted to 16-bit stereo on the way.
    ScratchFolder scratch;
    Audio a;
    a.format = SampleFormat::float32;
    a.channels.assign(1, std::vector<float>(22050, 0.25f));
    writeWav(scratch.path("half-second.wav"), a);
    r = runTool({"play", scratch.path("half-second.wav"), "--buffer", "1024", "--device", "0"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_NE(r.out.find("played    22050 of 22050 frames"), std::string::npos) << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;

    struct Case {
        const char* device;
        const char* message;
    };
    const Case cases[] = {
        {"No Such Device", "no output device is called 'No Such Device'; there are:\n  0  "},
        {"99", "no output device is number '99'"},
    };
    for (const Case& c : cases) {
        r = runTool({"play", scratch.path("half-second.wav"), "--device", c.device});
        EXPECT_EQ(r.exitCode, 1u);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

}  // namespace
