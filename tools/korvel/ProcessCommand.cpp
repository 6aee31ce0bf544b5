// korvel process: a WAV file through one effect or a chain, block by block
// through processBlock, as a host's audio thread would run it.
#include "tools/korvel/BufferArchive.h"
#include "tools/korvel/Commands.h"
#include "tools/korvel/Console.h"
#include "tools/korvel/Session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

const char usageText[] =
    "usage: korvel process IN.wav OUT.wav --effect NAME|ID [EFFECT OPTIONS] [--effect ...]\n"
    "                      [--block FRAMES] [--tail SECONDS] [--format pcm16|float]\n"
    "\n"
    "Runs IN.wav through the effects in the order given and writes OUT.wav.\n"
    "Options after an --effect belong to that effect:\n"
    "  --param NAME=VALUE  set a parameter; VALUE is normalised, 0 (minimum) to 1 (maximum)\n"
    "  --program N         select program N (0 is the first; 'korvel info' lists them)\n"
    "  --state-in FILE     load the effect's saved state from FILE first\n"
    "  --state-out FILE    save the effect's state into FILE at the end\n"
    "The state is loaded first, then the program selected, then the parameters set.\n"
    "\n"
    "  --block FRAMES      frames per processBlock call (default 256)\n"
    "  --tail SECONDS      keep running silence through the chain after the end\n"
    "                      (echoes ring out; default 0: OUT.wav is as long as IN.wav)\n"
    "  --format F          sample format of OUT.wav (default: that of IN.wav)\n"
    "  --quiet             no summary\n"
    "\n"
    "Reads and writes 16-bit PCM and 32-bit float WAV, mono or stereo. Effects run\n"
    "at 44100 Hz whatever the file's rate; OUT.wav keeps the rate of IN.wav.\n";

struct ChainStep {
    std::string effect;
    std::vector<std::pair<std::string, std::string>> params;
    std::string program;
    std::string stateIn, stateOut;
    // Filled when the chain is built.
    EffectEntry entry;
    std::unique_ptr<PluginHolder> plugin;
};

struct Levels {
    float peak = 0;
    double sumSquares = 0;
    size_t count = 0;
    void add(float x)
    {
        const float a = std::fabs(x);
        if (a > peak) peak = a;
        sumSquares += double(x) * x;
        ++count;
    }
    double rms() const { return count ? std::sqrt(sumSquares / double(count)) : 0.0; }
};

std::string decibels(double level)
{
    char text[32];
    if (level <= 0) return "-inf dBFS";
    std::snprintf(text, sizeof text, "%.1f dBFS", 20.0 * std::log10(level));
    return text;
}

void loadState(ChainStep& step)
{
    BufferArchive archive(readWholeFile(step.stateIn));
    if (archive.contents().size() < 4)
        throw ToolError(step.stateIn + ": not a state file (" + std::to_string(archive.contents().size()) + " bytes)");
    // A record says its own size first; check it before the plug-in reads it.
    const auto& b = archive.contents();
    const uint32_t recordSize = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    if (size_t(recordSize) + 4 != b.size())
        throw ToolError(step.stateIn + ": not a state file of one effect (its record says " +
                        std::to_string(recordSize) + " bytes follow, the file has " + std::to_string(b.size() - 4) + ")");
    step.plugin->plugin->serialize(&archive);
    if (archive.hadShortRead()) throw ToolError(step.stateIn + ": the state record is truncated");
}

void saveState(ChainStep& step)
{
    BufferArchive archive;
    step.plugin->plugin->serialize(&archive);
    writeFileAtomically(step.stateOut, archive.contents().data(), archive.contents().size());
}

}  // namespace

int runProcess(const std::vector<std::string>& args)
{
    std::vector<std::string> files;
    std::vector<ChainStep> chain;
    int block = 256;
    double tail = 0;
    bool quiet = false;
    std::string formatOption;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto current = [&](const char* option) -> ChainStep& {
            if (chain.empty()) throw ToolError(std::string(option) + " must follow the --effect it belongs to");
            return chain.back();
        };
        if (a == "--help" || a == "-h") {
            std::fputs(usageText, stdout);
            return 0;
        } else if (a == "--effect" || a == "-e") {
            chain.emplace_back();
            chain.back().effect = optionValue(args, i, "--effect");
        } else if (a == "--param" || a == "-p") {
            ChainStep& step = current("--param");
            const std::string& setting = optionValue(args, i, "--param");
            const size_t eq = setting.find('=');
            if (eq == std::string::npos || eq == 0) throw ToolError("--param: write NAME=VALUE, not '" + setting + "'");
            step.params.emplace_back(setting.substr(0, eq), setting.substr(eq + 1));
        } else if (a == "--program") {
            current("--program").program = optionValue(args, i, "--program");
        } else if (a == "--state-in") {
            current("--state-in").stateIn = optionValue(args, i, "--state-in");
        } else if (a == "--state-out") {
            current("--state-out").stateOut = optionValue(args, i, "--state-out");
        } else if (a == "--block") {
            block = int(parseInteger(optionValue(args, i, "--block"), 16, 65536, "--block"));
        } else if (a == "--tail") {
            const std::string& t = optionValue(args, i, "--tail");
            char* end = nullptr;
            tail = std::strtod(t.c_str(), &end);
            if (end == t.c_str() || *end || !(tail >= 0 && tail <= 600))
                throw ToolError("--tail: '" + t + "' is not a number of seconds from 0 to 600");
        } else if (a == "--format") {
            formatOption = optionValue(args, i, "--format");
            if (formatOption != "pcm16" && formatOption != "float")
                throw ToolError("--format: '" + formatOption + "' is neither pcm16 nor float");
        } else if (a == "--quiet" || a == "-q") {
            quiet = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            throw ToolError("unknown option '" + a + "' ('korvel process --help' lists them)");
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2) throw ToolError("give one input and one output file ('korvel process --help')");
    if (chain.empty()) throw ToolError("give at least one --effect ('korvel list' shows what is installed)");
    const std::string& inPath = files[0];
    const std::string& outPath = files[1];

    // Everything that can be wrong with the command is found before any
    // audio runs or any file is written.
    Audio in = readWav(inPath);
    Session session;
    session.open(block);
    for (ChainStep& step : chain) step.entry = session.find(step.effect);
    for (ChainStep& step : chain) {
        step.plugin = std::make_unique<PluginHolder>(session.createOrThrow(step.entry));
        PluginBase* p = step.plugin->plugin;
        if (!step.stateIn.empty()) loadState(step);
        if (!step.program.empty()) {
            const int count = p->programCount();
            if (count <= 0) throw ToolError("'" + step.entry.name + "' has no programs");
            const long n = parseInteger(step.program, 0, count - 1, "--program for '" + step.entry.name + "'");
            p->selectProgram(int(n));
        }
        for (const auto& setting : step.params) {
            const int index = findParameter(p, step.entry.name, setting.first);
            const float v = parseNormalised(setting.second, "--param " + setting.first);
            p->setParamValue(index, v);
        }
    }

    if (in.sampleRate != 44100 && !quiet)
        std::fprintf(stderr,
                     "note: %s is %d Hz; the effects run at 44100 Hz, so times and frequencies in them act\n"
                     "      as at 44100 Hz (a 100 ms echo lasts %.0f ms). %s keeps %d Hz.\n",
                     inPath.c_str(), in.sampleRate, 100.0 * 44100.0 / in.sampleRate, outPath.c_str(), in.sampleRate);

    // The host's side: two float channels per step, one block long. The
    // last partial block is padded with silence and cut off again.
    const size_t inFrames = in.frames();
    const size_t totalFrames = inFrames + size_t(tail * in.sampleRate);
    const bool mono = in.channels.size() == 1;
    std::vector<std::vector<float>> buffers((chain.size() + 1) * 2, std::vector<float>(size_t(block), 0.0f));
    Audio out;
    out.sampleRate = in.sampleRate;
    out.format = formatOption.empty() ? in.format : formatOption == "float" ? SampleFormat::float32 : SampleFormat::pcm16;
    out.channels.assign(in.channels.size(), std::vector<float>(totalFrames));
    Levels levelsIn, levelsOut;

    ProgressBar progress("processing");
    LARGE_INTEGER frequency, t0, t1;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t0);
    for (size_t at = 0; at < totalFrames; at += size_t(block)) {
        const size_t n = std::min(size_t(block), totalFrames - at);
        float* left = buffers[0].data();
        float* right = buffers[1].data();
        for (size_t i = 0; i < size_t(block); ++i) {
            const size_t f = at + i;
            const bool inside = i < n && f < inFrames;
            left[i] = inside ? in.channels[0][f] : 0.0f;
            right[i] = inside ? in.channels[mono ? 0 : 1][f] : 0.0f;
        }
        for (size_t s = 0; s < chain.size(); ++s) {
            // The plug-in may move the pointers it is given: fresh arrays each call.
            float* input[2] = {buffers[2 * s].data(), buffers[2 * s + 1].data()};
            float* output[2] = {buffers[2 * s + 2].data(), buffers[2 * s + 3].data()};
            chain[s].plugin->plugin->processBlock(input, output, 0);
        }
        const float* resultL = buffers[2 * chain.size()].data();
        const float* resultR = buffers[2 * chain.size() + 1].data();
        for (size_t i = 0; i < n; ++i) {
            const size_t f = at + i;
            if (f < inFrames) {
                levelsIn.add(in.channels[0][f]);
                if (!mono) levelsIn.add(in.channels[1][f]);
            }
            if (mono) {
                out.channels[0][f] = 0.5f * (resultL[i] + resultR[i]);
                levelsOut.add(out.channels[0][f]);
            } else {
                out.channels[0][f] = resultL[i];
                out.channels[1][f] = resultR[i];
                levelsOut.add(resultL[i]);
                levelsOut.add(resultR[i]);
            }
        }
        progress.update(double(at + n) / double(totalFrames));
    }
    QueryPerformanceCounter(&t1);
    progress.finish();
    const double elapsed = double(t1.QuadPart - t0.QuadPart) / double(frequency.QuadPart);

    writeWav(outPath, out);
    for (ChainStep& step : chain)
        if (!step.stateOut.empty()) saveState(step);

    if (!quiet) {
        std::string names;
        for (const ChainStep& step : chain) names += (names.empty() ? "" : " -> ") + step.entry.name;
        const double audioSeconds = double(totalFrames) / in.sampleRate;
        std::printf("effects   %s\n", names.c_str());
        std::printf("frames    %zu in, %zu out (%.2f s at %d Hz), blocks of %d\n", inFrames, totalFrames,
                    audioSeconds, in.sampleRate, block);
        std::printf("input     peak %s, RMS %s  (%s)\n", decibels(levelsIn.peak).c_str(), decibels(levelsIn.rms()).c_str(),
                    describe(in).c_str());
        std::printf("output    peak %s, RMS %s  (%s)\n", decibels(levelsOut.peak).c_str(),
                    decibels(levelsOut.rms()).c_str(), describe(out).c_str());
        if (totalFrames == 0)
            std::printf("time      none: %s holds no audio\n", inPath.c_str());
        else if (elapsed > 0)
            std::printf("time      %.3f s, %.1f x real time\n", elapsed, audioSeconds / elapsed);
        else
            std::printf("time      under a millisecond\n");
        if (levelsOut.peak > 1.0f && out.format == SampleFormat::pcm16)
            std::printf("warning   the output goes beyond full scale and was clipped in %s\n", outPath.c_str());
        std::printf("wrote     %s\n", outPath.c_str());
        for (const ChainStep& step : chain)
            if (!step.stateOut.empty()) std::printf("state     %s of '%s'\n", step.stateOut.c_str(), step.entry.name.c_str());
    }
    return 0;
}
