// Playing on a WDM render device: the device's own filter receives
// consecutive 1024-byte samples with the designed time stamps and flags.
#include "tests/output/OutputTestSupport.h"

#include <gtest/gtest.h>
#include <cstring>

namespace {

class WdmOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = newEnumeratedDevice();
        index = testWdmIndex(*device);
        ASSERT_GE(index, 0) << "the WDM test device is not listed";
        ASSERT_TRUE(record.valid());
        record.reset();
        device->setOutputBufferSize(768);
    }
    void TearDown() override
    {
        if (device) {
            device->close();
            device->setAudioCallback(nullptr);
        }
    }

    // Plays until the device has recorded `samples` samples, then closes.
    void playFor(LONG samples)
    {
        ASSERT_EQ(device->open(index), 1);
        EXPECT_EQ(device->currentIndex(), index);
        EXPECT_TRUE(waitUntil([&] { return record->count >= samples; }, 5000));
        device->close();
    }

    InnerDevice device;
    int index = -1;
    WdmRecordView record;
};

TEST_F(WdmOutputTest, ReceivesConsecutiveSamplesWithTheDesignedStamps)
{
    CountingCallback callback;
    device->setAudioCallback(&callback);
    playFor(60);
    LONG count = record->count;
    ASSERT_GE(count, 60);
    uint32_t frame = 1;
    for (LONG k = 0; k < count; ++k) {
        const WdmSampleRecord& s = record->samples[k];
        SCOPED_TRACE(k);
        EXPECT_EQ(s.length, 1024);
        EXPECT_EQ(s.timeResult, S_OK);
        EXPECT_EQ(s.start, REFERENCE_TIME(k) * 58050);
        EXPECT_EQ(s.stop, REFERENCE_TIME(k) * 58050 + 58049);
        EXPECT_EQ(s.mediaTimeResult, S_OK);
        EXPECT_EQ(s.mediaStart, LONGLONG(k) * 257);
        EXPECT_EQ(s.mediaStop, LONGLONG(k) * 257 + 256);
        // Only the first sample since the pin became active.
        EXPECT_EQ(s.discontinuity, k == 0);
        EXPECT_EQ(s.syncPoint, k == 0);
        EXPECT_FALSE(s.allZero);
        // The host's frames, in order: the block starts where the last ended.
        int16_t first[2];
        std::memcpy(first, s.firstBytes, sizeof first);
        EXPECT_EQ(first[0], int16_t((frame & 0x3FFF) + 1));
        EXPECT_EQ(first[1], int16_t(((frame >> 14) & 0x3FFF) + 1));
        frame += 256;
    }
    EXPECT_EQ(callback.lastFrames, 256);
}

TEST_F(WdmOutputTest, WithoutACallbackEverySampleIsSilenceWithTheSameStamps)
{
    device->setAudioCallback(nullptr);
    playFor(20);
    LONG count = record->count;
    ASSERT_GE(count, 20);
    for (LONG k = 0; k < count; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(record->samples[k].length, 1024);
        EXPECT_TRUE(record->samples[k].allZero);
        EXPECT_EQ(record->samples[k].start, REFERENCE_TIME(k) * 58050);
        EXPECT_EQ(record->samples[k].discontinuity, k == 0);
    }
}

}  // namespace
