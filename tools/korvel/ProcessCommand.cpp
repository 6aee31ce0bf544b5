// korvel process: a WAV file through one effect or a chain, block by block
// through processBlock, as a host's audio thread would run it. The file is
// read, run and written one block at a time: memory stays the same however
// long the file is.
#include "tools/korvel/Commands.h"
#include "tools/korvel/Console.h"
#include "tools/korvel/Interrupt.h"
#include "tools/korvel/Json.h"
#include "tools/korvel/Parameters.h"
#include "tools/korvel/Session.h"
#include "tools/korvel/Wav.h"

#include "support/MemoryArchive.h"

#include <algorithm>
#include <cmath>

namespace {

const char help[] =
    "usage: korvel process IN.wav OUT.wav --effect NAME|ID [EFFECT OPTIONS] [--effect ...]\n"
    "                      [--block FRAMES] [--tail SECONDS] [--format F] [--dither D] [-q] [--json]\n"
    "\n"
    "Runs IN.wav through the effects in the order given and writes OUT.wav. '-' as\n"
    "IN.wav reads standard input, as OUT.wav writes standard output (the summary\n"
    "then goes to stderr). '--' ends the options, for names that begin with '-'.\n"
    "\n"
    "Options after an --effect belong to that effect:\n"
    "  --param NAME=VALUE  set a parameter in its own units, with or without the unit\n"
    "                      (Delay=250, Delay=250ms, Gain=-6dB), or a switch or choice\n"
    "                      by the name of its value (Ping-pong=On); 'korvel info' shows\n"
    "                      each parameter's range\n"
    "  --param-normalised NAME=VALUE\n"
    "                      set a parameter normalised: 0 is its minimum, 1 its maximum\n"
    "  --program P         select a program by number (0 is the first) or by name\n"
    "                      ('korvel info' lists them)\n"
    "  --state-in FILE     load the effect's saved state from FILE first\n"
    "  --state-out FILE    save the effect's state into FILE at the end\n"
    "The state is loaded first, then the program selected, then the parameters set.\n"
    "\n"
    "  --block FRAMES      frames per processBlock call, 16 to 65536 (default 256)\n"
    "  --tail SECONDS      keep running silence through the chain after the end, up to\n"
    "                      600 s (echoes ring out; default 0: OUT.wav is as long as IN.wav)\n"
    "  --format F          OUT.wav's samples: pcm8, pcm16, pcm24, pcm32, float or float64\n"
    "                      (default: those of IN.wav)\n"
    "  --dither D          tpdf or none, when OUT.wav keeps fewer bits than IN.wav had\n"
    "                      (float or 24-bit into 16-bit, say). Default tpdf: plain\n"
    "                      rounding turns quiet sound (fades, echo tails) into distortion,\n"
    "                      dither into a steady hiss far below it. Where no bits are\n"
    "                      dropped there is no dither: 16-bit stays 16-bit bit for bit.\n"
    "  -q, --quiet         no summary, notes or progress bar\n"
    "  --json              the summary as one JSON object\n"
    "\n"
    "Reads PCM (8, 16, 24, 32-bit) and float (32, 64-bit) WAV, plain, extensible or\n"
    "RF64, mono or stereo, any rate; writes RF64 only when the audio outgrows 4 GiB.\n"
    "Chunks other than the audio (LIST/INFO text, cue points, ...) are copied. Samples\n"
    "clipped on integer output are counted in the summary. Every effect runs at\n"
    "IN.wav's rate, and OUT.wav has it too; an effect that cannot run at that rate\n"
    "is an error. The summary gives the latency the effects report.\n"
    "Everything is checked before any audio runs: the files, the folders written\n"
    "into, every effect, program and parameter. Exit codes: 0 done, 1 failed,\n"
    "2 bad command line, 130 interrupted (OUT.wav is then not left behind).\n";

// One --param or --param-normalised, in the order given.
struct Setting {
    // The text is what follows the '='; in the effect's own units it stays unread until openChain
    // knows the parameter's range.
    std::string name, text;
    bool normalised = false;
    float value = 0;  // a normalised value, read with the command line
};

// One --effect with its options. parse fills the upper part, openChain the lower; the effects run
// in the order of the vector that holds these steps.
struct ChainStep {
    std::string effect;
    std::vector<Setting> params;
    std::string program;
    std::string stateIn, stateOut;
    // Filled when the chain is built.
    EffectEntry entry;
    OwnedPlugin plugin;
    int latency = 0;  // frames, as the effect reports it
};

// Running peak and energy of a signal. The channels of a stereo signal are added one after the
// other into the same object, so count is samples, not frames, and rms() is the mean over both
// channels.
struct Levels {
    float peak = 0;
    double sumSquares = 0;
    uint64_t count = 0;
    // Four sums and maxima side by side: one long chain of additions would
    // take longer than the rest of the work on a sample.
    void add(const float* x, size_t n)
    {
        double sum[4] = {0, 0, 0, 0};
        float top[4] = {0, 0, 0, 0};
        size_t i = 0;
        // Takes four samples a round, one for each lane; the loop below puts the up to three left
        // over into lane 0. Ten samples make two rounds and two single steps.
        for (; i + 4 <= n; i += 4)
            for (int k = 0; k < 4; ++k) {
                const float a = std::fabs(x[i + size_t(k)]);
                top[k] = a > top[k] ? a : top[k];
                sum[k] += double(a) * a;
            }
        for (; i < n; ++i) {
            const float a = std::fabs(x[i]);
            top[0] = a > top[0] ? a : top[0];
            sum[0] += double(a) * a;
        }
        sumSquares += (sum[0] + sum[1]) + (sum[2] + sum[3]);
        peak = std::max(peak, std::max(std::max(top[0], top[1]), std::max(top[2], top[3])));
        count += n;
    }
    // Without any samples the level is 0, which the summary shows as "-inf dBFS", rather than 0
    // divided by 0.
    double rms() const { return count ? std::sqrt(sumSquares / double(count)) : 0.0; }
};

// Level 1.0 is full scale and gives 0 dB, 0.5 about -6; zero is caught first and gives minus
// infinity.
double toDecibels(double level) { return level > 0 ? 20.0 * std::log10(level) : -INFINITY; }

std::string decibels(double level)
{
    return level > 0 ? formatText("%.1f dBFS", toDecibels(level)) : "-inf dBFS";
}

// Loads step.stateIn into the plug-in, which must exist by now. The file has to hold exactly one
// record: a 4-byte size and that many bytes. Throws ToolError naming the file when it does not.
void loadState(ChainStep& step)
{
    MemoryArchive archive(readWholeFile(step.stateIn));
    if (archive.bytes().size() < 4)
        throw ToolError(step.stateIn + ": not a state file (" + std::to_string(archive.bytes().size()) + " bytes)");
    // A record says its own size first; check it before the plug-in reads it.
    const auto& b = archive.bytes();
    // Low byte first: 16, 0, 0, 0 means 16 bytes follow, so the file must be 20 bytes long. One
    // byte more or less is refused.
    const uint32_t recordSize = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    if (size_t(recordSize) + 4 != b.size())
        throw ToolError(step.stateIn + ": not a state file of one effect (its record says " +
                        std::to_string(recordSize) + " bytes follow, the file has " + std::to_string(b.size() - 4) + ")");
    step.plugin->serialize(&archive);
    // Can be asked only after serialize has run: the size may agree with the file and the plug-in
    // still want more bytes than the record has.
    if (archive.hadShortRead()) throw ToolError(step.stateIn + ": the state record is truncated");
}

// Uses the same serialize call as loadState; here the archive starts empty and collects what the
// plug-in writes. Runs after the audio, so the file gets the state the run ended in.
void saveState(ChainStep& step)
{
    MemoryArchive archive;
    step.plugin->serialize(&archive);
    writeFileAtomically(step.stateOut, archive.bytes().data(), archive.bytes().size());
}

struct Options {
    std::vector<std::string> files;
    std::vector<ChainStep> chain;
    int block = 256;
    double tail = 0;
    bool quiet = false, json = false;
    // Tell a choice the user made from the defaults below: without them run takes the sample
    // format of the input, and a dither to suit the two formats.
    bool formatGiven = false, ditherGiven = false;
    SampleFormat format = SampleFormat::pcm16;
    Dither dither = Dither::none;
};

// Reads the command line alone, without opening files or effects, so that a mistake in it is
// reported before anything else happens. Options of an effect go to the step added last; the rest
// go into Options directly.
Options parse(const std::vector<std::string>& args)
{
    Options o;
    Arguments a(args, "process");
    // The step the last --effect opened. The reference holds only until the next --effect, as
    // adding a step may move the vector's contents.
    auto current = [&]() -> ChainStep& {
        if (o.chain.empty()) throw UsageError(a.current() + " must follow the --effect it belongs to");
        return o.chain.back();
    };
    while (a.next()) {
        if (a.is("--effect", "-e")) {
            o.chain.emplace_back();
            o.chain.back().effect = a.value();
        } else if (a.is("--param", "-p") || a.is("--param-normalised")) {
            ChainStep& step = current();
            const std::string option = a.current();
            const std::string& text = a.value();
            const size_t eq = text.find('=');
            // The first '=' divides name and value, so a value may itself contain one: "Mode=a=b"
            // sets Mode to "a=b". An empty name is refused here; an empty value is left to
            // whatever reads it.
            if (eq == std::string::npos || eq == 0) throw UsageError(option + ": write NAME=VALUE, not '" + text + "'");
            Setting setting;
            setting.name = text.substr(0, eq);
            setting.text = text.substr(eq + 1);
            // A value in the effect's units is read once the effect says
            // what its units and range are.
            setting.normalised = option == "--param-normalised";
            // A normalised value needs nothing from the effect, so a bad one is already refused
            // here.
            if (setting.normalised) setting.value = parseNormalised(setting.text, option + " " + setting.name);
            step.params.push_back(setting);
        } else if (a.is("--program")) {
            current().program = a.value();
        } else if (a.is("--state-in")) {
            current().stateIn = a.value();
        } else if (a.is("--state-out")) {
            current().stateOut = a.value();
        } else if (a.is("--block")) {
            o.block = int(parseInteger(a.value(), 16, 65536, "--block"));
        } else if (a.is("--tail")) {
            o.tail = parseSeconds(a.value(), 0, 600, "--tail");
        } else if (a.is("--format")) {
            const std::string& f = a.value();
            if (!parseFormatOption(f, o.format))
                throw UsageError("--format: '" + f + "' is not one of " + formatOptions);
            o.formatGiven = true;
        } else if (a.is("--dither")) {
            const std::string& d = a.value();
            if (!parseDitherOption(d, o.dither)) throw UsageError("--dither: '" + d + "' is not one of " + ditherOptions);
            o.ditherGiven = true;
        } else if (a.is("--quiet", "-q")) {
            o.quiet = true;
        } else if (a.is("--json")) {
            o.json = true;
        } else if (a.isOption()) {
            a.unknown();
        } else {
            o.files.push_back(a.current());
        }
    }
    // Checked after the loop, because files may stand before, between or after the options.
    if (o.files.size() != 2) throw UsageError("give one input and one output file");
    if (o.chain.empty()) throw UsageError("give at least one --effect ('korvel list' shows what is installed)");
    return o;
}

// What a run did, for its summary.
struct Outcome {
    // A reference, not a copy: the steps in it carry the names and latencies that openChain filled
    // in. The Options must outlive the Outcome.
    const Options& options;
    std::string inPath, outPath, inName;
    WavFormat inFormat, outFormat;
    Dither dither;
    uint64_t framesIn, framesOut, clipped;
    Levels levelsIn, levelsOut;
    double elapsed;  // the whole run, start-up included

    // Length of the output, tail included. Dividing by the input's rate is right because the
    // output has the same rate.
    double audioSeconds() const { return double(framesOut) / inFormat.rate; }
};

void printJson(Stream report, const Outcome& r)
{
    Json out;
    out.beginObject().key("effects").beginArray();
    for (const ChainStep& step : r.options.chain) {
        out.beginObject().key("name").value(step.entry.name).key("kind").value(step.entry.kind).key("id").value(step.entry.id);
        // The key is present for every effect, with null where no state was saved, so a reader
        // need not test for it.
        out.key("stateOut");
        if (step.stateOut.empty()) out.null();
        else out.value(step.stateOut);
        out.key("latencyFrames").value(step.latency);
        out.endObject();
    }
    out.endArray();
    // Input and output have the same fields, so one lambda writes both objects and they cannot
    // drift apart.
    auto side = [&](const char* name, const std::string& file, const WavFormat& f, uint64_t frames, const Levels& l) {
        out.key(name).beginObject().key("file").value(file).key("rate").value(uint64_t(f.rate));
        out.key("format").value(formatOption(f.sample)).key("channels").value(f.channels);
        out.key("frames").value(frames).key("peakDbfs").value(toDecibels(l.peak)).key("rmsDbfs").value(toDecibels(l.rms()));
        out.endObject();
    };
    side("input", r.inPath, r.inFormat, r.framesIn, r.levelsIn);
    side("output", r.outPath, r.outFormat, r.framesOut, r.levelsOut);
    out.key("dither").value(r.dither == Dither::tpdf ? "tpdf" : "none").key("clipped").value(r.clipped);
    out.key("blockFrames").value(r.options.block).key("seconds").value(r.elapsed);
    // Seconds of audio per second of run: 60 s of audio in 2 s gives 30. The test keeps a zero
    // time from being divided by.
    out.key("realTime").value(r.elapsed > 0 ? r.audioSeconds() / r.elapsed : 0.0);
    write(report, out.endObject().text());
}

void printSummary(Stream report, const Outcome& r)
{
    const Options& o = r.options;
    std::string names;
    for (const ChainStep& step : o.chain) names += (names.empty() ? "" : " -> ") + step.entry.name;
    print(report, "effects   %s\n", names.c_str());
    print(report, "frames    %llu in, %llu out (%.2f s at %u Hz), blocks of %d\n", (unsigned long long)r.framesIn,
          (unsigned long long)r.framesOut, r.audioSeconds(), r.inFormat.rate, o.block);
    print(report, "input     peak %s, RMS %s  (%s)\n", decibels(r.levelsIn.peak).c_str(),
          decibels(r.levelsIn.rms()).c_str(), describe(r.inFormat).c_str());
    print(report, "output    peak %s, RMS %s  (%s%s)\n", decibels(r.levelsOut.peak).c_str(),
          decibels(r.levelsOut.rms()).c_str(), describe(r.outFormat).c_str(),
          r.dither == Dither::tpdf ? ", TPDF dither" : "");
    // The effects run one after another, so their delays add up: 64 and 128 frames make 192, which
    // is 4.0 ms at 48000 Hz.
    int latency = 0;
    for (const ChainStep& step : o.chain) latency += step.latency;
    if (latency > 0)
        print(report, "latency   %d frames (%.1f ms), as the effects report it: the output comes that much late\n",
              latency, 1000.0 * latency / r.inFormat.rate);
    if (r.clipped > 0)
        print(report, "clipped   %llu samples beyond full scale (%s output); lower the level before the last effect\n",
              (unsigned long long)r.clipped, formatName(r.outFormat.sample));
    // With no output frames a speed would mean nothing, so the line says why there is none.
    if (r.framesOut == 0)
        print(report, "time      none: %s holds no audio\n", r.inName.c_str());
    else
        print(report, "time      %.3f s, %.1f x real time\n", r.elapsed, r.audioSeconds() / r.elapsed);
    print(report, "wrote     %s\n", r.outPath == "-" ? "standard output" : r.outPath.c_str());
    for (const ChainStep& step : o.chain)
        if (!step.stateOut.empty())
            print(report, "state     %s of '%s'\n", step.stateOut.c_str(), step.entry.name.c_str());
}

// Creates the chain's effects and sets each up as the command asks: the
// file's rate first, then the state, the program and the parameters. Throws
// ToolError naming the effect and what it refused.
void openChain(Session& session, std::vector<ChainStep>& chain, const WavReader& reader)
{
    const WavFormat& inFormat = reader.format();
    // Looks up the whole chain before creating any effect, so a misspelt last name is reported
    // without the earlier ones being set up.
    for (ChainStep& step : chain) step.entry = session.find(step.effect);
    for (ChainStep& step : chain) {
        step.plugin = session.createOrThrow(step.entry);
        PluginBase* p = step.plugin.get();
        PluginExtension* ext = extensionOf(p);
        // Without the extension there is no rate to set and the effect is used as it is;
        // printNotes tells the user what that means for the file.
        if (ext && !ext->setSampleRate(KorvelInt(inFormat.rate)))
            throw ToolError("'" + step.entry.name + "' does not run at " + std::to_string(inFormat.rate) + " Hz, " +
                            reader.name() + "'s rate");
        // Each step may overwrite what the one before set, so the most specific comes last: a
        // parameter given on the command line wins over the program, and the program over the
        // loaded state.
        if (!step.stateIn.empty()) loadState(step);
        if (!step.program.empty()) p->selectProgram(findProgram(p, step.entry.name, step.program));
        // Settings are applied in the order typed, so when a name is given twice the later value
        // stays.
        for (const Setting& setting : step.params) {
            const int index = findParameter(p, step.entry.name, setting.name);
            // This way works without the extension too, which is why the message for a parameter
            // without a known range points to it.
            if (setting.normalised) {
                p->setParamValue(index, setting.value);
                continue;
            }
            const float value = parseParameterValue(parameterFacts(p, index), step.entry.name, setting.text);
            // ext cannot be null here: without the extension the facts are not described, and
            // parseParameterValue has already thrown.
            if (!ext->setParamReal(index, value))
                throw ToolError("--param " + setting.name + " of '" + step.entry.name + "': the effect refused " +
                                setting.text);
        }
        // Asked last, so that the figure belongs to the effect as it is now set up. Without an
        // answer the step's latency stays 0.
        KorvelInt frames = 0;
        if (ext && ext->latency(&frames)) step.latency = frames;
    }
}

// What a user may want to know before the audio runs, on stderr.
void printNotes(const Options& o, const WavReader& reader)
{
    const WavFormat& inFormat = reader.format();
    const std::string& outPath = o.files[1];
    for (const std::string& note : reader.notes()) print(Stream::err, "note: %s: %s\n", reader.name().c_str(), note.c_str());
    // Only a Korvel.dll without the extension runs its effects at
    // 44100 Hz whatever the file.
    if (inFormat.rate != 44100 && !extensionOf(o.chain.front().plugin.get()))
        print(Stream::err,
              "note: %s is %u Hz; the effects run at 44100 Hz, so times and frequencies in them act\n"
              "      as at 44100 Hz (a 100 ms echo lasts %.0f ms). %s keeps %u Hz.\n",
              reader.name().c_str(), inFormat.rate, 100.0 * 44100.0 / inFormat.rate,
              outPath == "-" ? "The output" : outPath.c_str(), inFormat.rate);
}

// What running the chain measured on the way.
struct Flow {
    // Frames read from the file; the silence of the tail is not among them.
    uint64_t framesIn = 0;
    Levels levelsIn, levelsOut;
};

// The file through the chain block by block, then tailFrames of silence, into
// writer, which is finished at the end.
Flow runChain(const Options& o, WavReader& reader, WavWriter& writer, uint64_t tailFrames, uint64_t expected)
{
    const WavFormat& inFormat = reader.format();
    // The host's side: two float channels per step, one block long. Where
    // the input ends inside a block the rest of it is silence, and the tail
    // (when asked for) goes on from there without a gap.
    const size_t block = size_t(o.block);
    const bool mono = inFormat.channels == 1;
    // A pair of channels before the first effect and one after each: two effects need six buffers,
    // 0 and 1 for the input, 2 and 3 between them, 4 and 5 for the result. Each effect reads one
    // pair and writes the next, so none works in place.
    std::vector<std::vector<float>> buffers((o.chain.size() + 1) * 2, std::vector<float>(block, 0.0f));
    std::vector<float> monoOut(block);
    float* readInto[2] = {buffers[0].data(), buffers[1].data()};
    Flow flow;
    uint64_t tailLeft = tailFrames;
    bool inputDone = false;
    // 0 stands for an unknown length from here on, and the progress text then shows the time done
    // without a total.
    const uint64_t total = expected == unknownLength ? 0 : expected;

    ProgressBar progress("processing", !o.quiet);
    for (;;) {
        // Leaves by an exception between two blocks, so writer.finish is not reached and no state
        // is saved.
        throwIfInterrupted();
        size_t got = 0;
        if (!inputDone) {
            got = reader.read(readInto, block);
            // A short read marks the end. When the file ends exactly on a block boundary, the next
            // read gives 0 frames and marks it then.
            if (got < block) inputDone = true;
            flow.levelsIn.add(buffers[0].data(), got);
            if (!mono) flow.levelsIn.add(buffers[1].data(), got);
            flow.framesIn += got;
        }
        // Fills the rest of a short block from the tail: with blocks of 256, 100 frames read and a
        // tail of 1000, it takes 156 and leaves 844 for the blocks after.
        const size_t fromTail = inputDone ? size_t(std::min<uint64_t>(block - got, tailLeft)) : 0;
        tailLeft -= fromTail;
        const size_t n = got + fromTail;
        // Neither input nor tail is left. An empty file without a tail ends here in the first
        // round, before any effect has run.
        if (n == 0) break;
        // The effects take two channels, so a mono signal goes in on both sides.
        if (mono) std::copy(buffers[0].begin(), buffers[0].begin() + got, buffers[1].begin());
        // Clears what the block before left behind the new frames. It is needed even without a
        // tail, as the effects are given the whole buffer and not just the first n frames.
        std::fill(buffers[0].begin() + got, buffers[0].end(), 0.0f);
        std::fill(buffers[1].begin() + got, buffers[1].end(), 0.0f);
        // The call carries no frame count taken from n: a short last block is run in full, and
        // only its first n frames are written and measured below.
        for (size_t s = 0; s < o.chain.size(); ++s) {
            // The plug-in may move the pointers it is given: fresh arrays each call.
            float* input[2] = {buffers[2 * s].data(), buffers[2 * s + 1].data()};
            float* output[2] = {buffers[2 * s + 2].data(), buffers[2 * s + 3].data()};
            o.chain[s].plugin->processBlock(input, output, 0);
        }
        const float* resultL = buffers[2 * o.chain.size()].data();
        const float* resultR = buffers[2 * o.chain.size() + 1].data();
        if (mono) {
            // The mean and not the sum, so that a signal equal on both sides keeps its level: 0.5
            // * (0.4 + 0.4) = 0.4.
            for (size_t i = 0; i < n; ++i) monoOut[i] = 0.5f * (resultL[i] + resultR[i]);
            const float* out[1] = {monoOut.data()};
            writer.write(out, n);
            // Measured on the float samples handed to the writer, so the peak can show a level
            // above full scale.
            flow.levelsOut.add(monoOut.data(), n);
        } else {
            const float* out[2] = {resultL, resultR};
            writer.write(out, n);
            flow.levelsOut.add(resultL, n);
            flow.levelsOut.add(resultR, n);
        }
        if (progress.due()) {
            const double done = double(writer.frames()) / inFormat.rate;
            progress.update(writer.frames(), total,
                            total ? formatText("%.1f / %.1f s", done, double(total) / inFormat.rate)
                                  : formatText("%.1f s", done));
        }
    }
    // The loop has read just the audio. Reading is finished before chunksAfterAudio() is asked,
    // and the writer gets those chunks when it closes the output.
    reader.finishReading();
    writer.finish(reader.chunksAfterAudio());
    progress.finish();
    return flow;
}

// Puts the command together: parse, open the files, build the chain, run it, save the states,
// report. Failures on the way are thrown, so reaching the end means success.
int run(const std::vector<std::string>& args)
{
    Options o = parse(args);
    const std::string& inPath = o.files[0];
    const std::string& outPath = o.files[1];
    // With the audio on stdout, everything else the tool says goes to stderr.
    const Stream report = outPath == "-" ? Stream::err : Stream::out;

    // Everything that can be wrong with the command is found before any
    // audio runs: the input, the places written into, then the effects.
    WavReader reader(inPath);
    // Writing over the file still being read would destroy the input. "-" is a stream and not a
    // path, so it is left out of the comparison.
    if (inPath != "-" && outPath != "-" && sameFile(inPath, outPath))
        throw ToolError(outPath + " is the input itself: write the output into another file");
    // The states are saved after the audio, so a path that cannot be written is caught here and
    // not at the end of a long run.
    for (const ChainStep& step : o.chain)
        if (!step.stateOut.empty()) checkWritable(step.stateOut);
    const WavFormat& inFormat = reader.format();
    // The output differs from the input in sample format at most; rate and channels are taken
    // over.
    WavFormat outFormat = inFormat;
    if (o.formatGiven) outFormat.sample = o.format;
    const Dither dither = o.ditherGiven ? o.dither : defaultDither(inFormat.sample, outFormat.sample);
    // Rounded to the nearest frame: 0.5 s at 44100 Hz is 22050 frames, 0.1 s at 11025 Hz is 1103.
    const uint64_t tailFrames = uint64_t(std::llround(o.tail * inFormat.rate));
    // A piped input may not tell its length; the writer and the progress bar are then told so
    // instead of being given a wrong total.
    const uint64_t expected = reader.lengthKnown() ? reader.frames() + tailFrames : unknownLength;
    WavWriter writer(outPath, outFormat, dither, reader.chunks(), expected);

    Session session;
    // The session is opened with the same block size that runChain uses for its buffers, and the
    // two must agree.
    session.open(o.block);
    openChain(session, o.chain, reader);
    if (!o.quiet) printNotes(o, reader);

    const Flow flow = runChain(o, reader, writer, tailFrames, expected);
    // Reached only when the whole file went through and the output is finished; a run that throws
    // leaves the state files unwritten.
    for (ChainStep& step : o.chain)
        if (!step.stateOut.empty()) saveState(step);

    // framesIn comes from the reading side and writer.frames() from the writing side; they differ
    // by the tail. The time is taken last, so it includes saving the states.
    Outcome outcome{o, inPath, outPath, reader.name(), inFormat, outFormat, dither, flow.framesIn, writer.frames(),
                    writer.clipped(), flow.levelsIn, flow.levelsOut, secondsSinceStart()};
    // --json prints its object even with --quiet, which silences only the summary in words.
    if (o.json) printJson(report, outcome);
    else if (!o.quiet) printSummary(report, outcome);
    return 0;
}

}  // namespace

const Command processCommand = {"process", "run a WAV file through effects into another", help, run};
