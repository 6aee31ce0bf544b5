// korvel play: a WAV file on an output device. The main thread reads and
// converts the file block by block into a ring; the device's worker thread
// pulls it from there, through an AudioCallback, at the device's pace.
#include "tools/korvel/Commands.h"
#include "tools/korvel/Console.h"
#include "tools/korvel/Interrupt.h"
#include "tools/korvel/Session.h"
#include "tools/korvel/Wav.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

const char help[] =
    "usage: korvel play FILE.wav [--device N|NAME] [--buffer FRAMES] [-q]\n"
    "\n"
    "Plays FILE.wav ('-': standard input) on the first output device, or on the one\n"
    "--device gives by its number or its name ('korvel devices' lists them). Any\n"
    "file 'korvel process' reads plays, at 44100 Hz (what the output devices take):\n"
    "mono is played on both sides, other sample formats are converted to 16-bit\n"
    "(with TPDF dither where bits are dropped). A fifth of a second of silence\n"
    "goes first, so that the start of the sound is not lost while the device starts.\n"
    "\n"
    "  --device N|NAME   the output device\n"
    "  --buffer FRAMES   the output buffer, 256 or more (default 768)\n"
    "  -q, --quiet       no progress bar and no summary\n"
    "Ctrl-C stops playing (exit code 130).\n";

constexpr uint32_t deviceRate = 44100;
// 8820 frames, a fifth of a second; they pass through the ring like sound, so progress has to
// subtract them again.
constexpr size_t leadInFrames = deviceRate / 5;

// Interleaved 16-bit stereo frames from the main thread to the device's
// worker thread: one writer, one reader, two atomic counts, no lock.
class FrameRing {
public:
    explicit FrameRing(size_t frames) : samples(frames * 2) {}
    // Both counts only grow and their difference is the fill: with room for 88200 frames, 8820
    // written and none taken, 79380 are free.
    size_t space() const { return samples.size() / 2 - size_t(written.load() - taken.load()); }
    bool empty() const { return written.load() == taken.load(); }
    // Does not check for room: the caller must have seen space() >= n, or frames not yet played
    // are overwritten.
    void push(const int16_t* frames, size_t n)
    {
        const size_t capacity = samples.size() / 2;
        uint64_t at = written.load();
        for (size_t i = 0; i < n; ++i, ++at) {
            samples[2 * size_t(at % capacity)] = frames[2 * i];
            samples[2 * size_t(at % capacity) + 1] = frames[2 * i + 1];
        }
        // Stored after the samples are in place, so that a reader who sees the new count also sees
        // the frames it covers.
        written.store(at);
    }
    // Hands over at most n frames and returns how many there were; the rest of out is left for the
    // caller to fill.
    size_t pop(int16_t* out, size_t n)
    {
        const size_t capacity = samples.size() / 2;
        uint64_t at = taken.load();
        const size_t have = size_t(std::min<uint64_t>(n, written.load() - at));
        for (size_t i = 0; i < have; ++i, ++at) {
            out[2 * i] = samples[2 * size_t(at % capacity)];
            out[2 * i + 1] = samples[2 * size_t(at % capacity) + 1];
        }
        // Moved on only after the copy: from here the writer may reuse these slots.
        taken.store(at);
        return have;
    }
    uint64_t consumed() const { return taken.load(); }

private:
    std::vector<int16_t> samples;
    std::atomic<uint64_t> written{0}, taken{0};
};

// Runs on the device's worker thread: copies out of the ring, silence where
// the ring has nothing (before the start, after the end, once stopped).
class RingPlayer : public AudioCallback {
public:
    explicit RingPlayer(FrameRing& ring) : ring(ring) {}
    // Must fill the whole buffer whatever the ring holds, and takes no lock, so the main thread's
    // file reading cannot hold up the device.
    void fillBlock(void* buffer, KorvelInt frames) override
    {
        if (frames <= 0 || !buffer) return;
        auto* out = static_cast<int16_t*>(buffer);
        const size_t n = stopping.load() ? 0 : ring.pop(out, size_t(frames));
        // A stereo frame is two 16-bit samples, 4 bytes. With 768 frames asked for and 500 in the
        // ring, the last 268 are zeroed.
        std::memset(out + 2 * n, 0, (size_t(frames) - n) * 4);
    }
    // From the next fillBlock on, the ring is left alone and the device gets silence.
    void stop() { stopping.store(true); }

private:
    FrameRing& ring;
    std::atomic<bool> stopping{false};
};

// Digits alone are taken as a device number, so a device whose name is all digits is reached by
// its number. Throws ToolError with the list of devices when nothing matches.
int findDevice(OutputDevice* device, const std::string& wanted)
{
    const int count = device->count();
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(textOf(device->deviceName(i)));
    if (isWholeNumber(wanted)) {
        const long n = std::strtol(wanted.c_str(), nullptr, 10);
        if (n >= 0 && n < count) return int(n);
    } else {
        // Exact names go first, so that of two names differing only in letter case the one typed
        // is chosen.
        for (int i = 0; i < count; ++i)
            if (names[size_t(i)] == wanted) return i;
        for (int i = 0; i < count; ++i)
            if (equalsIgnoringCase(names[size_t(i)], wanted)) return i;
    }
    std::string text = "no output device is " + std::string(isWholeNumber(wanted) ? "number " : "called ") + "'" +
                       wanted + "'; there are:";
    for (int i = 0; i < count; ++i) text += "\n  " + std::to_string(i) + "  " + names[size_t(i)];
    throw ToolError(text);
}

int run(const std::vector<std::string>& args)
{
    std::string path, deviceName;
    int bufferFrames = 0;
    bool quiet = false;
    Arguments a(args, "play");
    while (a.next()) {
        if (a.is("--device", "-d")) deviceName = a.value();
        else if (a.is("--buffer")) bufferFrames = int(parseInteger(a.value(), 256, 1 << 20, "--buffer"));
        else if (a.is("--quiet", "-q")) quiet = true;
        else if (a.isOption()) a.unknown();
        else if (!path.empty()) throw UsageError("give one file to play");
        else path = a.current();
    }
    if (path.empty()) throw UsageError("give a WAV file to play");

    WavReader reader(path);
    const WavFormat format = reader.format();
    if (format.rate != deviceRate)
        throw ToolError(reader.name() + " is " + std::to_string(format.rate) +
                        " Hz; the output devices play 44100 Hz only (convert it first, e.g. 'sox IN.wav -r 44100 "
                        "OUT.wav')");

    Session session;
    session.open(256);
    OwnedOutputDevice device = session.newOutputDevice();
    device->enumerate();
    if (device->count() == 0) throw ToolError("no output devices (is a sound server running?)");
    const int index = deviceName.empty() ? -1 : findDevice(device.get(), deviceName);
    // 0 means --buffer was not given, as the option takes no less than 256; the device then keeps
    // its own size.
    if (bufferFrames) device->setOutputBufferSize(bufferFrames);

    // Two seconds of sound ahead of the device: reading keeps well ahead of
    // playing even when the file comes through a slow pipe.
    FrameRing ring(2 * deviceRate);
    RingPlayer player(ring);
    SampleEncoder encoder(SampleFormat::pcm16, defaultDither(format.sample, SampleFormat::pcm16));
    const size_t block = 4096;
    std::vector<float> left(block), right(block);
    std::vector<int16_t> frames(2 * block, 0);
    float* into[2] = {left.data(), right.data()};
    // For a mono file both sides point at the left buffer, so the encoder writes each sample
    // twice.
    const float* stereo[2] = {left.data(), format.channels == 2 ? right.data() : left.data()};
    bool ended = false;
    uint64_t fileFrames = 0;
    // Tops up the ring, and reads only while a whole block fits, which is the room push() relies
    // on. Once the file has ended, further calls do nothing.
    auto feed = [&] {
        while (!ended && ring.space() >= block) {
            const size_t n = reader.read(into, block);
            if (n == 0) {
                ended = true;
                break;
            }
            encoder.encode(stereo, 2, n, reinterpret_cast<uint8_t*>(frames.data()));
            ring.push(frames.data(), n);
            fileFrames += n;
        }
    };
    std::fill(frames.begin(), frames.end(), int16_t(0));
    // Pushed in pieces because frames holds one block: 4096 + 4096 + 628 = 8820.
    for (size_t silence = leadInFrames; silence > 0;) {
        const size_t n = std::min(silence, block);
        ring.push(frames.data(), n);
        silence -= n;
    }
    // Fills the ring before the device opens, so that its first requests find sound waiting behind
    // the silence.
    feed();

    device->setAudioCallback(&player);
    if (!device->open(index)) throw ToolError("the output device could not be opened");
    const int opened = device->currentIndex() < 0 ? 0 : device->currentIndex();
    // A negative length marks a file whose length is not known; the messages then leave out the
    // total.
    const double seconds = reader.lengthKnown() ? double(reader.frames()) / deviceRate : -1.0;
    if (!quiet) {
        if (seconds >= 0)
            print(Stream::out, "playing   %s (%.1f s) on %s, buffer %d frames\n", reader.name().c_str(), seconds,
                  textOf(device->deviceName(opened)).c_str(), int(device->outputBufferSize()));
        else
            print(Stream::out, "playing   %s on %s, buffer %d frames\n", reader.name().c_str(),
                  textOf(device->deviceName(opened)).c_str(), int(device->outputBufferSize()));
    }

    ProgressBar progress("playing", !quiet);
    const DWORD started = GetTickCount();
    // Played out: every frame handed over, then the output buffer's worth of
    // time for the device to sound it.
    const DWORD drain = DWORD(device->outputBufferSize() * 1000.0 / deviceRate) + 200;
    DWORD doneAt = 0, lastMove = started;
    uint64_t lastConsumed = 0;
    bool stalled = false;
    for (;;) {
        // Short against the two seconds the ring holds, so each round has only a little to top up.
        Sleep(20);
        feed();
        const DWORD now = GetTickCount();
        if (interrupted()) break;
        const uint64_t consumed = ring.consumed();
        if (consumed != lastConsumed) {
            lastConsumed = consumed;
            lastMove = now;
        }
        // An empty ring alone is not the end, as a slow input can run it dry; the file must have
        // ended too. 0 means not yet.
        if (!doneAt && ended && ring.empty()) doneAt = now;
        // Unsigned subtraction keeps the elapsed time right even when the tick count wraps round
        // to 0.
        if (doneAt && now - doneAt >= drain) break;
        // The device pulls in real time; nothing taken for seconds means
        // nothing is pulling.
        if (now - lastMove > 5000) {
            stalled = true;
            break;
        }
        const uint64_t played = consumed > leadInFrames ? consumed - leadInFrames : 0;
        const std::string suffix = seconds >= 0 ? formatText("%5.1f / %.1f s", double(played) / deviceRate, seconds)
                                                : formatText("%5.1f s", double(played) / deviceRate);
        progress.update(played, reader.lengthKnown() ? reader.frames() : 0, suffix);
    }
    // Silence is switched on before the device closes, and close() comes while player and ring
    // still exist, since the worker thread uses both.
    player.stop();
    progress.finish();
    device->close();
    const uint64_t consumed = ring.consumed();
    // A stop during the leading silence counts as 0 frames played.
    const uint64_t played = std::min(fileFrames, consumed > leadInFrames ? consumed - leadInFrames : 0);
    // Thrown only now, with the progress bar finished and the device closed.
    if (stalled)
        throw ToolError("the device stopped asking for audio after " + std::to_string(played) + " of " +
                        std::to_string(fileFrames) + " frames");
    if (!quiet)
        print(Stream::out, "played    %llu of %llu frames in %.1f s%s\n", (unsigned long long)played,
              (unsigned long long)(reader.lengthKnown() ? reader.frames() : fileFrames),
              double(GetTickCount() - started) / 1000.0, interrupted() ? " (interrupted)" : "");
    return interrupted() ? 130 : 0;
}

}  // namespace

const Command playCommand = {"play", "play a WAV file on an output device", help, run};
