// Shared pieces of the endpoint tests: COM on the test thread, the stream
// formats the host side stores in the pins, real media samples from the
// platform's memory allocator.
#pragma once

#include "baseclasses/MediaType.h"
#include "support/ComPtr.h"
#include "support/WaveFormat.h"
#include "tests/support/CountingUnknown.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>
#include <mmreg.h>
#include <cstdint>
#include <cstring>
#include <vector>

struct ComScope {
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};

// Audio, subtype PCM (also for float), an 18-byte WAVEFORMATEX tagged 1 or 3.
inline CMediaType streamType(bool useFloat, int channels, int rate = 44100, const GUID& subtype = MEDIASUBTYPE_PCM)
{
    CMediaType type;
    type.SetType(&MEDIATYPE_Audio);
    type.SetSubtype(&subtype);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    auto* wave = reinterpret_cast<WAVEFORMATEX*>(type.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    *wave = pcmFormat(WORD(channels), DWORD(rate), useFloat ? 32 : 16, useFloat);
    type.SetSampleSize(wave->nBlockAlign);
    return type;
}

inline std::vector<BYTE> bytesOf(const std::vector<short>& values)
{
    std::vector<BYTE> bytes(values.size() * sizeof(short));
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

inline std::vector<BYTE> bytesOf(const std::vector<float>& values)
{
    std::vector<BYTE> bytes(values.size() * sizeof(float));
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Real samples of the platform's memory allocator, filled with given bytes.
class SampleMaker {
public:
    explicit SampleMaker(long bufferSize = 4096)
    {
        HRESULT hr = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                      allocator.putVoid());
        EXPECT_EQ(hr, S_OK);
        if (FAILED(hr)) return;
        ALLOCATOR_PROPERTIES wanted = {4, bufferSize, 1, 0}, granted = {};
        EXPECT_EQ(allocator->SetProperties(&wanted, &granted), S_OK);
        EXPECT_EQ(allocator->Commit(), S_OK);
    }
    ~SampleMaker()
    {
        if (allocator) allocator->Decommit();
    }

    ComPtr<IMediaSample> make(const std::vector<BYTE>& bytes)
    {
        ComPtr<IMediaSample> sample;
        if (!allocator) return sample;
        EXPECT_EQ(allocator->GetBuffer(sample.put(), nullptr, nullptr, 0), S_OK);
        if (!sample) return sample;
        BYTE* data = nullptr;
        EXPECT_EQ(sample->GetPointer(&data), S_OK);
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
        EXPECT_EQ(sample->SetActualDataLength(long(bytes.size())), S_OK);
        return sample;
    }

    ComPtr<IMemAllocator> allocator;
};

// The module-wide block size for the length of one test.
class BlockSizeScope {
public:
    explicit BlockSizeScope(int32_t frames);
    ~BlockSizeScope();

private:
    int32_t saved;
};
