// The WAV writer: the header (RIFF, or RF64 when the audio outgrows it), the
// audio block by block, the sizes filled in at the end.
#include "tools/korvel/Wav.h"

#include "tools/korvel/WavLayout.h"

#include <windows.h>
#include <algorithm>

using namespace wavlayout;

// Turns blocks of float samples into the bytes of a WAV file or stream, gathered in `pending` and
// handed to a background writer once at least ioBlock bytes have piled up. The header goes out
// ahead of the audio, from the first write(), or from finish() when nothing was written. A file
// starts with zero sizes, which finish() overwrites with the real ones before it commits the file.
// Standard output is never rewound, so its header must be right from the start or carry
// placeholders. From the constructor on, whether `file` is set decides between these two ways.
// finish() comes last, once.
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
        // GetConsoleMode succeeds only on a console, so a pipe or a redirected file passes.
        if (GetConsoleMode(handle, &mode))
            throw UsageError("standard output is a terminal: give '-' only with a file or a pipe on it");
    } else {
        file = std::make_unique<AtomicFile>(path);
        handle = file->get();
    }
    background = std::make_unique<BackgroundWriter>(handle, target);
}

WavWriter::~WavWriter() = default;

// With `large` the 32-bit size fields hold all ones and ds64 holds the real values; with
// `placeholders` they hold all ones and nothing gives the real values.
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
        // Twenty-two bytes follow: valid bits (2), channel mask (4) and sub-format (16). With the
        // 16 common bytes and this field they make the 40 declared above.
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
        // Exactly four bytes are copied, so an id must hold four characters.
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
        // The trial header measures what precedes the audio; the RIFF size leaves out its own tag
        // and size field, hence the 8. For 1000 frames of plain 16-bit stereo without extra
        // chunks: 44 - 8 + 4000 = 4036. A stream's trial header has no ds64 chunk, so its 36 bytes
        // are added below when RF64 is chosen.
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
    // `pending` is not cleared here: the callers count on submit() to leave it empty, or the same
    // bytes would go out twice.
    if (!pending.empty()) background->submit(pending);
}

void WavWriter::write(const float* const* channels, size_t frames)
{
    if (!started) start();
    const size_t bytes = frames * size_t(fileFormat.frameBytes());
    const size_t at = pending.size();
    pending.resize(at + bytes);
    // Encodes straight into the space just added to `pending`; the pointer is taken after the
    // resize, which may move the buffer.
    encoder.encode(channels, fileFormat.channels, frames, pending.data() + at);
    framesWritten += frames;
    if (pending.size() >= ioBlock) flush();
}

void WavWriter::finish(const std::vector<WavChunk>& chunksAfterAudio)
{
    if (!started) start();
    const uint64_t dataBytes = framesWritten * uint64_t(fileFormat.frameBytes());
    // The pad byte is not counted in the data chunk's size, but it is in the RIFF size below.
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
    // The header is written below through the same handle, past the background writer, so the
    // queued blocks must be out before the file position moves.
    background->drain();
    if (!file) {
        // The header has already gone out and cannot be corrected, so a different length is an
        // error, even though the audio itself was written.
        if (expected != unknownLength && framesWritten != expected)
            throw ToolError(target + ": " + std::to_string(framesWritten) + " frames came out, not the " +
                            std::to_string(expected) + " its header announced");
        return;
    }
    const uint64_t riffSize = headerSize - 8 + dataBytes + (dataBytes & 1) + after;
    const bool large = riffSize > largeAbove;
    // Must come out as long as the header start() wrote, or it would run into the audio or leave a
    // gap. It does, because JUNK and ds64 both take 36 bytes and the format and extra chunks have
    // not changed.
    const std::vector<uint8_t> h = header(false, riffSize, dataBytes, framesWritten, large);
    LARGE_INTEGER zero = {};
    DWORD done = 0;
    if (!SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN) ||
        !WriteFile(handle, h.data(), DWORD(h.size()), &done, nullptr) || done != h.size())
        throw ToolError(target + ": cannot write: " + lastErrorText());
    // Reached only when the whole header was written; a throw before this leaves the file
    // uncommitted.
    file->commit();
}

