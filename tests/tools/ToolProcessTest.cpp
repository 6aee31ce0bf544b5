// The host tool running effects through the module, block by block, on the
// files users have: 16-bit files through an effect at unity come back bit
// for bit, every sample format through a float effect too; --format and
// --dither convert; clipping is counted; other chunks, RF64 input, the
// standard streams, Unicode names and "--" all work; the echo's impulse
// response alone and in a chain, mono files and other rates.
#include "tests/tools/ToolRunner.h"
#include "tests/tools/ToolSignals.h"

#include <gtest/gtest.h>

namespace {

const char tone[] = "Korvel Sample Gain/Tone";
const char echo[] = "Korvel Sample Echo";
// A DirectShow filter of the test effects that passes float stereo through.
const char floatPassThrough[] = "Korvel Test Float Stereo";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The tone at its "Flat" program changes nothing: 16-bit samples go to the
// effect and back through the module's own 16-bit scale, whatever the block
// size and however the last block ends, and the file comes out byte for
// byte as it went in. Nothing goes to stderr when it is not a terminal.
TEST(ToolProcess, FlatToneGivesBack16BitFilesByteForByte)
{
    ScratchFolder scratch;
    writeWav(scratch.path("in.wav"), testSignal(44100, 10000));
    for (const char* block : {"256", "1000", "333", "16"}) {
        SCOPED_TRACE(block);
        const ToolResult r = runTool({"process", scratch.path("in.wav"), scratch.path("out.wav"), "--effect", tone,
                                      "--program", "Flat", "--block", block});
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        EXPECT_TRUE(contains(r.out, "frames    10000 in, 10000 out")) << r.out;
        EXPECT_TRUE(contains(r.out, "x real time")) << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_EQ(readBytes(scratch.path("out.wav")), readBytes(scratch.path("in.wav")));
    }
}

// Through an effect that takes float, every format the tool reads comes
// back as it went, mono and stereo: nothing is lost on the way in or out.
TEST(ToolProcess, EveryFormatThroughAFloatEffectComesBackByteForByte)
{
    ScratchFolder scratch;
    for (SampleFormat format : {SampleFormat::pcm8, SampleFormat::pcm16, SampleFormat::pcm24, SampleFormat::pcm32,
                                SampleFormat::float32, SampleFormat::float64})
        for (size_t channels : {size_t(1), size_t(2)}) {
            SCOPED_TRACE(std::string(formatName(format)) + (channels == 1 ? " mono" : " stereo"));
            Audio in;
            in.format = format;
            in.channels.assign(channels, exactValues(format, 3001));
            if (channels == 2) std::reverse(in.channels[1].begin(), in.channels[1].end());
            writeWav(scratch.path("in.wav"), in);
            const ToolResult r = runTool({"process", scratch.path("in.wav"), scratch.path("out.wav"), "-e", floatPassThrough});
            ASSERT_EQ(r.exitCode, 0u) << r.err;
            EXPECT_EQ(readBytes(scratch.path("out.wav")), readBytes(scratch.path("in.wav")));
        }
}

// --format converts; dither comes (by default) only where bits are dropped,
// and --dither none rounds plainly.
TEST(ToolProcess, FormatAndDitherConvertTheOutput)
{
    ScratchFolder scratch;
    const Audio sixteen = testSignal(44100, 4000);
    writeWav(scratch.path("16.wav"), sixteen);
    Audio floats = sixteen;
    floats.format = SampleFormat::float32;
    for (float& x : floats.channels[0]) x *= 0.7f;
    writeWav(scratch.path("float.wav"), floats);

    struct Case {
        const char* name;
        const char* input;
        std::vector<std::string> options;
        SampleFormat format;
        const char* summary;  // a part of the output line, or "" for none expected
        float tolerance;      // against the input, in 16-bit steps
    };
    const Case cases[] = {
        {"16-bit to float", "16.wav", {"--format", "float"}, SampleFormat::float32, "32-bit float, stereo)", 0},
        {"16-bit to 24-bit", "16.wav", {"--format", "pcm24"}, SampleFormat::pcm24, "24-bit PCM, stereo)", 0.01f},
        {"float to 16-bit, plain", "float.wav", {"--format", "pcm16", "--dither", "none"}, SampleFormat::pcm16,
         "16-bit PCM, stereo)", 0.5f},
        {"float to 16-bit, dithered", "float.wav", {"--format=pcm16"}, SampleFormat::pcm16, "stereo, TPDF dither)", 1.5f},
        // One 8-bit step is 256 16-bit ones; full scale is a step short.
        {"16-bit to 8-bit", "16.wav", {"--format", "pcm8", "--dither", "none"}, SampleFormat::pcm8, "8-bit PCM", 256.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"process", scratch.path(c.input), scratch.path("out.wav"), "-e", floatPassThrough};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolResult r = runTool(args);
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        EXPECT_TRUE(contains(r.out, c.summary)) << r.out;
        const Audio in = readWav(scratch.path(c.input));
        const Audio out = readWav(scratch.path("out.wav"));
        EXPECT_EQ(out.format, c.format);
        ASSERT_EQ(out.frames(), in.frames());
        // -32768, a little beyond -1.0, is the 16-bit format's alone among
        // the integer formats.
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < in.frames(); ++i) {
                const bool keeps = c.format == SampleFormat::pcm16 || isFloat(c.format);
                const float expected = keeps ? in.channels[ch][i] : std::max(-1.0f, in.channels[ch][i]);
                ASSERT_NEAR(out.channels[ch][i] * 32767.0f, expected * 32767.0f, c.tolerance + 0.001f)
                    << "channel " << ch << " frame " << i;
            }
    }
}

// Beyond full scale, integer output is clipped and says how much, once;
// float output keeps the values and reports nothing.
TEST(ToolProcess, ClippingIsCountedOnIntegerOutputOnly)
{
    ScratchFolder scratch;
    Audio in;
    in.format = SampleFormat::float32;
    in.channels.assign(2, std::vector<float>(1000, 0.5f));
    for (size_t i = 0; i < 300; ++i) in.channels[i % 2][i] = i % 3 ? 1.5f : -2.0f;
    in.channels[0][999] = 1.0f;  // full scale itself is no clipping
    writeWav(scratch.path("in.wav"), in);
    const std::string inPath = scratch.path("in.wav"), outPath = scratch.path("out.wav");
    ToolResult r = runTool({"process", inPath, outPath, "-e", floatPassThrough, "--format", "pcm24", "--json"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_TRUE(contains(r.out, "\"clipped\":300,")) << r.out;
    r = runTool({"process", inPath, outPath, "-e", floatPassThrough, "--format", "pcm16"});
    EXPECT_TRUE(contains(r.out, "clipped   300 samples beyond full scale (16-bit PCM output)")) << r.out;
    EXPECT_EQ(readWav(outPath).channels[1][1], 1.0f);
    r = runTool({"process", inPath, outPath, "-e", floatPassThrough, "--format", "float64"});
    EXPECT_FALSE(contains(r.out, "clipped")) << r.out;
    EXPECT_EQ(readWav(outPath).channels[0][0], -2.0f);
}

// Text and cue chunks travel with the audio; RF64 files are read.
TEST(ToolProcess, OtherChunksAreCopiedAndRf64IsRead)
{
    ScratchFolder scratch;
    const std::vector<uint8_t> audio(4 * 300, 0x21);
    std::vector<uint8_t> riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    const std::vector<uint8_t> format = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
    appendChunk(riff, "fmt ", format);
    appendChunk(riff, "LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 3, 0, 0, 0, 'a', 'b', 0});
    appendChunk(riff, "data", audio);
    appendChunk(riff, "cue ", {0, 0, 0, 0});
    put32At(riff, 4, uint32_t(riff.size() - 8));
    writeBytes(scratch.path("chunks.wav"), riff);
    ToolResult r = runTool({"process", scratch.path("chunks.wav"), scratch.path("out.wav"), "-e", tone});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    const std::vector<uint8_t> out = readBytes(scratch.path("out.wav"));
    const std::string text(out.begin(), out.end());
    EXPECT_TRUE(contains(text, std::string("LIST\x0f\0\0\0INFOINAM\x03\0\0\0ab\0\0", 24))) << "LIST with its pad byte";
    EXPECT_TRUE(contains(text, std::string("cue \x04\0\0\0\0\0\0\0", 12)));

    // The same audio as RF64: sizes in the ds64 chunk, all ones in place.
    std::vector<uint8_t> rf64 = {'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'};
    std::vector<uint8_t> ds64(28, 0);
    ds64[8] = uint8_t(audio.size());
    ds64[9] = uint8_t(audio.size() >> 8);
    appendChunk(rf64, "ds64", ds64);
    appendChunk(rf64, "fmt ", format);
    appendChunk(rf64, "data", audio);
    put32At(rf64, rf64.size() - audio.size() - 4, 0xFFFFFFFF);
    writeBytes(scratch.path("rf64.wav"), rf64);
    r = runTool({"process", scratch.path("rf64.wav"), scratch.path("out.wav"), "-e", tone});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_TRUE(contains(r.out, "frames    300 in, 300 out")) << r.out;
    EXPECT_EQ(readWav(scratch.path("out.wav")).channels[1][299], floatFromInt16(0x2121));
}

// '-' reads standard input and writes standard output; the WAV on stdout
// carries its true sizes, the summary goes to stderr as JSON or text.
TEST(ToolProcess, StandardInputAndOutputCarryWav)
{
    ScratchFolder scratch;
    ToolResult r = runTool({"generate", "-", "--seconds", "0.5", "--signal", "sine"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_TRUE(contains(r.err, "wrote     standard output")) << r.err;
    const std::vector<uint8_t> generated(r.out.begin(), r.out.end());
    ASSERT_GT(generated.size(), 44u);
    EXPECT_EQ(uint32_t(generated[4] | generated[5] << 8 | generated[6] << 16 | generated[7] << 24), generated.size() - 8);
    writeBytes(scratch.path("sine.wav"), generated);

    r = runTool({"process", "-", "-", "-e", tone, "--json"}, withStdin(scratch.path("sine.wav")));
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_TRUE(contains(r.err, "\"input\":{\"file\":\"-\",\"rate\":44100,\"format\":\"pcm16\",\"channels\":2,"
                                "\"frames\":22050,"))
        << r.err;
    EXPECT_EQ(std::vector<uint8_t>(r.out.begin(), r.out.end()), generated) << "the flat tone changes nothing";
}

// Names with spaces, accents, CJK and emoji, in and out; a name that begins
// with '-' after "--".
TEST(ToolProcess, FileNamesInAnyScript)
{
    ScratchFolder scratch;
    const std::string in = scratch.path("ça va \xc3\xbc \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80.wav");
    const std::string out = scratch.path("out \xc3\xa9 \xed\x95\x9c\xea\xb5\xad \xf0\x9f\x8e\xb5.wav");
    ToolResult r = runTool({"generate", in, "--seconds", "0.1"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_TRUE(contains(r.out, in)) << r.out;
    r = runTool({"process", in, out, "-e", tone});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_TRUE(contains(r.out, "wrote     " + out + "\n")) << r.out;
    EXPECT_EQ(readWav(out).frames(), 4410u);

    r = runTool({"process", "-e", tone, "--", "-in.wav", "-out.wav"}, inFolder(scratch.root()));
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_TRUE(contains(r.err, "-in.wav: cannot open")) << r.err;
    writeBytes(scratch.path("-in.wav"), readBytes(in));
    r = runTool({"process", "-e", tone, "--", "-in.wav", "-out.wav"}, inFolder(scratch.root()));
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_TRUE(fileExists(scratch.path("-out.wav")));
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

TEST(ToolProcess, MonoAndOtherRatesAreProcessedAtTheirOwnRate)
{
    ScratchFolder scratch;
    Audio in = testSignal(22050, 3000);
    in.channels.resize(1);
    writeWav(scratch.path("in.wav"), in);
    const ToolResult r = runTool({"process", scratch.path("in.wav"), scratch.path("out.wav"), "--effect", tone});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_FALSE(contains(r.err, "44100")) << r.err;
    EXPECT_TRUE(contains(r.out, "at 22050 Hz")) << r.out;
    const Audio out = readWav(scratch.path("out.wav"));
    EXPECT_EQ(out.sampleRate, 22050);
    EXPECT_EQ(out.format, SampleFormat::pcm16);
    EXPECT_EQ(out.channels[0], in.channels[0]);
}

// The echo set to 100 ms, alone and all wet, at the file's rate: an impulse
// comes back 100 ms later in frames of that rate.
TEST(ToolProcess, TheEchoRunsAtTheFilesOwnRate)
{
    ScratchFolder scratch;
    for (int rate : {44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        Audio in;
        in.sampleRate = rate;
        in.channels.assign(2, std::vector<float>(rate / 5, 0.0f));
        in.channels[0][10] = 0.5f;
        writeWav(scratch.path("impulse.wav"), in);
        const ToolResult r = runTool({"process", scratch.path("impulse.wav"), scratch.path("out.wav"), "--effect", echo,
                                      "--param", "Delay=100ms", "--param", "Feedback=0", "--param", "Mix=100%",
                                      "--format", "float"});
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        const Audio out = readWav(scratch.path("out.wav"));
        EXPECT_EQ(out.sampleRate, rate);
        size_t heard = 0;
        for (size_t i = 0; i < out.frames(); ++i) {
            if (out.channels[0][i] == 0.0f) continue;
            EXPECT_EQ(i, size_t(10 + rate / 10)) << "the one echo";
            ++heard;
        }
        EXPECT_EQ(heard, 1u);
    }
}

TEST(ToolProcess, AnEffectThatCannotRunAtTheFilesRateIsAnError)
{
    ScratchFolder scratch;
    writeWav(scratch.path("in.wav"), testSignal(96000, 1000));
    const ToolResult r = runTool({"process", scratch.path("in.wav"), scratch.path("out.wav"), "--effect", tone,
                                  "--effect", "Korvel Test DMO Up To 48 kHz"});
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_TRUE(contains(r.err, "'Korvel Test DMO Up To 48 kHz' does not run at 96000 Hz")) << r.err;
    EXPECT_FALSE(fileExists(scratch.path("out.wav")));
}

}  // namespace
