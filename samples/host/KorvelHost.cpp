// A minimal Korvel host: lists the installed audio effects and runs a WAV
// file through one of them, block by block, as an audio application does.
//
//   korvel-host                          lists the effects of both kinds
//   korvel-host EFFECT IN.wav OUT.wav    runs IN.wav through EFFECT into OUT.wav
//
// EFFECT is an effect's name, or a part of it that only one effect has,
// letter case ignored. IN.wav is 16-bit PCM, mono or stereo; the effects run
// at 44100 Hz. OUT.wav is 16-bit stereo PCM, as long as IN.wav.
//
// It links with Korvel's import library (Korvel.lib for Microsoft's linker,
// libKorvel.dll.a for MinGW) and needs Korvel.dll beside it. A 64-bit host
// sees the 64-bit effects only, a 32-bit host the 32-bit ones.
#include <korvel/Korvel.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const int blockSize = 256;

// Releases a host-facing object when it leaves the scope.
template <class T>
class Owned {
public:
    explicit Owned(T* object) : object(object) {}
    ~Owned() { if (object) object->release(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* operator->() const { return object; }
    T* get() const { return object; }

private:
    T* object;
};

std::string lowerCase(std::string text)
{
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// 16-bit PCM audio, interleaved.
struct Wav {
    int channels = 0;
    int sampleRate = 0;
    std::vector<int16_t> samples;
    size_t frames() const { return channels ? samples.size() / channels : 0; }
};

uint32_t little(const unsigned char* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

bool readWav(const char* path, Wav& wav)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4))
        return false;
    int bits = 0, tag = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const unsigned char* chunk = bytes.data() + at;
        size_t size = std::min<size_t>(little(chunk + 4, 4), bytes.size() - at - 8);
        if (!std::memcmp(chunk, "fmt ", 4) && size >= 16) {
            tag = int(little(chunk + 8, 2));
            wav.channels = int(little(chunk + 10, 2));
            wav.sampleRate = int(little(chunk + 12, 4));
            bits = int(little(chunk + 22, 2));
        } else if (!std::memcmp(chunk, "data", 4)) {
            wav.samples.resize(size / 2);
            for (size_t i = 0; i < wav.samples.size(); ++i) wav.samples[i] = int16_t(little(chunk + 8 + 2 * i, 2));
        }
        at += 8 + size + (size & 1);
    }
    return tag == 1 && bits == 16 && (wav.channels == 1 || wav.channels == 2);
}

bool writeWav(const char* path, const Wav& wav)
{
    const uint32_t dataBytes = uint32_t(wav.samples.size() * 2);
    const uint32_t fields[] = {36 + dataBytes, 16, 1u | (uint32_t(wav.channels) << 16), uint32_t(wav.sampleRate),
                               uint32_t(wav.sampleRate * wav.channels * 2), uint32_t(wav.channels * 2) | (16u << 16),
                               dataBytes};
    std::vector<unsigned char> header;
    auto put = [&](const char* tag) { header.insert(header.end(), tag, tag + 4); };
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) header.push_back((unsigned char)(v >> (8 * i))); };
    put("RIFF"), put32(fields[0]), put("WAVE"), put("fmt "), put32(fields[1]), put32(fields[2]);
    put32(fields[3]), put32(fields[4]), put32(fields[5]), put("data"), put32(fields[6]);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    for (int16_t s : wav.samples) file.put(char(s & 0xff)).put(char((s >> 8) & 0xff));
    return bool(file);
}

int16_t toPcm(float v)
{
    v = std::max(-1.0f, std::min(1.0f, v)) * 32767.0f;
    return int16_t(v < 0 ? v - 0.5f : v + 0.5f);
}

// Runs the whole file through the plug-in, one block of two float channels
// at a time. The output is as long as the input (an echo's tail is cut).
Wav process(PluginBase* plugin, const Wav& in)
{
    Wav out;
    out.channels = 2;
    out.sampleRate = in.sampleRate;
    std::vector<float> inL(blockSize), inR(blockSize), outL(blockSize), outR(blockSize);
    for (size_t start = 0; start < in.frames(); start += blockSize) {
        const size_t n = std::min<size_t>(blockSize, in.frames() - start);
        for (size_t i = 0; i < blockSize; ++i) {
            const bool inside = i < n;
            const int16_t* frame = inside ? &in.samples[(start + i) * in.channels] : nullptr;
            inL[i] = inside ? frame[0] / 32768.0f : 0.0f;
            inR[i] = inside ? frame[in.channels - 1] / 32768.0f : 0.0f;
        }
        // Fresh pointer arrays every call: processBlock may move the pointers.
        float* input[2] = {inL.data(), inR.data()};
        float* output[2] = {outL.data(), outR.data()};
        plugin->processBlock(input, output, 0);
        for (size_t i = 0; i < n; ++i) {
            out.samples.push_back(toPcm(outL[i]));
            out.samples.push_back(toPcm(outR[i]));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 1 && argc != 4) {
        std::fprintf(stderr, "usage: korvel-host [EFFECT IN.wav OUT.wav]\n");
        return 2;
    }
    Owned<ComponentFactory> factory(GetQelFactory());
    if (!factory.get()) {
        std::fprintf(stderr, "korvel-host: Korvel.dll made no factory\n");
        return 1;
    }
    // The DirectShow enumerator first: its enumerate makes the graph that
    // every plug-in lives in, and sets the block size.
    Owned<PluginEnumerator> filters(factory->newFilterEnumerator());
    Owned<PluginEnumerator> dmos(factory->newDmoEnumerator());
    PluginEnumerator* enumerators[] = {filters.get(), dmos.get()};
    for (PluginEnumerator* e : enumerators) e->enumerate(44100, blockSize);

    if (argc == 1) {
        for (PluginEnumerator* e : enumerators)
            for (KorvelInt i = 0; i < e->count(); ++i)
                std::printf("%-4s %-40s %s\n", e->kindName(), e->entryName(i), e->entryId(i));
        return 0;
    }

    // The effect named exactly, else the only one whose name holds the text.
    const std::string wanted = lowerCase(argv[1]);
    PluginEnumerator* exact = nullptr;
    PluginEnumerator* partial = nullptr;
    KorvelInt exactIndex = -1, partialIndex = -1, partialCount = 0;
    for (PluginEnumerator* e : enumerators) {
        for (KorvelInt i = 0; i < e->count(); ++i) {
            const std::string name = lowerCase(e->entryName(i));
            if (name == wanted && !exact) exact = e, exactIndex = i;
            if (name.find(wanted) != std::string::npos) partial = e, partialIndex = i, ++partialCount;
        }
    }
    if (!exact && partialCount == 1) exact = partial, exactIndex = partialIndex;
    if (!exact) {
        std::fprintf(stderr, "korvel-host: %s effect named '%s' (run without arguments for the list)\n",
                     partialCount ? "more than one" : "no", argv[1]);
        return 1;
    }
    const std::string name = exact->entryName(exactIndex);

    Wav in;
    if (!readWav(argv[2], in)) {
        std::fprintf(stderr, "korvel-host: %s is not a 16-bit PCM WAV file, mono or stereo\n", argv[2]);
        return 1;
    }
    Owned<PluginBase> plugin(exact->createPlugin(uint32_t(exactIndex)));
    if (!plugin.get()) {
        std::fprintf(stderr, "korvel-host: %s cannot be hosted\n", name.c_str());
        return 1;
    }
    const Wav out = process(plugin.get(), in);
    if (!writeWav(argv[3], out)) {
        std::fprintf(stderr, "korvel-host: cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("%s -> %s -> %s: %u frames\n", argv[2], name.c_str(), argv[3], unsigned(out.frames()));
    return 0;
}
