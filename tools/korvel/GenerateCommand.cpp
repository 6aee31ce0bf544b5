// korvel generate: test signals to feed the effects, made here so that the
// tool needs no audio files of its own.
#include "tools/korvel/Commands.h"
#include "tools/korvel/Session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double pi = 3.14159265358979323846;

// Deterministic noise: the same file every run.
struct Noise {
    uint32_t state = 0x12345678;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return float(int32_t(state)) / 2147483648.0f;
    }
};

// A short groove: an A minor chord (plucked, with a slow envelope) over a
// kick, snare and hi-hat pattern at 120 beats a minute. Short sounds with
// silence between them let an echo be heard clearly.
void groove(Audio& a)
{
    const double rate = a.sampleRate;
    const size_t frames = a.frames();
    const double beat = 0.5;  // seconds
    const double chord[] = {220.0, 261.63, 329.63, 440.0};
    Noise noise;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double inBar = std::fmod(t, 4 * beat);
        const double inBeat = std::fmod(t, beat);
        const double inEighth = std::fmod(t, beat / 2);
        double l = 0, r = 0;
        // Chord on beats 1 and 3, each note a decaying pair of partials, the
        // notes spread across the stereo field.
        const double chordT = std::fmod(t, 2 * beat);
        const double chordEnv = std::exp(-chordT * 3.0) * std::min(1.0, chordT * 200.0);
        for (int n = 0; n < 4; ++n) {
            const double f = chord[n];
            const double v = (std::sin(2 * pi * f * t) + 0.3 * std::sin(4 * pi * f * t)) * chordEnv * 0.09;
            const double pan = 0.2 + 0.2 * n;
            l += v * (1 - pan);
            r += v * pan;
        }
        // Kick on every beat: a sine falling from 140 Hz to 50 Hz (its phase
        // is the integral of that frequency).
        const double kickPhase = 2 * pi * (50.0 * inBeat + 90.0 / 30.0 * (1.0 - std::exp(-inBeat * 30.0)));
        const double kick = std::sin(kickPhase) * std::exp(-inBeat * 9.0) * 0.5;
        // Snare on beats 2 and 4: noise burst.
        const bool snareBeat = (inBar >= beat && inBar < 2 * beat) || inBar >= 3 * beat;
        const float white = noise.next();
        const double snare = snareBeat ? white * std::exp(-inBeat * 40.0) * 0.3 : 0.0;
        // Hi-hat on every eighth: short, bright, to the right.
        const double hat = white * std::exp(-inEighth * 120.0) * 0.08;
        l += kick + snare + hat * 0.4;
        r += kick + snare + hat;
        // Peaks near -6 dBFS leave room for effects that add to the sound.
        l *= 0.6;
        r *= 0.6;
        a.channels[0][i] = float(l);
        if (a.channels.size() > 1) a.channels[1][i] = float(r);
        else a.channels[0][i] = float(0.5 * (l + r));
    }
}

void sine(Audio& a, double frequency, double level)
{
    for (size_t i = 0; i < a.frames(); ++i) {
        const float v = float(level * std::sin(2 * pi * frequency * double(i) / a.sampleRate));
        for (auto& c : a.channels) c[i] = v;
    }
}

void sweep(Audio& a)
{
    const double f0 = 20.0, f1 = 20000.0, T = a.seconds();
    const double k = std::log(f1 / f0);
    for (size_t i = 0; i < a.frames(); ++i) {
        const double t = double(i) / a.sampleRate;
        const float v = float(0.5 * std::sin(2 * pi * f0 * T / k * (std::exp(t / T * k) - 1.0)));
        for (auto& c : a.channels) c[i] = v;
    }
}

}  // namespace

int runGenerate(const std::vector<std::string>& args)
{
    std::string path, signal = "groove", formatOption = "pcm16";
    double seconds = 4.0;
    int rate = 44100, channels = 2;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::printf("usage: korvel generate OUT.wav [--signal groove|sine|sweep|impulse|silence]\n"
                        "                       [--seconds S] [--rate HZ] [--channels 1|2] [--format pcm16|float]\n\n"
                        "Writes a test signal: 'groove' (default) is a chord over a drum pattern,\n"
                        "'sine' a 440 Hz tone at -6 dBFS, 'sweep' 20 Hz to 20 kHz, 'impulse' one\n"
                        "click at the start. Default: 4 s, 44100 Hz, stereo, 16-bit PCM.\n");
            return 0;
        } else if (a == "--signal") {
            signal = optionValue(args, i, "--signal");
        } else if (a == "--seconds") {
            const std::string& s = optionValue(args, i, "--seconds");
            char* end = nullptr;
            seconds = std::strtod(s.c_str(), &end);
            if (end == s.c_str() || *end || !(seconds > 0 && seconds <= 3600))
                throw ToolError("--seconds: '" + s + "' is not a duration from 0 to 3600");
        } else if (a == "--rate") {
            rate = int(parseInteger(optionValue(args, i, "--rate"), 1000, 384000, "--rate"));
        } else if (a == "--channels") {
            channels = int(parseInteger(optionValue(args, i, "--channels"), 1, 2, "--channels"));
        } else if (a == "--format") {
            formatOption = optionValue(args, i, "--format");
            if (formatOption != "pcm16" && formatOption != "float")
                throw ToolError("--format: '" + formatOption + "' is neither pcm16 nor float");
        } else if (!a.empty() && a[0] == '-') {
            throw ToolError("unknown option '" + a + "' ('korvel generate --help')");
        } else {
            if (!path.empty()) throw ToolError("give one output file");
            path = a;
        }
    }
    if (path.empty()) throw ToolError("give an output file ('korvel generate --help')");

    Audio audio;
    audio.sampleRate = rate;
    audio.format = formatOption == "float" ? SampleFormat::float32 : SampleFormat::pcm16;
    audio.channels.assign(size_t(channels), std::vector<float>(size_t(seconds * rate + 0.5), 0.0f));
    if (signal == "groove") groove(audio);
    else if (signal == "sine") sine(audio, 440.0, 0.5);
    else if (signal == "sweep") sweep(audio);
    else if (signal == "impulse") { for (auto& c : audio.channels) if (!c.empty()) c[0] = 0.5f; }
    else if (signal != "silence") throw ToolError("--signal: unknown signal '" + signal + "'");
    writeWav(path, audio);
    std::printf("wrote     %s: %s, %.2f s of %s\n", path.c_str(), describe(audio).c_str(), audio.seconds(), signal.c_str());
    return 0;
}
