// WAV files as the host tool reads and writes them: 16-bit PCM or 32-bit
// float, mono or stereo, any sample rate. In memory the audio is one float
// vector per channel, nominally -1.0 to 1.0.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A failure with a message meant for the user, as one line.
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class SampleFormat { pcm16, float32 };

struct Audio {
    int sampleRate = 44100;
    SampleFormat format = SampleFormat::pcm16;
    std::vector<std::vector<float>> channels;  // 1 or 2

    size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
    double seconds() const { return sampleRate > 0 ? double(frames()) / sampleRate : 0.0; }
};

const char* formatName(SampleFormat format);
// "44100 Hz, 16-bit PCM, stereo"
std::string describe(const Audio& audio);

// Throws ToolError naming the file and what is wrong with it.
Audio readWav(const std::string& path);

// Writes through a temporary file beside `path` and renames it into place,
// so that `path` is never left half written. Throws ToolError.
void writeWav(const std::string& path, const Audio& audio);

// The same for any bytes (state files, pictures).
void writeFileAtomically(const std::string& path, const void* data, size_t size);
std::vector<uint8_t> readWholeFile(const std::string& path);

// 16-bit conversions used for files: exact for every 16-bit value.
inline float fromInt16(int16_t s) { return float(s) / 32768.0f; }
int16_t toInt16(float x);
