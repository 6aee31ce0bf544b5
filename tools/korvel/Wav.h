// WAV files as the host tool reads and writes them, block by block: PCM of
// 8 (unsigned), 16, 24 and 32 bits and float of 32 and 64 bits, plain or
// WAVE_FORMAT_EXTENSIBLE, mono or stereo, any rate; RF64 read, and written
// when the data outgrows what a RIFF size can say; the other chunks (LIST,
// cue points, ...) kept so that they can be copied through.
//
// In memory a sample is a float, nominally -1.0 to 1.0. 16-bit samples are
// scaled as the module scales them (s / 32767 in, its own rounding out), so
// that a 16-bit file through an effect that changes nothing comes back bit
// for bit. The other integer widths are scaled by a power of two
// (s / 2^(bits-1)), which a float holds exactly for 8 and 24 bits.
#pragma once

#include "tools/korvel/Files.h"
#include "tools/korvel/ToolError.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class SampleFormat { pcm8, pcm16, pcm24, pcm32, float32, float64 };

int bytesPerSample(SampleFormat format);
bool isFloat(SampleFormat format);
// Significant bits a sample keeps: an integer format's width; a float's
// mantissa (24 and 53).
int precisionOf(SampleFormat format);
// "16-bit PCM", "32-bit float"
const char* formatName(SampleFormat format);
// The name --format takes: "pcm16", "float", ...
const char* formatOption(SampleFormat format);
bool parseFormatOption(const std::string& text, SampleFormat& format);
extern const char formatOptions[];  // "pcm8|pcm16|pcm24|pcm32|float|float64"

struct WavFormat {
    SampleFormat sample = SampleFormat::pcm16;
    int channels = 2;
    uint32_t rate = 44100;
    bool extensible = false;  // written as WAVE_FORMAT_EXTENSIBLE

    int frameBytes() const { return channels * bytesPerSample(sample); }
};
// "44100 Hz, 16-bit PCM, stereo"
std::string describe(const WavFormat& format);

// A chunk that is neither the audio nor its description: copied through.
struct WavChunk {
    std::string id;  // four characters
    std::vector<uint8_t> body;
};

// Dither for an integer output that keeps fewer bits than its source had:
// triangular (TPDF) noise of one step either way before rounding, which
// turns the distortion of plain rounding on quiet sound (fades, echo tails)
// into a steady hiss far below it.
enum class Dither { none, tpdf };
extern const char ditherOptions[];  // "tpdf|none"
bool parseDitherOption(const std::string& text, Dither& dither);
// TPDF where the output drops bits of the source, none where it does not
// (a 16-bit file written as 16-bit again stays bit for bit what it was).
Dither defaultDither(SampleFormat source, SampleFormat output);

// The file's bytes of `frames` frames to float channels, and back. The
// encoder counts the samples it had to clip: integer samples beyond full
// scale (float ones keep any value and never clip).
void decodeSamples(const uint8_t* in, SampleFormat format, int channels, size_t frames, float* const* out);
class SampleEncoder {
public:
    SampleEncoder(SampleFormat format, Dither dither) : format(format), dither(dither) {}
    void encode(const float* const* in, int channels, size_t frames, uint8_t* out);
    uint64_t clipped() const { return clips; }

private:
    double noise();
    SampleFormat format;
    Dither dither;
    uint64_t clips = 0;
    uint32_t state = 0x9E3779B9u;  // the same noise every run: outputs repeat exactly
};

// Bytes in order from a file (seekable) or a pipe (not).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to n bytes, as many as there are now (a pipe gives what has
    // arrived); 0 only at the end.
    virtual size_t read(void* into, size_t n) = 0;
    // The whole length; -1 for a stream, which cannot seek either.
    virtual int64_t size() const = 0;
    virtual void seek(uint64_t position) = 0;
};
// "-" is standard input. Throws ToolError.
std::unique_ptr<ByteSource> openSource(const std::string& path);

class WavReader {
public:
    // "-" reads standard input. Reads the header; throws ToolError naming
    // the file and what is wrong with it.
    explicit WavReader(const std::string& path);
    WavReader(std::unique_ptr<ByteSource> source, std::string name);

    const WavFormat& format() const { return fileFormat; }
    // A stream written by a program that could not go back to fill in the
    // sizes tells no length: it ends where the stream ends.
    bool lengthKnown() const { return exactLength; }
    uint64_t frames() const { return totalFrames; }
    // The chunks to copy through that are known now: on a file every one,
    // on a stream those before the audio.
    const std::vector<WavChunk>& chunks() const { return leading; }
    // On a stream, after the last read: the chunks that followed the audio.
    const std::vector<WavChunk>& chunksAfterAudio() const { return trailing; }
    // Things a user may want to know (a chunk too large to copy, ...).
    const std::vector<std::string>& notes() const { return remarks; }
    const std::string& name() const { return fileName; }

    // Up to `count` frames into out[0 .. channels-1]; answers how many, 0
    // at the end. Throws ToolError when the audio ends before its size.
    size_t read(float* const* out, size_t count);
    // Done with the audio (at its end, or before): on a stream, reads the
    // chunks after it and the rest of the stream.
    void finishReading() { endOfAudio(); }

private:
    void readHeader();
    void readFormat(uint64_t size);
    void startAudio(uint32_t declared, uint64_t large, bool rf64, uint32_t riffSize);
    void readChunksAfterAudio(uint64_t from, std::vector<WavChunk>& into);
    void endOfAudio();
    // Skips, or keeps when it is worth copying, a chunk's body.
    void takeChunk(const std::string& id, uint64_t size, std::vector<WavChunk>& into);
    size_t fill(void* into, size_t n);
    void skip(uint64_t n);
    [[noreturn]] void damaged(const std::string& what) const;

    std::unique_ptr<ByteSource> source;
    std::string fileName;
    int64_t fileSize = -1;
    uint64_t position = 0;
    WavFormat fileFormat;
    bool haveFormat = false;
    bool exactLength = true;
    bool audioDone = false;
    bool sawEnd = false;
    uint64_t totalFrames = 0;
    uint64_t audioStart = 0;
    uint64_t audioBytes = 0;      // all ones: until the stream ends
    uint64_t audioBytesLeft = 0;
    uint64_t keptBytes = 0;
    std::vector<WavChunk> leading, trailing;
    std::vector<std::string> remarks;
    std::vector<uint8_t> raw;
    std::vector<uint8_t> buffer;
    size_t bufferAt = 0, bufferEnd = 0;
};

// The RIFF size field's largest value: a file whose RIFF size would pass it
// is written as RF64 instead.
constexpr uint64_t riffSizeLimit = 0xFFFFFFFFu;
constexpr uint64_t unknownLength = ~uint64_t(0);

class WavWriter {
public:
    // "-" writes standard output. A file is written through a temporary file
    // that is opened at once (so a folder that cannot be written is found
    // before any work) and renamed into place by finish(); unfinished, it is
    // removed. On a stream the header carries the true sizes when
    // `expectedFrames` gives the length ahead, else the placeholders of a
    // stream (all ones) that readers take as "until the end".
    WavWriter(const std::string& path, const WavFormat& format, Dither dither, std::vector<WavChunk> chunks = {},
              uint64_t expectedFrames = unknownLength, uint64_t largeAbove = riffSizeLimit);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void write(const float* const* channels, size_t frames);
    // Writes the sizes and, for a file, renames it into place. Chunks that
    // followed the audio in a stream go after the audio (into a file only:
    // on a stream a reader would take them for audio).
    void finish(const std::vector<WavChunk>& chunksAfterAudio = {});

    uint64_t frames() const { return framesWritten; }
    uint64_t clipped() const { return encoder.clipped(); }
    const WavFormat& format() const { return fileFormat; }

private:
    std::vector<uint8_t> header(bool placeholders, uint64_t riffSize, uint64_t dataBytes, uint64_t frames, bool large) const;
    void start();
    void put(const void* bytes, size_t n);
    void flush();

    std::string target;
    WavFormat fileFormat;
    SampleEncoder encoder;
    std::vector<WavChunk> extra;
    uint64_t expected;
    uint64_t largeAbove;
    std::unique_ptr<AtomicFile> file;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Declared after the file: it stops writing before the file is removed.
    std::unique_ptr<BackgroundWriter> background;
    bool started = false;
    bool streamLarge = false;
    size_t headerSize = 0;
    uint64_t framesWritten = 0;
    std::vector<uint8_t> pending;
};
