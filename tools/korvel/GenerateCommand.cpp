// korvel generate: test signals to feed the effects, made here so that the
// tool needs no audio files of its own.
#include "tools/korvel/Commands.h"
#include "tools/korvel/Console.h"
#include "tools/korvel/Interrupt.h"
#include "tools/korvel/Wav.h"

#include <algorithm>
#include <cmath>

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
void groove(double t, Noise& noise, double& l, double& r)
{
    const double beat = 0.5;  // seconds
    const double chord[] = {220.0, 261.63, 329.63, 440.0};
    const double inBar = std::fmod(t, 4 * beat);
    const double inBeat = std::fmod(t, beat);
    const double inEighth = std::fmod(t, beat / 2);
    l = 0;
    r = 0;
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
}

enum class Signal { groove, sine, sweep, impulse, silence };

struct SignalName {
    const char* name;
    Signal signal;
};
const SignalName signals[] = {{"groove", Signal::groove}, {"sine", Signal::sine}, {"sweep", Signal::sweep},
                              {"impulse", Signal::impulse}, {"silence", Signal::silence}};

// Frames first .. first + n - 1 of a signal `length` seconds long, into one
// channel (mono: right is null) or two. The groove's noise is drawn frame
// after frame, so blocks are made in order.
void render(Signal signal, uint64_t first, size_t n, double rate, double length, Noise& noise, float* left, float* right)
{
    for (size_t i = 0; i < n; ++i) {
        const uint64_t frame = first + i;
        const double t = double(frame) / rate;
        double l = 0, r = 0;
        switch (signal) {
        case Signal::groove: groove(t, noise, l, r); break;
        case Signal::sine: l = r = 0.5 * std::sin(2 * pi * 440.0 * t); break;
        case Signal::sweep: {
            const double f0 = 20.0, f1 = 20000.0, k = std::log(f1 / f0);
            l = r = 0.5 * std::sin(2 * pi * f0 * length / k * (std::exp(t / length * k) - 1.0));
            break;
        }
        case Signal::impulse: l = r = frame == 0 ? 0.5 : 0.0; break;
        case Signal::silence: break;
        }
        if (right) {
            left[i] = float(l);
            right[i] = float(r);
        } else {
            left[i] = float(0.5 * (l + r));
        }
    }
}

const char help[] =
    "usage: korvel generate OUT.wav [--signal groove|sine|sweep|impulse|silence]\n"
    "                       [--seconds S] [--rate HZ] [--channels 1|2] [--format F] [-q]\n"
    "\n"
    "Writes a test signal: 'groove' (default) is a chord over a drum pattern,\n"
    "'sine' a 440 Hz tone at -6 dBFS, 'sweep' 20 Hz to 20 kHz, 'impulse' one\n"
    "click at the start. '-' as OUT.wav writes standard output.\n"
    "\n"
    "  --seconds S     length, up to 86400 (default 4)\n"
    "  --rate HZ       1000 to 384000 (default 44100)\n"
    "  --channels N    1 or 2 (default 2)\n"
    "  --format F      pcm8, pcm16, pcm24, pcm32, float or float64 (default pcm16);\n"
    "                  the signals are made for the format, without dither, so that\n"
    "                  silence is silence and an impulse one sample\n"
    "  -q, --quiet     say nothing when done\n";

int run(const std::vector<std::string>& args)
{
    std::string path;
    Signal signal = Signal::groove;
    std::string signalName = "groove";
    SampleFormat format = SampleFormat::pcm16;
    double seconds = 4.0;
    int rate = 44100, channels = 2;
    bool quiet = false;
    Arguments a(args, "generate");
    while (a.next()) {
        if (a.is("--signal")) {
            signalName = a.value();
            bool known = false;
            for (const SignalName& s : signals)
                if (signalName == s.name) {
                    signal = s.signal;
                    known = true;
                }
            if (!known) throw UsageError("--signal: unknown signal '" + signalName + "'");
        } else if (a.is("--seconds")) {
            seconds = parseSeconds(a.value(), 0, 86400, "--seconds");
            if (!(seconds > 0)) throw UsageError("--seconds: give a length above 0");
        } else if (a.is("--rate")) {
            rate = int(parseInteger(a.value(), 1000, 384000, "--rate"));
        } else if (a.is("--channels")) {
            channels = int(parseInteger(a.value(), 1, 2, "--channels"));
        } else if (a.is("--format")) {
            const std::string& f = a.value();
            if (!parseFormatOption(f, format)) throw UsageError("--format: '" + f + "' is not one of " + formatOptions);
        } else if (a.is("--quiet", "-q")) {
            quiet = true;
        } else if (a.isOption()) {
            a.unknown();
        } else if (!path.empty()) {
            throw UsageError("give one output file");
        } else {
            path = a.current();
        }
    }
    if (path.empty()) throw UsageError("give an output file");

    WavFormat wav;
    wav.sample = format;
    wav.channels = channels;
    wav.rate = uint32_t(rate);
    const uint64_t frames = uint64_t(std::llround(seconds * rate));
    WavWriter writer(path, wav, Dither::none, {}, frames);
    const size_t block = 4096;
    std::vector<float> left(block), right(block);
    const float* out[2] = {left.data(), right.data()};
    Noise noise;
    for (uint64_t at = 0; at < frames; at += block) {
        throwIfInterrupted();
        const size_t n = size_t(std::min<uint64_t>(block, frames - at));
        render(signal, at, n, rate, seconds, noise, left.data(), channels == 2 ? right.data() : nullptr);
        writer.write(out, n);
    }
    writer.finish();
    if (!quiet)
        print(path == "-" ? Stream::err : Stream::out, "wrote     %s: %s, %.2f s of %s\n",
              path == "-" ? "standard output" : path.c_str(), describe(wav).c_str(), double(frames) / rate,
              signalName.c_str());
    return 0;
}

}  // namespace

const Command generateCommand = {"generate", "write a test signal (a chord over drums, a sweep, ...)", help, run};
