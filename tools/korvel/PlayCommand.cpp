// korvel play: a WAV file on an output device, pulled block by block by the
// device's worker thread through an AudioCallback.
#include "tools/korvel/Commands.h"
#include "tools/korvel/Console.h"
#include "tools/korvel/Session.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Hands out the file's frames; silence after the end. Runs on the device's
// worker thread: it only copies and moves an atomic position.
class FilePlayer : public AudioCallback {
public:
    explicit FilePlayer(std::vector<int16_t> frames) : samples(std::move(frames)) {}

    void fillBlock(void* buffer, KorvelInt frames) override
    {
        if (frames <= 0 || !buffer) return;
        const size_t total = samples.size() / 2;
        size_t at = position.load();
        const size_t n = at < total ? std::min(size_t(frames), total - at) : 0;
        auto* out = static_cast<int16_t*>(buffer);
        if (stopping.load()) {
            std::memset(out, 0, size_t(frames) * 4);
        } else {
            std::memcpy(out, samples.data() + 2 * at, n * 4);
            std::memset(out + 2 * n, 0, (size_t(frames) - n) * 4);
            position.store(at + n);
        }
        blocks.fetch_add(1);
    }

    size_t played() const { return position.load(); }
    size_t total() const { return samples.size() / 2; }
    long blocksAsked() const { return blocks.load(); }
    void stop() { stopping.store(true); }

private:
    std::vector<int16_t> samples;
    std::atomic<size_t> position{0};
    std::atomic<long> blocks{0};
    std::atomic<bool> stopping{false};
};

std::atomic<bool> interrupted{false};

BOOL WINAPI onControl(DWORD type)
{
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
        interrupted.store(true);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

int runPlay(const std::vector<std::string>& args)
{
    std::string path, deviceName;
    int bufferFrames = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::printf("usage: korvel play FILE.wav [--device NAME] [--buffer FRAMES]\n\n"
                        "Plays FILE.wav (44100 Hz, 16-bit PCM, stereo: what output devices take) on\n"
                        "the first output device or on the one NAME names ('korvel devices' lists them).\n"
                        "--buffer sets the output buffer size in frames (256 or more; default 768).\n");
            return 0;
        } else if (a == "--device" || a == "-d") {
            deviceName = optionValue(args, i, "--device");
        } else if (a == "--buffer") {
            bufferFrames = int(parseInteger(optionValue(args, i, "--buffer"), 256, 1 << 20, "--buffer"));
        } else if (!a.empty() && a[0] == '-') {
            throw ToolError("unknown option '" + a + "' ('korvel play --help')");
        } else {
            if (!path.empty()) throw ToolError("give one file to play");
            path = a;
        }
    }
    if (path.empty()) throw ToolError("give a WAV file to play ('korvel play --help')");

    const Audio audio = readWav(path);
    if (audio.sampleRate != 44100 || audio.format != SampleFormat::pcm16 || audio.channels.size() != 2)
        throw ToolError(path + " is " + describe(audio) +
                        "; korvel play takes 44100 Hz, 16-bit PCM, stereo WAV files only (convert with e.g. "
                        "'sox IN.wav -r 44100 -b 16 -c 2 OUT.wav')");
    std::vector<int16_t> frames(audio.frames() * 2);
    for (size_t i = 0; i < audio.frames(); ++i) {
        frames[2 * i] = toInt16(audio.channels[0][i]);
        frames[2 * i + 1] = toInt16(audio.channels[1][i]);
    }
    FilePlayer player(std::move(frames));

    Session session;
    session.open(256);
    OutputDevice* device = session.newOutputDevice();
    if (!device) throw ToolError("the module made no output device");
    struct Releaser {
        OutputDevice* d;
        ~Releaser() { d->setAudioCallback(nullptr); d->release(); }
    } releaser{device};
    device->enumerate();
    if (device->count() == 0) throw ToolError("no output devices (is a sound server running?)");
    int index = -1;
    if (!deviceName.empty()) {
        index = device->findByName(deviceName.c_str());
        if (index < 0) {
            std::string text = "no output device is called '" + deviceName + "'; there are:";
            for (int i = 0; i < device->count(); ++i) text += "\n  " + textOf(device->deviceName(i));
            throw ToolError(text);
        }
    }
    if (bufferFrames) device->setOutputBufferSize(bufferFrames);
    device->setAudioCallback(&player);
    if (!device->open(index)) throw ToolError("the output device could not be opened");
    const int opened = device->currentIndex() < 0 ? 0 : device->currentIndex();
    std::printf("playing   %s (%.1f s) on %s, buffer %d frames\n", path.c_str(), audio.seconds(),
                textOf(device->deviceName(opened)).c_str(), int(device->outputBufferSize()));
    std::fflush(stdout);

    SetConsoleCtrlHandler(onControl, TRUE);
    ProgressBar progress("playing");
    const bool terminal = isTerminal(STD_ERROR_HANDLE);
    const DWORD started = GetTickCount();
    const DWORD expected = DWORD(audio.seconds() * 1000.0);
    // Played out: every frame handed over, then the output buffer's worth of
    // time for the device to sound it.
    const DWORD drain = DWORD(device->outputBufferSize() * 1000.0 / 44100.0) + 200;
    DWORD doneAt = 0;
    bool stalled = false;
    for (;;) {
        Sleep(50);
        const DWORD now = GetTickCount();
        if (interrupted.load()) break;
        if (!doneAt && player.played() >= player.total()) doneAt = now;
        if (doneAt && now - doneAt >= drain) break;
        // The device pulls in real time; far behind means nothing is pulling.
        if (now - started > expected + 5000 + drain) {
            stalled = true;
            break;
        }
        if (terminal) {
            char text[48];
            std::snprintf(text, sizeof text, "%5.1f / %.1f s", double(player.played()) / 44100.0, audio.seconds());
            progress.update(player.total() ? double(player.played()) / double(player.total()) : 1.0, text);
        }
    }
    player.stop();
    progress.finish();
    device->close();
    SetConsoleCtrlHandler(onControl, FALSE);
    if (stalled)
        throw ToolError("the device stopped asking for audio after " + std::to_string(player.played()) + " of " +
                        std::to_string(player.total()) + " frames");
    std::printf("played    %zu of %zu frames in %.1f s%s\n", player.played(), player.total(),
                double(GetTickCount() - started) / 1000.0, interrupted.load() ? " (interrupted)" : "");
    return interrupted.load() ? 130 : 0;
}
