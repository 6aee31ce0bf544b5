#include "tools/korvel/Wav.h"

#include <windows.h>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t formatPcm = 1;
constexpr uint16_t formatFloat = 3;
constexpr uint16_t formatExtensible = 0xFFFE;

const char accepted[] = "korvel reads 16-bit PCM and 32-bit float WAV files, mono or stereo";

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

std::wstring wide(const std::string& text)
{
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(size_t(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &out[0], n);
    out.resize(wcslen(out.c_str()));
    return out;
}

std::string lastErrorText()
{
    char text[256] = {};
    DWORD error = GetLastError();
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                   nullptr);
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) s.pop_back();
    return s.empty() ? "error " + std::to_string(error) : s;
}

}  // namespace

const char* formatName(SampleFormat format)
{
    return format == SampleFormat::pcm16 ? "16-bit PCM" : "32-bit float";
}

std::string describe(const Audio& audio)
{
    return std::to_string(audio.sampleRate) + " Hz, " + formatName(audio.format) + ", " +
           (audio.channels.size() == 1 ? "mono" : "stereo");
}

int16_t toInt16(float x)
{
    const float scaled = std::floor(x * 32768.0f + 0.5f);
    if (!(scaled > -32768.0f)) return -32768;  // also catches NaN
    if (scaled >= 32767.0f) return 32767;
    return int16_t(scaled);
}

std::vector<uint8_t> readWholeFile(const std::string& path)
{
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw ToolError(path + ": cannot open: " + lastErrorText());
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size) || size.QuadPart > 0x7FFFFFFF) {
        CloseHandle(file);
        throw ToolError(path + ": cannot read its size, or larger than 2 GB");
    }
    std::vector<uint8_t> data(size_t(size.QuadPart));
    DWORD got = 0;
    BOOL ok = data.empty() || ReadFile(file, data.data(), DWORD(data.size()), &got, nullptr);
    CloseHandle(file);
    if (!ok || got != data.size()) throw ToolError(path + ": cannot read: " + lastErrorText());
    return data;
}

Audio readWav(const std::string& path)
{
    const std::vector<uint8_t> file = readWholeFile(path);
    const uint8_t* p = file.data();
    const size_t n = file.size();
    if (n < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        throw ToolError(path + ": not a WAV file (no RIFF/WAVE header); " + accepted);

    bool haveFormat = false;
    uint16_t tag = 0, channels = 0, bits = 0, blockAlign = 0;
    uint32_t rate = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    size_t at = 12;
    while (at + 8 <= n) {
        const uint8_t* chunk = p + at;
        const uint32_t size = le32(chunk + 4);
        const size_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || body + size > n) throw ToolError(path + ": damaged WAV file (short format chunk)");
            tag = le16(p + body);
            channels = le16(p + body + 2);
            rate = le32(p + body + 4);
            blockAlign = le16(p + body + 12);
            bits = le16(p + body + 14);
            if (tag == formatExtensible) {
                if (size < 40) throw ToolError(path + ": damaged WAV file (short extensible format chunk)");
                tag = le16(p + body + 24);  // the sub-format's first two bytes are the plain format tag
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (body + size > n)
                throw ToolError(path + ": truncated WAV file: its data chunk says " + std::to_string(size) +
                                " bytes but only " + std::to_string(n - body) + " follow");
            data = p + body;
            dataSize = size;
            break;
        }
        at = body + size + (size & 1);  // chunks are padded to even sizes
    }
    if (!haveFormat) throw ToolError(path + ": damaged WAV file (no format chunk)");
    if (!data) throw ToolError(path + ": damaged WAV file (no data chunk)");

    Audio audio;
    if (tag == formatPcm && bits == 16) audio.format = SampleFormat::pcm16;
    else if (tag == formatFloat && bits == 32) audio.format = SampleFormat::float32;
    else if (tag == formatPcm)
        throw ToolError(path + ": " + std::to_string(bits) + "-bit PCM is not supported; " + accepted);
    else if (tag == formatFloat)
        throw ToolError(path + ": " + std::to_string(bits) + "-bit float is not supported; " + accepted);
    else throw ToolError(path + ": WAV format " + std::to_string(tag) + " (compressed?) is not supported; " + accepted);
    if (channels != 1 && channels != 2)
        throw ToolError(path + ": " + std::to_string(channels) + " channels are not supported; " + accepted);
    if (rate < 1000 || rate > 768000) throw ToolError(path + ": implausible sample rate " + std::to_string(rate));
    const size_t frameBytes = size_t(channels) * bits / 8;
    if (blockAlign != frameBytes) throw ToolError(path + ": damaged WAV file (block alignment " +
                                                  std::to_string(blockAlign) + ", expected " +
                                                  std::to_string(frameBytes) + ")");

    audio.sampleRate = int(rate);
    const size_t frames = dataSize / frameBytes;
    audio.channels.assign(channels, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i) {
        for (size_t c = 0; c < channels; ++c) {
            const uint8_t* s = data + i * frameBytes + c * bits / 8;
            if (audio.format == SampleFormat::pcm16) {
                audio.channels[c][i] = fromInt16(int16_t(le16(s)));
            } else {
                uint32_t b = le32(s);
                float f;
                std::memcpy(&f, &b, 4);
                audio.channels[c][i] = f;
            }
        }
    }
    return audio;
}

void writeFileAtomically(const std::string& path, const void* data, size_t size)
{
    const std::wstring target = wide(path);
    const std::wstring temporary = target + L".partial-" + std::to_wstring(GetCurrentProcessId());
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw ToolError(path + ": cannot write: " + lastErrorText());
    DWORD put = 0;
    BOOL ok = size == 0 || WriteFile(file, data, DWORD(size), &put, nullptr);
    ok = ok && (size == 0 || put == size);
    std::string why = ok ? "" : lastErrorText();
    if (!CloseHandle(file) && ok) {
        ok = FALSE;
        why = lastErrorText();
    }
    if (ok && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ok = FALSE;
        why = lastErrorText();
    }
    if (!ok) {
        DeleteFileW(temporary.c_str());
        throw ToolError(path + ": cannot write: " + why);
    }
}

void writeWav(const std::string& path, const Audio& audio)
{
    const uint16_t channels = uint16_t(audio.channels.size());
    const bool pcm = audio.format == SampleFormat::pcm16;
    const uint16_t bits = pcm ? 16 : 32;
    const uint32_t frameBytes = channels * bits / 8u;
    const size_t frames = audio.frames();
    if (uint64_t(frames) * frameBytes > 0xFFFFFF00u) throw ToolError(path + ": too long for a WAV file");
    const uint32_t dataSize = uint32_t(frames * frameBytes);

    std::vector<uint8_t> out;
    out.reserve(size_t(dataSize) + 64);
    putTag(out, "RIFF");
    // Float files carry the fact chunk that the format asks for.
    const uint32_t fmtSize = pcm ? 16 : 18;
    const uint32_t riffSize = 4 + (8 + fmtSize) + (pcm ? 0 : 12) + 8 + dataSize;
    put32(out, riffSize);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, fmtSize);
    put16(out, pcm ? formatPcm : formatFloat);
    put16(out, channels);
    put32(out, uint32_t(audio.sampleRate));
    put32(out, uint32_t(audio.sampleRate) * frameBytes);
    put16(out, uint16_t(frameBytes));
    put16(out, bits);
    if (!pcm) {
        put16(out, 0);
        putTag(out, "fact");
        put32(out, 4);
        put32(out, uint32_t(frames));
    }
    putTag(out, "data");
    put32(out, dataSize);
    for (size_t i = 0; i < frames; ++i) {
        for (uint16_t c = 0; c < channels; ++c) {
            const float x = audio.channels[c][i];
            if (pcm) {
                put16(out, uint16_t(toInt16(x)));
            } else {
                uint32_t b;
                std::memcpy(&b, &x, 4);
                put32(out, b);
            }
        }
    }
    writeFileAtomically(path, out.data(), out.size());
}
