#include "tools/korvel/Wav.h"

#include "support/Int16Sample.h"
#include "support/SampleKernels.h"

#include <windows.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t tagPcm = 1;
constexpr uint16_t tagFloat = 3;
constexpr uint16_t tagExtensible = 0xFFFE;

// The sub-format GUID of WAVE_FORMAT_EXTENSIBLE is the plain format tag
// followed by these fourteen bytes: {0000xxxx-0000-0010-8000-00AA00389B71}.
const uint8_t subFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

const char accepted[] =
    "korvel reads PCM (8, 16, 24, 32-bit) and float (32, 64-bit) WAV files, plain or extensible, mono or stereo";

// A chunk worth copying is small (text, cue points, ...); one beyond this
// is left out rather than held in memory.
constexpr uint64_t chunkKeepLimit = 16u << 20;
constexpr uint64_t keptTotalLimit = 64u << 20;
constexpr size_t ioBlock = 256 * 1024;

// A stream's data size that is only an upper bound: programs that cannot
// seek back write a large round number (just under 2 GiB) in its place.
constexpr uint32_t streamGuessFrom = 0x7FFF0000u;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t v)
{
    put32(out, uint32_t(v));
    put32(out, uint32_t(v >> 32));
}
void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

uint32_t size32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v); }

// Rounds to the nearest whole number (halves to even) by adding 1.5 * 2^52;
// for |v| below 2^31, as every caller has clamped it to.
inline int32_t roundToInt(double v)
{
    const double sum = v + 6755399441055744.0;
    uint64_t bits;
    std::memcpy(&bits, &sum, sizeof bits);
    return int32_t(uint32_t(bits));
}

std::string chunkName(const uint8_t* id)
{
    std::string s(reinterpret_cast<const char*>(id), 4);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    return s;
}

// Chunks that describe the audio or fill space: written anew, never copied.
bool isOwnChunk(const std::string& id)
{
    for (const char* own : {"fmt ", "data", "fact", "ds64", "JUNK", "junk", "PAD ", "pad ", "FLLR"})
        if (id == own) return true;
    return false;
}

const char* tagName(uint16_t tag)
{
    switch (tag) {
    case 0x0002: return " (Microsoft ADPCM)";
    case 0x0006: return " (A-law)";
    case 0x0007: return " (mu-law)";
    case 0x0011: return " (IMA ADPCM)";
    case 0x0031: return " (GSM 6.10)";
    case 0x0050: return " (MPEG audio)";
    case 0x0055: return " (MPEG layer 3)";
    case 0x00FF: return " (AAC)";
    default: return "";
    }
}

class HandleSource : public ByteSource {
public:
    HandleSource(FileHandle h, std::string name) : file(std::move(h)), name(std::move(name))
    {
        LARGE_INTEGER length = {};
        if (GetFileType(file.get()) == FILE_TYPE_DISK && GetFileSizeEx(file.get(), &length)) total = length.QuadPart;
    }
    size_t read(void* into, size_t n) override
    {
        DWORD got = 0;
        if (!ReadFile(file.get(), into, DWORD(std::min<size_t>(n, 1u << 24)), &got, nullptr)) {
            // The writing end of a pipe closed: the end of the stream.
            if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
            throw ToolError(name + ": cannot read: " + lastErrorText());
        }
        return got;
    }
    int64_t size() const override { return total; }
    void seek(uint64_t position) override
    {
        LARGE_INTEGER to;
        to.QuadPart = LONGLONG(position);
        if (!SetFilePointerEx(file.get(), to, nullptr, FILE_BEGIN)) throw ToolError(name + ": cannot read: " + lastErrorText());
    }

private:
    FileHandle file;
    std::string name;
    int64_t total = -1;
};

}  // namespace

const char formatOptions[] = "pcm8|pcm16|pcm24|pcm32|float|float64";
const char ditherOptions[] = "tpdf|none";

int bytesPerSample(SampleFormat format)
{
    switch (format) {
    case SampleFormat::pcm8: return 1;
    case SampleFormat::pcm16: return 2;
    case SampleFormat::pcm24: return 3;
    case SampleFormat::pcm32: return 4;
    case SampleFormat::float32: return 4;
    case SampleFormat::float64: return 8;
    }
    return 2;
}

bool isFloat(SampleFormat format) { return format == SampleFormat::float32 || format == SampleFormat::float64; }

int precisionOf(SampleFormat format)
{
    if (format == SampleFormat::float32) return 24;
    if (format == SampleFormat::float64) return 53;
    return 8 * bytesPerSample(format);
}

const char* formatName(SampleFormat format)
{
    switch (format) {
    case SampleFormat::pcm8: return "8-bit PCM";
    case SampleFormat::pcm16: return "16-bit PCM";
    case SampleFormat::pcm24: return "24-bit PCM";
    case SampleFormat::pcm32: return "32-bit PCM";
    case SampleFormat::float32: return "32-bit float";
    case SampleFormat::float64: return "64-bit float";
    }
    return "?";
}

const char* formatOption(SampleFormat format)
{
    switch (format) {
    case SampleFormat::pcm8: return "pcm8";
    case SampleFormat::pcm16: return "pcm16";
    case SampleFormat::pcm24: return "pcm24";
    case SampleFormat::pcm32: return "pcm32";
    case SampleFormat::float32: return "float";
    case SampleFormat::float64: return "float64";
    }
    return "?";
}

bool parseFormatOption(const std::string& text, SampleFormat& format)
{
    for (SampleFormat f : {SampleFormat::pcm8, SampleFormat::pcm16, SampleFormat::pcm24, SampleFormat::pcm32,
                           SampleFormat::float32, SampleFormat::float64})
        if (text == formatOption(f)) {
            format = f;
            return true;
        }
    return false;
}

bool parseDitherOption(const std::string& text, Dither& dither)
{
    if (text == "tpdf") dither = Dither::tpdf;
    else if (text == "none") dither = Dither::none;
    else return false;
    return true;
}

Dither defaultDither(SampleFormat source, SampleFormat output)
{
    return !isFloat(output) && precisionOf(output) < precisionOf(source) ? Dither::tpdf : Dither::none;
}

std::string describe(const WavFormat& format)
{
    return std::to_string(format.rate) + " Hz, " + formatName(format.sample) + ", " +
           (format.channels == 1 ? "mono" : format.channels == 2 ? "stereo" : std::to_string(format.channels) + " channels");
}

void decodeSamples(const uint8_t* in, SampleFormat format, int channels, size_t frames, float* const* out)
{
    // The common cases through the module's own vector kernels, which give
    // the same bits as the loops below.
    if (channels == 2 && frames <= 0x7FFFFFFF && (format == SampleFormat::pcm16 || format == SampleFormat::float32)) {
        const SampleKernels& kernels = sampleKernels();
        if (format == SampleFormat::pcm16) kernels.channelsFromInt16(in, out[0], out[1], int32_t(frames));
        else kernels.deinterleave(in, out[0], out[1], int32_t(frames));
        return;
    }
    const size_t step = size_t(channels) * size_t(bytesPerSample(format));
    for (int c = 0; c < channels; ++c) {
        const uint8_t* p = in + size_t(c) * size_t(bytesPerSample(format));
        float* o = out[c];
        switch (format) {
        case SampleFormat::pcm8:
            for (size_t i = 0; i < frames; ++i, p += step) o[i] = float(int(p[0]) - 128) * (1.0f / 128.0f);
            break;
        case SampleFormat::pcm16:
            // As the module reads 16-bit samples: 32767 is exactly 1.0.
            for (size_t i = 0; i < frames; ++i, p += step) o[i] = floatFromInt16(int16_t(le16(p)));
            break;
        case SampleFormat::pcm24:
            for (size_t i = 0; i < frames; ++i, p += step) {
                const int32_t s = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
                o[i] = float(s) * (1.0f / 8388608.0f);
            }
            break;
        case SampleFormat::pcm32:
            for (size_t i = 0; i < frames; ++i, p += step) o[i] = float(int32_t(le32(p))) * (1.0f / 2147483648.0f);
            break;
        case SampleFormat::float32:
            for (size_t i = 0; i < frames; ++i, p += step) std::memcpy(&o[i], p, 4);
            break;
        case SampleFormat::float64:
            for (size_t i = 0; i < frames; ++i, p += step) {
                double d;
                std::memcpy(&d, p, 8);
                o[i] = float(d);
            }
            break;
        }
    }
}

// Two uniform values of -0.5 to 0.5 summed: triangular, one step either way.
double SampleEncoder::noise()
{
    auto uniform = [this] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return double(state) * (1.0 / 4294967296.0) - 0.5;
    };
    const double a = uniform();
    return a + uniform();
}

namespace {

// The smallest float that a 16-bit output clips, either way: the first whose
// scaled value rounds beyond the 16-bit range.
float firstClipping(double bound, bool upwards)
{
    float f = float(bound / double(int16Scale));
    auto clips = [&](float x) { return upwards ? double(x) * double(int16Scale) >= bound : double(x) * double(int16Scale) < bound; };
    while (clips(f)) f = std::nextafter(f, upwards ? 0.0f : -2.0f);
    while (!clips(f)) f = std::nextafter(f, upwards ? 2.0f : -2.0f);
    return f;
}

// Samples a 16-bit output clips, as the loop below counts them (NaN too),
// in a form the compiler turns into vector compares.
uint64_t clipsIn16Bits(const float* x, size_t n)
{
    static const float high = firstClipping(32767.5, true), low = firstClipping(-32768.5, false);
    uint32_t count = 0;
    for (size_t i = 0; i < n; ++i) count += !(x[i] < high && x[i] > low);
    return count;
}

}  // namespace

void SampleEncoder::encode(const float* const* in, int channels, size_t frames, uint8_t* out)
{
    const int width = bytesPerSample(format);
    const size_t step = size_t(channels) * size_t(width);
    const bool dithered = dither == Dither::tpdf && !isFloat(format);
    // Stereo without dither: the module's vector kernels, the same bits as
    // the loops below.
    if (channels == 2 && !dithered && frames <= 0x7FFFFFFF &&
        (format == SampleFormat::pcm16 || format == SampleFormat::float32)) {
        const SampleKernels& kernels = sampleKernels();
        if (format == SampleFormat::pcm16) {
            clips += clipsIn16Bits(in[0], frames) + clipsIn16Bits(in[1], frames);
            kernels.int16FromChannels(in[0], in[1], out, int32_t(frames));
        } else {
            kernels.interleave(in[0], in[1], out, int32_t(frames));
        }
        return;
    }
    for (int c = 0; c < channels; ++c) {
        const float* x = in[c];
        uint8_t* p = out + size_t(c) * size_t(width);
        if (format == SampleFormat::float32) {
            for (size_t i = 0; i < frames; ++i, p += step) std::memcpy(p, &x[i], 4);
            continue;
        }
        if (format == SampleFormat::float64) {
            for (size_t i = 0; i < frames; ++i, p += step) {
                const double d = x[i];
                std::memcpy(p, &d, 8);
            }
            continue;
        }
        if (format == SampleFormat::pcm16) {
            // The module's own conversion, so that 16-bit samples come back
            // exactly as they went in. Clipped: a sample beyond full scale
            // that rounding cannot bring back into range.
            for (size_t i = 0; i < frames; ++i, p += step) {
                const double v = double(x[i]) * double(int16Scale) + (dithered ? noise() : 0.0);
                if (!(v < 32767.5 && v >= -32768.5)) ++clips;
                const int16_t s = toInt16(v);
                p[0] = uint8_t(s);
                p[1] = uint8_t(uint16_t(s) >> 8);
            }
            continue;
        }
        const double scale = format == SampleFormat::pcm8 ? 128.0 : format == SampleFormat::pcm24 ? 8388608.0 : 2147483648.0;
        const double low = -scale, high = scale - 1.0;
        for (size_t i = 0; i < frames; ++i, p += step) {
            double v = double(x[i]) * scale + (dithered ? noise() : 0.0);
            // Full scale itself (1.0 and -1.0) is no clipping, though 1.0 is
            // one step beyond the largest value.
            if (!(v < high + 0.5 && v >= low - 0.5)) {
                if (!(std::fabs(x[i]) <= 1.0f)) ++clips;
                v = v >= high ? high : low;  // NaN goes to the low end
            }
            const int32_t s = roundToInt(v);
            if (format == SampleFormat::pcm8) {
                p[0] = uint8_t(s + 128);
            } else if (format == SampleFormat::pcm24) {
                p[0] = uint8_t(s);
                p[1] = uint8_t(s >> 8);
                p[2] = uint8_t(s >> 16);
            } else {
                const uint32_t u = uint32_t(s);
                p[0] = uint8_t(u);
                p[1] = uint8_t(u >> 8);
                p[2] = uint8_t(u >> 16);
                p[3] = uint8_t(u >> 24);
            }
        }
    }
}

std::unique_ptr<ByteSource> openSource(const std::string& path)
{
    if (path == "-") {
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        DWORD mode = 0;
        if (!in || in == INVALID_HANDLE_VALUE) throw ToolError("standard input: there is none to read");
        if (GetConsoleMode(in, &mode))
            throw UsageError("standard input is a terminal: give '-' only with a WAV file or a pipe on it");
        return std::make_unique<HandleSource>(FileHandle(in, false), "standard input");
    }
    return std::make_unique<HandleSource>(openForReading(path), path);
}

WavReader::WavReader(const std::string& path) : WavReader(openSource(path), path == "-" ? "standard input" : path) {}

WavReader::WavReader(std::unique_ptr<ByteSource> s, std::string name)
    : source(std::move(s)), fileName(std::move(name)), buffer(ioBlock)
{
    fileSize = source->size();
    readHeader();
}

void WavReader::damaged(const std::string& what) const
{
    throw ToolError(fileName + ": damaged WAV file: " + what);
}

size_t WavReader::fill(void* into, size_t n)
{
    auto* p = static_cast<uint8_t*>(into);
    size_t got = 0;
    while (got < n) {
        if (bufferAt == bufferEnd) {
            bufferAt = 0;
            bufferEnd = source->read(buffer.data(), buffer.size());
            if (bufferEnd == 0) {
                sawEnd = true;
                break;
            }
        }
        const size_t step = std::min(n - got, bufferEnd - bufferAt);
        std::memcpy(p + got, buffer.data() + bufferAt, step);
        bufferAt += step;
        got += step;
    }
    position += got;
    return got;
}

void WavReader::skip(uint64_t n)
{
    if (fileSize >= 0) {
        position += n;
        bufferAt = bufferEnd = 0;
        source->seek(position);
        return;
    }
    uint8_t scratch[4096];
    while (n > 0) {
        const size_t step = size_t(std::min<uint64_t>(n, sizeof scratch));
        const size_t got = fill(scratch, step);
        if (got < step) return;
        n -= got;
    }
}

void WavReader::takeChunk(const std::string& id, uint64_t size, std::vector<WavChunk>& into)
{
    const bool keep = !isOwnChunk(id);
    if (keep && (size > chunkKeepLimit || keptBytes + size > keptTotalLimit)) {
        remarks.push_back("its '" + id + "' chunk (" + std::to_string(size) + " bytes) is too large to copy; left out");
        skip(size);
        return;
    }
    if (!keep) {
        skip(size);
        return;
    }
    // Read in steps: a stream's chunk is held only as its bytes arrive, so a
    // size that lies costs no more than the bytes that are really there.
    WavChunk chunk;
    chunk.id = id;
    while (chunk.body.size() < size) {
        const size_t step = size_t(std::min<uint64_t>(size - chunk.body.size(), 65536));
        const size_t at = chunk.body.size();
        chunk.body.resize(at + step);
        const size_t got = fill(chunk.body.data() + at, step);
        if (got < step) {
            chunk.body.resize(at + got);
            break;
        }
    }
    keptBytes += chunk.body.size();
    into.push_back(std::move(chunk));
}

void WavReader::readFormat(uint64_t size)
{
    if (size < 16) damaged("its format chunk is " + std::to_string(size) + " bytes, too short");
    uint8_t f[40] = {};
    const size_t want = size_t(std::min<uint64_t>(size, sizeof f));
    if (fill(f, want) < want) damaged("it ends inside its format chunk");
    skip(size - want);
    uint16_t tag = le16(f);
    const uint16_t channels = le16(f + 2);
    const uint32_t rate = le32(f + 4);
    const uint16_t blockAlign = le16(f + 12);
    const uint16_t bits = le16(f + 14);
    fileFormat.extensible = tag == tagExtensible;
    if (tag == tagExtensible) {
        if (size < 40) damaged("its extensible format chunk is " + std::to_string(size) + " bytes, too short");
        if (std::memcmp(f + 26, subFormatTail, sizeof subFormatTail) != 0)
            throw ToolError(fileName + ": its extensible format names a sub-format that is not PCM or float; " + accepted);
        tag = le16(f + 24);
    }
    if (channels == 0) damaged("it says it has 0 channels");
    if (rate == 0) damaged("its sample rate is 0");
    if (tag == tagPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
        fileFormat.sample = bits == 8 ? SampleFormat::pcm8 : bits == 16 ? SampleFormat::pcm16
                          : bits == 24 ? SampleFormat::pcm24 : SampleFormat::pcm32;
    } else if (tag == tagFloat && (bits == 32 || bits == 64)) {
        fileFormat.sample = bits == 32 ? SampleFormat::float32 : SampleFormat::float64;
    } else if (tag == tagPcm) {
        throw ToolError(fileName + ": " + std::to_string(bits) + "-bit PCM is not supported; " + accepted);
    } else if (tag == tagFloat) {
        throw ToolError(fileName + ": " + std::to_string(bits) + "-bit float is not supported; " + accepted);
    } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%04X", tag);
        throw ToolError(fileName + ": format tag " + hex + tagName(tag) + " is neither PCM nor float; " + accepted);
    }
    if (channels > 2)
        throw ToolError(fileName + ": " + std::to_string(channels) + " channels: korvel reads mono and stereo files only");
    if (rate > 768000)
        throw ToolError(fileName + ": a sample rate of " + std::to_string(rate) + " Hz is beyond what korvel takes (768000 Hz)");
    fileFormat.channels = channels;
    fileFormat.rate = rate;
    if (blockAlign != fileFormat.frameBytes())
        damaged("its block alignment is " + std::to_string(blockAlign) + " bytes, but " + formatName(fileFormat.sample) +
                " " + (channels == 1 ? "mono" : "stereo") + " takes " + std::to_string(fileFormat.frameBytes()));
    haveFormat = true;
}

void WavReader::readHeader()
{
    uint8_t h[12];
    const size_t got = fill(h, 12);
    const bool rf64 = got == 12 && (std::memcmp(h, "RF64", 4) == 0 || std::memcmp(h, "BW64", 4) == 0);
    if (got < 12 || (std::memcmp(h, "RIFF", 4) != 0 && !rf64) || std::memcmp(h + 8, "WAVE", 4) != 0)
        throw ToolError(fileName + ": not a WAV file (it does not begin with RIFF/WAVE); " + accepted);
    const uint32_t riffSize = le32(h + 4);

    // RF64 says the sizes that do not fit 32 bits in its ds64 chunk, first.
    uint64_t dataSize64 = 0;
    std::vector<std::pair<std::string, uint64_t>> largeSizes;
    bool first = true;
    for (;;) {
        uint8_t c[8];
        if (fill(c, 8) < 8) {
            if (!haveFormat) damaged("it ends before its format chunk");
            damaged("it ends before its data chunk");
        }
        const std::string id = chunkName(c);
        uint64_t size = le32(c + 4);
        if (rf64 && size == 0xFFFFFFFFu && id != "data")
            for (const auto& s : largeSizes)
                if (s.first == id) size = s.second;
        // A chunk before the audio must end inside the file.
        if (fileSize >= 0 && id != "data" && position + size > uint64_t(fileSize))
            damaged("its '" + id + "' chunk says " + std::to_string(size) + " bytes, but only " +
                    std::to_string(uint64_t(fileSize) - position) + " follow");
        if (id == "ds64") {
            if (!rf64 || !first) damaged("a ds64 chunk where none belongs");
            if (size < 28) damaged("its ds64 chunk is " + std::to_string(size) + " bytes, too short");
            uint8_t d[28];
            if (fill(d, 28) < 28) damaged("it ends inside its ds64 chunk");
            dataSize64 = le64(d + 8);
            const uint32_t entries = le32(d + 24);
            uint64_t left = size - 28;
            for (uint32_t i = 0; i < entries && left >= 12 && largeSizes.size() < 64; ++i, left -= 12) {
                uint8_t e[12];
                if (fill(e, 12) < 12) damaged("it ends inside its ds64 chunk");
                largeSizes.emplace_back(chunkName(e), le64(e + 4));
            }
            skip(left);
        } else if (rf64 && first) {
            damaged("an RF64 file must begin with its ds64 chunk");
        } else if (id == "fmt ") {
            if (haveFormat) damaged("it has two format chunks");
            readFormat(size);
        } else if (id == "data") {
            if (!haveFormat) damaged("its data chunk comes before its format chunk");
            startAudio(uint32_t(size), dataSize64, rf64, riffSize);
            return;
        } else {
            takeChunk(id, size, leading);
        }
        first = false;
        if (size & 1) skip(1);  // chunks are padded to even sizes
    }
}

void WavReader::startAudio(uint32_t declared, uint64_t large, bool rf64, uint32_t riffSize)
{
    audioStart = position;
    uint64_t bytes = rf64 && declared == 0xFFFFFFFFu ? large : declared;
    if (fileSize >= 0) {
        const uint64_t there = uint64_t(fileSize) - audioStart;
        // What a program writes to a pipe, saved to a file: all-ones sizes
        // (the stream's "until the end"). Any other size must fit the file.
        if (!rf64 && declared == 0xFFFFFFFFu && riffSize == 0xFFFFFFFFu) {
            bytes = there;
        } else if (bytes > there) {
            std::string text = fileName + ": truncated WAV file: its data chunk says " + std::to_string(bytes) +
                               " bytes but only " + std::to_string(there) + " follow";
            if (declared >= streamGuessFrom && declared != 0xFFFFFFFFu)
                text += " (if it was written to a pipe and saved, that size is a guess: give it through a pipe, "
                        "as '-' with < FILE)";
            throw ToolError(text);
        }
        // The chunks after the audio are read now, so that all of them can
        // go ahead of the audio in the output.
        const uint64_t end = audioStart + bytes + (bytes & 1);
        if (end + 8 <= uint64_t(fileSize)) {
            readChunksAfterAudio(end, leading);
            position = audioStart;
            bufferAt = bufferEnd = 0;
            source->seek(audioStart);
        }
    } else if (declared == 0 || bytes == 0xFFFFFFFFu || bytes == ~uint64_t(0) || (rf64 && bytes == 0)) {
        // A stream's placeholders: the audio is all that follows.
        exactLength = false;
        bytes = ~uint64_t(0);
    } else if (!rf64 && declared >= streamGuessFrom) {
        // A guess just under 2 GiB: the audio ends there or where the
        // stream ends, whichever comes first.
        exactLength = false;
    }
    audioBytes = bytes;
    audioBytesLeft = bytes;
    totalFrames = exactLength ? bytes / uint64_t(fileFormat.frameBytes()) : 0;
}

void WavReader::readChunksAfterAudio(uint64_t from, std::vector<WavChunk>& into)
{
    // Lenient: what follows the audio is often padding or a half-written
    // chunk of a program that stopped; reading ends at the first that does
    // not fit.
    if (fileSize >= 0) {
        position = from;
        bufferAt = bufferEnd = 0;
        source->seek(from);
    }
    for (;;) {
        uint8_t c[8];
        if (fill(c, 8) < 8) return;
        const uint64_t size = le32(c + 4);
        if (fileSize >= 0 && position + size > uint64_t(fileSize)) return;
        takeChunk(chunkName(c), size, into);
        if (size & 1) skip(1);
    }
}

void WavReader::endOfAudio()
{
    if (audioDone) return;
    audioDone = true;
    // A file's chunks after the audio were read when it was opened; a
    // stream that ended with its audio has nothing more.
    if (fileSize >= 0 || sawEnd) return;
    // A stream goes on after its audio: the pad byte, then its last chunks;
    // and it is read to its end, so that the program writing it is not cut
    // off with a broken pipe.
    if (audioBytesLeft != ~uint64_t(0)) {
        skip(audioBytesLeft + (audioBytes & 1));
        readChunksAfterAudio(position, trailing);
    }
    uint8_t scratch[4096];
    while (fill(scratch, sizeof scratch) > 0) {
    }
}

size_t WavReader::read(float* const* out, size_t count)
{
    const size_t frameBytes = size_t(fileFormat.frameBytes());
    if (audioBytesLeft < frameBytes || count == 0) {
        if (count) endOfAudio();
        return 0;
    }
    const size_t frames = size_t(std::min<uint64_t>(count, audioBytesLeft / frameBytes));
    raw.resize(frames * frameBytes);
    const size_t got = fill(raw.data(), raw.size());
    const size_t whole = got / frameBytes;
    if (got < raw.size()) {
        if (exactLength)
            throw ToolError(fileName + ": truncated WAV file: the audio ends " + std::to_string(position - audioStart) +
                            " bytes into the " + std::to_string(audioBytes) + " its data chunk says");
        audioBytesLeft = 0;
    } else if (audioBytesLeft != ~uint64_t(0)) {
        audioBytesLeft -= got;
    }
    decodeSamples(raw.data(), fileFormat.sample, fileFormat.channels, whole, out);
    if (whole == 0) endOfAudio();
    return whole;
}

WavWriter::WavWriter(const std::string& path, const WavFormat& format, Dither dither, std::vector<WavChunk> chunks,
                     uint64_t expectedFrames, uint64_t largeAbove)
    : target(path == "-" ? "standard output" : path), fileFormat(format), encoder(format.sample, dither),
      extra(std::move(chunks)), expected(expectedFrames), largeAbove(largeAbove)
{
    if (fileFormat.channels < 1 || fileFormat.channels > 2) throw ToolError(target + ": only mono and stereo files are written");
    // WAVE_FORMAT_EXTENSIBLE where Microsoft asks for it (integer samples of
    // more than 16 bits), and where the source had it.
    if (!isFloat(fileFormat.sample) && bytesPerSample(fileFormat.sample) > 2) fileFormat.extensible = true;
    if (path == "-") {
        handle = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        if (!handle || handle == INVALID_HANDLE_VALUE) throw ToolError("standard output: there is none to write to");
        if (GetConsoleMode(handle, &mode))
            throw UsageError("standard output is a terminal: give '-' only with a file or a pipe on it");
    } else {
        file = std::make_unique<AtomicFile>(path);
        handle = file->get();
    }
    background = std::make_unique<BackgroundWriter>(handle, target);
}

WavWriter::~WavWriter() = default;

std::vector<uint8_t> WavWriter::header(bool placeholders, uint64_t riffSize, uint64_t dataBytes, uint64_t frames,
                                       bool large) const
{
    const WavFormat& f = fileFormat;
    const uint16_t bits = uint16_t(8 * bytesPerSample(f.sample));
    const uint16_t tag = isFloat(f.sample) ? tagFloat : tagPcm;
    std::vector<uint8_t> h;
    putTag(h, large ? "RF64" : "RIFF");
    put32(h, large || placeholders ? 0xFFFFFFFFu : size32(riffSize));
    putTag(h, "WAVE");
    // Room for the ds64 chunk of RF64 in every file: a file that outgrows
    // 4 GiB turns into RF64 at the end without moving its audio.
    if (file || large) {
        putTag(h, large ? "ds64" : "JUNK");
        put32(h, 28);
        put64(h, large ? riffSize : 0);
        put64(h, large ? dataBytes : 0);
        put64(h, large ? frames : 0);
        put32(h, 0);
    }
    putTag(h, "fmt ");
    put32(h, f.extensible ? 40 : tag == tagFloat ? 18 : 16);
    put16(h, f.extensible ? tagExtensible : tag);
    put16(h, uint16_t(f.channels));
    put32(h, f.rate);
    put32(h, f.rate * uint32_t(f.frameBytes()));
    put16(h, uint16_t(f.frameBytes()));
    put16(h, bits);
    if (f.extensible) {
        put16(h, 22);
        put16(h, bits);
        put32(h, f.channels == 1 ? 0x4 : 0x3);  // front centre; front left and right
        put16(h, tag);
        h.insert(h.end(), subFormatTail, subFormatTail + sizeof subFormatTail);
    } else if (tag == tagFloat) {
        put16(h, 0);
    }
    // Formats other than plain PCM carry their length in frames.
    if (tag == tagFloat || f.extensible) {
        putTag(h, "fact");
        put32(h, 4);
        put32(h, large || placeholders ? 0xFFFFFFFFu : size32(frames));
    }
    for (const WavChunk& c : extra) {
        putTag(h, c.id.c_str());
        put32(h, uint32_t(c.body.size()));
        h.insert(h.end(), c.body.begin(), c.body.end());
        if (c.body.size() & 1) h.push_back(0);
    }
    putTag(h, "data");
    put32(h, large || placeholders ? 0xFFFFFFFFu : size32(dataBytes));
    return h;
}

void WavWriter::start()
{
    started = true;
    std::vector<uint8_t> h;
    if (file) {
        // Filled in by finish().
        h = header(false, 0, 0, 0, false);
    } else if (expected != unknownLength) {
        const uint64_t dataBytes = expected * uint64_t(fileFormat.frameBytes());
        const uint64_t riffSize = header(false, 0, 0, 0, false).size() - 8 + dataBytes + (dataBytes & 1);
        streamLarge = riffSize > largeAbove;
        h = header(false, riffSize + (streamLarge ? 36 : 0), dataBytes, expected, streamLarge);
    } else {
        h = header(true, 0, 0, 0, false);
    }
    headerSize = h.size();
    put(h.data(), h.size());
}

void WavWriter::put(const void* bytes, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    pending.insert(pending.end(), p, p + n);
    if (pending.size() >= ioBlock) flush();
}

void WavWriter::flush()
{
    if (!pending.empty()) background->submit(pending);
}

void WavWriter::write(const float* const* channels, size_t frames)
{
    if (!started) start();
    const size_t bytes = frames * size_t(fileFormat.frameBytes());
    const size_t at = pending.size();
    pending.resize(at + bytes);
    encoder.encode(channels, fileFormat.channels, frames, pending.data() + at);
    framesWritten += frames;
    if (pending.size() >= ioBlock) flush();
}

void WavWriter::finish(const std::vector<WavChunk>& chunksAfterAudio)
{
    if (!started) start();
    const uint64_t dataBytes = framesWritten * uint64_t(fileFormat.frameBytes());
    if (dataBytes & 1) pending.push_back(0);
    uint64_t after = 0;
    if (file)
        for (const WavChunk& c : chunksAfterAudio) {
            std::vector<uint8_t> h;
            putTag(h, c.id.c_str());
            put32(h, uint32_t(c.body.size()));
            put(h.data(), h.size());
            put(c.body.data(), c.body.size());
            if (c.body.size() & 1) put("", 1);
            after += 8 + c.body.size() + (c.body.size() & 1);
        }
    flush();
    background->drain();
    if (!file) {
        if (expected != unknownLength && framesWritten != expected)
            throw ToolError(target + ": " + std::to_string(framesWritten) + " frames came out, not the " +
                            std::to_string(expected) + " its header announced");
        return;
    }
    const uint64_t riffSize = headerSize - 8 + dataBytes + (dataBytes & 1) + after;
    const bool large = riffSize > largeAbove;
    const std::vector<uint8_t> h = header(false, riffSize, dataBytes, framesWritten, large);
    LARGE_INTEGER zero = {};
    DWORD done = 0;
    if (!SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN) ||
        !WriteFile(handle, h.data(), DWORD(h.size()), &done, nullptr) || done != h.size())
        throw ToolError(target + ": cannot write: " + lastErrorText());
    file->commit();
}
