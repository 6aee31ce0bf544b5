// The target pin's copy-out: real samples from the platform's memory
// allocator handed to Receive, written into host channel buffers.
#include "endpoints/EndpointFilter.h"
#include "endpoints/EndpointInputPin.h"
#include "tests/endpoints/EndpointTestSupport.h"

#include <string>

namespace {

// Feeds samples to the target pin of a filter that is never run and checks what lands in two host
// buffers. A test hands the pin an array of write positions through channelCursor; Receive writes
// there, moves the positions in place for stereo and adds to receivedBytes. Those two fields carry
// the state from one sample to the next, so a new block needs fresh positions and a zeroed count.
// Buffers start out filled with a marker value, which shows any frame that was written by mistake.
constexpr float untouched = 99.0f;
constexpr int32_t blockFrames = 4;

struct Layout {
    bool useFloat;
    int channels;
};
constexpr Layout pcm16Stereo = {false, 2};
constexpr Layout floatStereo = {true, 2};
constexpr Layout floatMono = {true, 1};

// One block's worth of input with the expected end state. The samples are delivered in order
// without a reset between them, so a later one meets the positions and the count left by the
// earlier one.
struct Case {
    const char* name;
    Layout layout;
    std::vector<std::vector<BYTE>> samples;
    std::vector<float> left;   // the whole first host buffer afterwards
    std::vector<float> right;  // the whole second host buffer afterwards
    // Mono float leaves the position where it was, so 0 here does not by itself mean that nothing
    // was written.
    int leftAdvance;           // frames the first write position moved
    int rightAdvance;
    // Counts bytes delivered, not bytes copied: partial frames and samples dropped for lack of
    // room are included.
    int32_t receivedBytes;
};

// Pads the expected frames with the marker up to two frames past the block, so a write beyond the
// block's end fails the comparison too.
std::vector<float> host(std::vector<float> start)
{
    start.resize(blockFrames + 2, untouched);
    return start;
}

// 32767 maps to 1.0, which puts -32768 slightly past full scale: 32768 / 32767 is about 1.0000305,
// and the nearest float is 1 + 2^-15.
const float minusFullScale = -1.000030517578125f;

// A sample that would take the block past 4 frames is dropped whole, yet counted. In the overrun
// row 12 bytes fill 3 frames and 8 more would make 5, so the positions stay at 3 while the count
// reaches 20. In the row before it, 20 bytes are too many for the 16-byte block; the 4 bytes that
// follow would fit by themselves but are dropped as well, because the count already stands past
// the block.
const Case cases[] = {
    {"16-bit full scale", pcm16Stereo, {bytesOf(std::vector<short>{32767, -32768})},
     host({1.0f}), host({minusFullScale}), 1, 1, 4},
    {"16-bit ten bytes write two frames", pcm16Stereo, {bytesOf(std::vector<short>{32767, 0, 0, -32768, 1000})},
     host({1.0f, 0.0f}), host({0.0f, minusFullScale}), 2, 2, 10},
    {"16-bit block from two samples", pcm16Stereo,
     {bytesOf(std::vector<short>{32767, -32768, 0, 0}), bytesOf(std::vector<short>{-32768, 32767, 32767, 32767})},
     host({1.0f, 0.0f, minusFullScale, 1.0f}), host({minusFullScale, 0.0f, 1.0f, 1.0f}), 4, 4, 16},
    {"16-bit first sample larger than the block", pcm16Stereo,
     {bytesOf(std::vector<short>(2 * blockFrames + 2, 1000)), bytesOf(std::vector<short>{1000, 1000})},
     host({}), host({}), 0, 0, 4 * blockFrames + 4 + 4},
    {"16-bit second sample overruns the block", pcm16Stereo,
     {bytesOf(std::vector<short>{32767, 32767, 32767, 32767, 32767, 32767}),
      bytesOf(std::vector<short>{0, 0, 0, 0})},
     host({1.0f, 1.0f, 1.0f}), host({1.0f, 1.0f, 1.0f}), 3, 3, 12 + 8},
    {"float stereo block from two samples", floatStereo,
     {bytesOf(std::vector<float>{0.5f, -0.5f, 0.25f, -0.25f}), bytesOf(std::vector<float>{1.5f, -1.5f, 2.0f, -2.0f})},
     host({0.5f, 0.25f, 1.5f, 2.0f}), host({-0.5f, -0.25f, -1.5f, -2.0f}), 4, 4, 32},
    {"float stereo trailing partial frame is counted, not copied", floatStereo,
     {bytesOf(std::vector<float>{0.5f, -0.5f, 0.75f})}, host({0.5f}), host({-0.5f}), 1, 1, 12},
    {"float stereo first sample larger than the block", floatStereo,
     {bytesOf(std::vector<float>(2 * blockFrames + 2, 0.5f))}, host({}), host({}), 0, 0, 8 * blockFrames + 8},
    {"float mono copies as is and keeps the position", floatMono,
     {bytesOf(std::vector<float>{0.1f, 0.2f, 0.3f})}, host({0.1f, 0.2f, 0.3f}), host({}), 0, 0, 12},
};

class Receive : public ::testing::Test {
protected:
    // Declared first so that it is destroyed last, after the allocator and the filter have been
    // released.
    ComScope com;
    // Set before the filter is constructed and restored after it is gone, as members are built in
    // this order and destroyed in reverse.
    BlockSizeScope block{blockFrames};
    SampleMaker samples;
    EndpointFilter target{"HN-Target Filter", 1};
    EndpointInputPin& pin = *target.inputPin();
};

TEST_F(Receive, ConvertsAndSplitsEachLayoutIntoTheHostBuffers)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same pin serves all rows, so the format has to be set again for each one.
        pin.setStreamFormat(streamType(c.layout.useFloat, c.layout.channels));
        std::vector<float> left(blockFrames + 2, untouched), right(blockFrames + 2, untouched);
        // The pin gets the address of this array and advances its entries, which is why the
        // distance moved can be read from it afterwards.
        float* cursor[2] = {left.data(), right.data()};
        pin.channelCursor = cursor;
        pin.receivedBytes = 0;
        for (const std::vector<BYTE>& bytes : c.samples) {
            ComPtr<IMediaSample> sample = samples.make(bytes);
            ASSERT_TRUE(sample);
            EXPECT_EQ(pin.Receive(sample.get()), S_OK);
        }
        // The array ends with this pass of the loop, so the pin must not keep pointing at it.
        pin.channelCursor = nullptr;
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(right, c.right);
        EXPECT_EQ(cursor[0] - left.data(), c.leftAdvance);
        EXPECT_EQ(cursor[1] - right.data(), c.rightAdvance);
        EXPECT_EQ(pin.receivedBytes, c.receivedBytes);
    }
}

TEST_F(Receive, FullScaleSixteenBitValuesAreExact)
{
    pin.setStreamFormat(streamType(false, 2));
    float left = 0, right = 0;
    float* cursor[2] = {&left, &right};
    pin.channelCursor = cursor;
    ComPtr<IMediaSample> sample = samples.make(bytesOf(std::vector<short>{32767, -32768}));
    ASSERT_EQ(pin.Receive(sample.get()), S_OK);
    EXPECT_EQ(left, 1.0f);
    // Widening a float to double is exact, so this compares the stored value itself with the
    // literal.
    EXPECT_EQ(double(right), -1.000030517578125);
}

// Neither the stopped state nor a flush may hold back a sample; only missing write positions do.
// The count goes from 0 to 4 and 8 bytes with the two single samples, then to 16 with the pair.
TEST_F(Receive, CopiesWhileStoppedAndWhileFlushingAndDropsWithoutACursor)
{
    pin.setStreamFormat(streamType(false, 2));
    ASSERT_TRUE(target.IsStopped());
    std::vector<float> left(blockFrames, untouched), right(blockFrames, untouched);
    float* cursor[2] = {left.data(), right.data()};

    // Without positions for the current block nothing is written, and
    // nothing counted; the sample is still accepted.
    pin.channelCursor = nullptr;
    ComPtr<IMediaSample> early = samples.make(bytesOf(std::vector<short>{32767, 32767}));
    EXPECT_EQ(pin.Receive(early.get()), S_OK);
    EXPECT_EQ(pin.receivedBytes, 0);

    pin.channelCursor = cursor;
    ComPtr<IMediaSample> first = samples.make(bytesOf(std::vector<short>{32767, 0}));
    EXPECT_EQ(pin.Receive(first.get()), S_OK);
    EXPECT_EQ(pin.BeginFlush(), S_OK);
    ComPtr<IMediaSample> second = samples.make(bytesOf(std::vector<short>{0, 32767}));
    // Arrives between BeginFlush and EndFlush and must still land in frame 1, right behind the
    // first sample.
    EXPECT_EQ(pin.Receive(second.get()), S_OK);
    EXPECT_EQ(pin.EndFlush(), S_OK);
    EXPECT_EQ(left[0], 1.0f);
    EXPECT_EQ(left[1], 0.0f);
    EXPECT_EQ(right[1], 1.0f);
    EXPECT_EQ(pin.receivedBytes, 8);

    // ReceiveMultiple hands each sample to the same copy-out.
    IMediaSample* both[2] = {first.get(), second.get()};
    long processed = 0;
    EXPECT_EQ(pin.ReceiveMultiple(both, 2, &processed), S_OK);
    EXPECT_EQ(processed, 2);
    EXPECT_EQ(pin.receivedBytes, 16);
    // Two frames from single calls and two from the pair fill the block of 4 exactly.
    EXPECT_EQ(cursor[0] - left.data(), 4);
}

// A sample of another maker's that claims more data than its buffer holds.
class OverclaimingSample final : public IMediaSample {
public:
    // Keeps the pointer without copying, so the data must outlive the sample.
    OverclaimingSample(BYTE* data, long size, long claimed) : data(data), size(size), claimed(claimed) {}
    // Knows just the two interfaces, so a receiver asking for IMediaSample2 is refused and has to
    // use the plain methods below.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override
    {
        if (iid == IID_IUnknown || iid == IID_IMediaSample) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the test's stack; the fixed counts never reach 0 and nothing is deleted
    // on release.
    STDMETHODIMP_(ULONG) AddRef() noexcept override { return 2; }
    STDMETHODIMP_(ULONG) Release() noexcept override { return 1; }
    STDMETHODIMP GetPointer(BYTE** out) noexcept override { *out = data; return S_OK; }
    // The true capacity, to be set against the length claimed by GetActualDataLength.
    STDMETHODIMP_(long) GetSize() noexcept override { return size; }
    STDMETHODIMP GetTime(REFERENCE_TIME*, REFERENCE_TIME*) noexcept override { return VFW_E_SAMPLE_TIME_NOT_SET; }
    STDMETHODIMP SetTime(REFERENCE_TIME*, REFERENCE_TIME*) noexcept override { return E_NOTIMPL; }
    STDMETHODIMP IsSyncPoint() noexcept override { return S_FALSE; }
    STDMETHODIMP SetSyncPoint(BOOL) noexcept override { return E_NOTIMPL; }
    STDMETHODIMP IsPreroll() noexcept override { return S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL) noexcept override { return E_NOTIMPL; }
    STDMETHODIMP_(long) GetActualDataLength() noexcept override { return claimed; }
    STDMETHODIMP SetActualDataLength(long) noexcept override { return E_NOTIMPL; }
    // S_FALSE with a null type says that the format has not changed since the previous sample.
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** type) noexcept override { *type = nullptr; return S_FALSE; }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) noexcept override { return E_NOTIMPL; }
    STDMETHODIMP IsDiscontinuity() noexcept override { return S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL) noexcept override { return E_NOTIMPL; }
    STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) noexcept override { return VFW_E_MEDIA_TIME_NOT_SET; }
    STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) noexcept override { return E_NOTIMPL; }

private:
    BYTE* data;
    long size;
    long claimed;
};

// The claimed length has to be cut to the buffer before the block check. The 8-byte buffer holds 2
// stereo frames, so a claim of 1048576 bytes yields 2 frames and a count of 8; checked uncut, it
// would be dropped as too large for the block. A length of -4 counts as nothing.
TEST_F(Receive, NeverReadsPastTheSampleBuffer)
{
    pin.setStreamFormat(streamType(false, 2));
    short data[4] = {32767, 32767, 32767, 32767};
    struct Claim {
        const char* name;
        long claimed;
        int frames;
        int32_t counted;
    };
    const Claim claims[] = {{"more than the buffer", 1 << 20, 2, 8}, {"a negative length", -4, 0, 0}};
    for (const Claim& c : claims) {
        SCOPED_TRACE(c.name);
        std::vector<float> left(blockFrames, untouched), right(blockFrames, untouched);
        float* cursor[2] = {left.data(), right.data()};
        pin.channelCursor = cursor;
        pin.receivedBytes = 0;
        OverclaimingSample sample(reinterpret_cast<BYTE*>(data), sizeof data, c.claimed);
        EXPECT_EQ(pin.Receive(&sample), S_OK);
        EXPECT_EQ(cursor[0] - left.data(), c.frames);
        EXPECT_EQ(pin.receivedBytes, c.counted);
        // Frame 2 is the first one behind the real data, so it keeps the marker in both cases.
        EXPECT_EQ(left[2], untouched);
    }
    pin.channelCursor = nullptr;
}

}  // namespace
