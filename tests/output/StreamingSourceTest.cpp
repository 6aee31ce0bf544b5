// The streaming source's pin: the one type it offers and accepts, and the
// allocator it asks for, seen through the WDM test device that records
// what it was given.
#include "tests/output/OutputTestSupport.h"

#include "output/StreamingSource.h"

#include <gtest/gtest.h>
#include <mmreg.h>

namespace {

TEST(StreamingSource, OneOutputPinOfferingExactly44100HzStereo16Bit)
{
    startModuleState();
    ComPtr<StreamingSource> source = ComPtr<StreamingSource>::retain(new StreamingSource());
    EXPECT_EQ(source->GetPinCount(), 1);
    EXPECT_EQ(source->GetPin(1), nullptr);
    ASSERT_NE(source->GetPin(0), nullptr);
    StreamingSourcePin* pin = source->OutputPin();

    CMediaType offered;
    ASSERT_EQ(pin->GetMediaType(0, &offered), S_OK);
    EXPECT_EQ(offered.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(offered.subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(offered.formattype, FORMAT_WaveFormatEx);
    ASSERT_EQ(offered.cbFormat, 18u);
    const WAVEFORMATEX* format = reinterpret_cast<const WAVEFORMATEX*>(offered.pbFormat);
    EXPECT_EQ(format->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format->nChannels, 2);
    EXPECT_EQ(format->nSamplesPerSec, 44100u);
    EXPECT_EQ(format->nAvgBytesPerSec, 176400u);
    EXPECT_EQ(format->nBlockAlign, 4);
    EXPECT_EQ(format->wBitsPerSample, 16);
    EXPECT_EQ(format->cbSize, 0);
    CMediaType none;
    EXPECT_EQ(pin->GetMediaType(1, &none), VFW_S_NO_MORE_ITEMS);

    EXPECT_EQ(pin->CheckMediaType(&offered), S_OK);
    CMediaType other = offered;
    reinterpret_cast<WAVEFORMATEX*>(other.pbFormat)->nSamplesPerSec = 48000;
    reinterpret_cast<WAVEFORMATEX*>(other.pbFormat)->nAvgBytesPerSec = 192000;
    EXPECT_EQ(pin->CheckMediaType(&other), S_FALSE);
    CMediaType video = offered;
    video.majortype = MEDIATYPE_Video;
    EXPECT_EQ(pin->CheckMediaType(&video), S_FALSE);
}

TEST(StreamingSource, AsksForOneBufferOf1024BytesPer256FramesPlusOne)
{
    InnerDevice device = newEnumeratedDevice();
    int wdm = testWdmIndex(*device);
    ASSERT_GE(wdm, 0);
    WdmRecordView record;
    ASSERT_TRUE(record.valid());
    device->setOutputBufferSize(768);
    ASSERT_EQ(device->open(wdm), 1);
    // Renegotiated while playing: each size stops, reconnects and runs.
    const struct {
        KorvelInt size;
        long buffers;
    } cases[] = {{256, 2}, {1000, 4}, {1024, 5}, {768, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        record.reset();
        device->setOutputBufferSize(c.size);
        // The stream before the change may render a sample more between the
        // reset and its stop: the new stream's samples begin where the
        // record stood at its pause.
        ASSERT_TRUE(waitUntil([&] { return record->pauses > 0 && record->count > record->streamStart; }, 3000));
        EXPECT_EQ(record->allocator.cBuffers, c.buffers);
        EXPECT_EQ(record->allocator.cbBuffer, 1024);
        EXPECT_EQ(record->pauses, 1);
        EXPECT_GE(record->runs, 1);
        // The stream starts again from time 0, marked as a discontinuity.
        const WdmSampleRecord& first = record->samples[record->streamStart];
        EXPECT_EQ(first.start, 0);
        EXPECT_TRUE(first.discontinuity);
    }
    device->close();
}

}  // namespace
