// The WAV reader: the header and its chunks, then the audio block by block,
// from a file or a pipe.
#include "tools/korvel/Wav.h"

#include "tools/korvel/WavLayout.h"

#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace wavlayout;

namespace {

const char accepted[] =
    "korvel reads PCM (8, 16, 24, 32-bit) and float (32, 64-bit) WAV files, plain or extensible, mono or stereo";

// A chunk worth copying is small (text, cue points, ...); one beyond this
// is left out rather than held in memory.
constexpr uint64_t chunkKeepLimit = 16u << 20;
constexpr uint64_t keptTotalLimit = 64u << 20;

// A stream's data size that is only an upper bound: programs that cannot
// seek back write a large round number (just under 2 GiB) in its place.
constexpr uint32_t streamGuessFrom = 0x7FFF0000u;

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

