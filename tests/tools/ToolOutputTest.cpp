// The host tool's output commands on the run's sound server (a PulseAudio
// null sink): devices lists its devices, play plays a file to the end.
#include "tests/tools/ToolRunner.h"
#include "tools/korvel/Wav.h"

#include <gtest/gtest.h>

namespace {

TEST(ToolOutput, DevicesListsTheSoundServersDevicesAndPlayPlaysAFile)
{
    ToolResult r = runTool({"devices"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(r.out.find("no output devices"), std::string::npos) << r.out;

    ScratchFolder scratch;
    Audio a;
    a.channels.assign(2, std::vector<float>(22050, 0.25f));
    writeWav(scratch.path("half-second.wav"), a);
    r = runTool({"play", scratch.path("half-second.wav"), "--buffer", "1024"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_NE(r.out.find("played    22050 of 22050 frames"), std::string::npos) << r.out;
    r = runTool({"play", scratch.path("half-second.wav"), "--device", "No Such Device"});
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_NE(r.err.find("no output device is called 'No Such Device'"), std::string::npos) << r.err;
}

}  // namespace
