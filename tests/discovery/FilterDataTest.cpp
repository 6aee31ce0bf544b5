// The packed pin registration of the filter category: read as the
// platform's own filter mapper writes it and as the platform's own parser
// reads it back, and refused, never overrun, when it does not hold together.
#include "discovery/FilterData.h"

#include "fixtures/FilterCategory.h"
#include "support/ComPtr.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <strmif.h>
#include <uuids.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

// The filter mapper's unpacker: deprecated, but the platform's own reading
// of the block, so the reference these tests hold ours against. Declared
// outside the unnamed namespace: there the compiler, seeing no class derived
// from it, would take every call through it for a call of the pure function.
struct IAMFilterData : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ParseFilterData(BYTE* data, ULONG size, BYTE** registration) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFilterData(REGFILTER2* registration, BYTE** data, ULONG* size) = 0;
};
__CRT_UUID_DECL(IAMFilterData, 0x97f7c4d4, 0x547b, 0x4a5f, 0x83, 0x32, 0x53, 0x64, 0x30, 0xad, 0x2e, 0x4d)

namespace {

// A category of these tests' own, so that nothing else sees what they
// register.
const GUID testCategory = {0x6d1f3a52, 0x0c47, 0x4b9e, {0x8a, 0x21, 0x5e, 0x73, 0xd9, 0x04, 0xb6, 0x1c}};
const CLSID testFilter = {0x6d1f3a53, 0x0c47, 0x4b9e, {0x8a, 0x21, 0x5e, 0x73, 0xd9, 0x04, 0xb6, 0x1c}};
const GUID someMedium = {0x4747b320, 0x62ce, 0x11cf, {0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00}};
const GUID someCategory = {0xfb6c4281, 0x0353, 0x11d1, {0x90, 0x5f, 0x00, 0x00, 0xc0, 0xcc, 0x16, 0xba}};

std::wstring textOf(const GUID& id)
{
    wchar_t out[40];
    StringFromGUID2(id, out, 40);
    return out;
}

// What IFilterMapper2::RegisterFilter writes for registration, read back
// from the registry.
std::vector<BYTE> writtenByTheMapper(const REGFILTER2& registration)
{
    ComPtr<IFilterMapper2> mapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                mapper.putVoid())))
        return {};
    if (FAILED(mapper->RegisterFilter(testFilter, L"Korvel FilterData Test", nullptr, &testCategory, nullptr,
                                      &registration)))
        return {};
    const std::wstring category = L"CLSID\\" + textOf(testCategory);
    const std::wstring key = category + L"\\Instance\\" + textOf(testFilter);
    std::vector<BYTE> data(65536);
    DWORD size = DWORD(data.size());
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"FilterData", RRF_RT_REG_BINARY, nullptr, data.data(), &size) !=
        ERROR_SUCCESS)
        size = 0;
    data.resize(size);
    mapper->UnregisterFilter(&testCategory, nullptr, testFilter);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, category.c_str());
    return data;
}

// Registrations in the shapes installed filters give: both versions of the
// structure, pins without types, several types, mediums, pin categories.
struct Shape {
    const char* name;
    REGFILTER2 registration;
};

const REGPINTYPES audioTypes[] = {
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_IEEE_FLOAT},
    {&MEDIATYPE_Audio, &GUID_NULL},
};
const REGPINTYPES videoType = {&MEDIATYPE_Video, &GUID_NULL};
const REGPINMEDIUM mediums[] = {{someMedium, 5, 6}, {someMedium, 7, 0}};

const REGFILTERPINS version1Pins[] = {
    {const_cast<LPWSTR>(L"In"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 2, audioTypes},
    {const_cast<LPWSTR>(L"Out"), FALSE, TRUE, TRUE, TRUE, &CLSID_NULL, nullptr, 1, audioTypes + 1},
};
const REGFILTERPINS2 mediumPins[] = {
    {REG_PINFLAG_B_ZERO | REG_PINFLAG_B_MANY, 3, 3, audioTypes, 2, mediums, &someCategory},
    {REG_PINFLAG_B_OUTPUT, 1, 1, &videoType, 1, mediums + 1, nullptr},
    {REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_RENDERER, 0, 0, nullptr, 0, nullptr, nullptr},
};
const REGFILTERPINS2 typelessPins[] = {
    {0, 1, 0, nullptr, 0, nullptr, nullptr},
};

REGFILTER2 version1(DWORD merit, ULONG count, const REGFILTERPINS* pins)
{
    REGFILTER2 r = {};
    r.dwVersion = 1;
    r.dwMerit = merit;
    r.cPins = count;
    r.rgPins = pins;
    return r;
}

const Shape shapes[] = {
    {"version 1, audio in and out", version1(MERIT_NORMAL, 2, version1Pins)},
    {"mediums, a pin category, a typeless pin", filtercategory::registration(MERIT_DO_NOT_USE, 3, mediumPins)},
    {"one pin without types", filtercategory::registration(MERIT_UNLIKELY, 1, typelessPins)},
    {"no pins", filtercategory::registration(MERIT_PREFERRED, 0, nullptr)},
};

class FilterDataTest : public ::testing::Test {
protected:
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }
};

// The platform's reading of a block, in task memory.
struct PlatformReading {
    BYTE* memory = nullptr;
    ~PlatformReading() { CoTaskMemFree(memory); }
    // Wine: what ParseFilterData hands back holds a pointer to the
    // REGFILTER2, not the structure itself as the documentation's cast
    // would have it.
    const REGFILTER2* registration() const { return *reinterpret_cast<const REGFILTER2* const*>(memory); }
};

TEST_F(FilterDataTest, ReadsWhatThePlatformsMapperWritesAsThePlatformReadsIt)
{
    ComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               mapper.putVoid()),
              S_OK);
    ComPtr<IAMFilterData> platform = mapper.query<IAMFilterData>();
    ASSERT_TRUE(platform);

    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::vector<BYTE> block = writtenByTheMapper(shape.registration);
        ASSERT_FALSE(block.empty());

        FilterRegistration ours;
        ASSERT_TRUE(parseFilterData(block.data(), block.size(), ours));
        PlatformReading theirs;
        ASSERT_EQ(platform->ParseFilterData(block.data(), ULONG(block.size()), &theirs.memory), S_OK);
        const REGFILTER2& reference = *theirs.registration();
        // The mapper writes one layout, whatever version it was given.
        ASSERT_EQ(reference.dwVersion, 2u);
        EXPECT_EQ(ours.merit, reference.dwMerit);
        EXPECT_EQ(ours.merit, shape.registration.dwMerit);
        ASSERT_EQ(ours.pins.size(), reference.cPins2);
        ASSERT_EQ(ours.pins.size(), shape.registration.cPins2);
        for (size_t p = 0; p < ours.pins.size(); ++p) {
            SCOPED_TRACE("pin " + std::to_string(p));
            const REGFILTERPINS2& pin = reference.rgPins2[p];
            EXPECT_EQ(ours.pins[p].flags, pin.dwFlags);
            EXPECT_EQ(ours.pins[p].instances, pin.cInstances);
            ASSERT_EQ(ours.pins[p].mediaTypes.size(), pin.nMediaTypes);
            for (size_t t = 0; t < pin.nMediaTypes; ++t) {
                EXPECT_TRUE(IsEqualGUID(ours.pins[p].mediaTypes[t].majorType, *pin.lpMediaType[t].clsMajorType));
                EXPECT_TRUE(IsEqualGUID(ours.pins[p].mediaTypes[t].subtype, *pin.lpMediaType[t].clsMinorType));
            }
        }
    }
}

TEST_F(FilterDataTest, TheAudioRuleLooksAtTheMajorTypeOfEachDirection)
{
    struct Case {
        const char* shape;
        bool audioIn, audioOut;
    };
    const Case cases[] = {
        {"version 1, audio in and out", true, true},
        // Audio only on the input: the outputs give video or nothing.
        {"mediums, a pin category, a typeless pin", true, false},
        {"one pin without types", false, false},
        {"no pins", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        const Shape* shape = nullptr;
        for (const Shape& s : shapes)
            if (std::string(s.name) == c.shape) shape = &s;
        ASSERT_NE(shape, nullptr);
        std::vector<BYTE> block = writtenByTheMapper(shape->registration);
        FilterRegistration registration;
        ASSERT_TRUE(parseFilterData(block.data(), block.size(), registration));
        EXPECT_EQ(hasAudioPin(registration, false), c.audioIn);
        EXPECT_EQ(hasAudioPin(registration, true), c.audioOut);
    }
}

// Little-endian words of a block, for damaging it in place.
void setWord(std::vector<BYTE>& block, size_t at, DWORD value)
{
    if (at + 4 <= block.size()) std::memcpy(block.data() + at, &value, 4);
}

TEST_F(FilterDataTest, ABlockThatDoesNotHoldTogetherIsNotRead)
{
    const std::vector<BYTE> good = writtenByTheMapper(shapes[1].registration);
    ASSERT_GT(good.size(), 100u);
    FilterRegistration check;
    ASSERT_TRUE(parseFilterData(good.data(), good.size(), check));
    const DWORD size = DWORD(good.size());

    // Offsets into the first pin's record (it follows the 16-byte header)
    // and its first type record (after the pin record: 24 bytes, and 4 more
    // for the offset of this pin's category).
    const size_t pin = 16, type = pin + 28;
    struct Case {
        const char* name;
        size_t at;
        DWORD value;
    };
    const Case cases[] = {
        {"version 1", 0, 1},
        {"version 3", 0, 3},
        {"a pin count the block cannot hold", 8, 4},
        {"an absurd pin count", 8, 0xFFFFFFFFu},
        {"no pin mark", pin, 0x33797430u /* "0ty3" */},
        {"an absurd type count", pin + 12, 0x40000000u},
        {"a type count just past the block", pin + 12, DWORD((size - type) / 16 + 1)},
        {"an absurd medium count", pin + 16, 0xFFFFFFFFu},
        {"a pin category past the end", pin + 24, size},
        {"a pin category reaching past the end", pin + 24, size - 15},
        {"a pin category's offset without the word that announces it", pin + 20, 0},
        {"no type mark", type, 0x33697030u /* "0pi3" */},
        {"a major type past the end", type + 8, size},
        {"a major type reaching past the end", type + 8, size - 15},
        {"a major type at the largest offset", type + 8, 0xFFFFFFF0u},
        {"a subtype reaching past the end", type + 12, size - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> block = good;
        setWord(block, c.at, c.value);
        FilterRegistration out;
        out.pins.resize(3);
        EXPECT_FALSE(parseFilterData(block.data(), block.size(), out));
        EXPECT_TRUE(out.pins.empty());
    }
    // A mark's first byte only counts the records: "1pi3" on the first pin
    // still reads.
    std::vector<BYTE> renumbered = good;
    setWord(renumbered, pin, 0x33697031u);
    EXPECT_TRUE(parseFilterData(renumbered.data(), renumbered.size(), check));

    // Every byte matters: the last of the block belongs to a record or to a
    // GUID a record points at, so no shortened block reads.
    for (size_t length = 0; length < good.size(); ++length) {
        FilterRegistration out;
        EXPECT_FALSE(parseFilterData(good.data(), length, out)) << "cut to " << length << " bytes";
    }
    FilterRegistration none;
    EXPECT_FALSE(parseFilterData(nullptr, 100, none));
    // Room after the last record does not matter.
    std::vector<BYTE> longer = good;
    longer.resize(good.size() + 40, 0xAB);
    EXPECT_TRUE(parseFilterData(longer.data(), longer.size(), none));
}

// Thousands of damaged blocks: reading never crashes, never reads outside
// the block (each mutant lies in a buffer of exactly its size), and never
// keeps more pins or types than the block has room for.
TEST_F(FilterDataTest, MutatedBlocksAreReadOrRefusedWithinTheirBounds)
{
    std::vector<std::vector<BYTE>> seeds;
    for (const Shape& shape : shapes) seeds.push_back(writtenByTheMapper(shape.registration));
    for (const auto& seed : seeds) ASSERT_FALSE(seed.empty());

    std::mt19937 random(13);
    auto below = [&](size_t n) { return n ? size_t(random() % n) : 0; };
    const DWORD edges[] = {0, 1, 2, 3, 15, 16, 17, 24, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF0u, 0xFFFFFFFFu};
    int read = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<BYTE> block = seeds[below(seeds.size())];
        const int changes = 1 + int(below(4));
        for (int n = 0; n < changes; ++n) {
            switch (below(5)) {
            case 0:  // one byte
                if (!block.empty()) block[below(block.size())] = BYTE(random());
                break;
            case 1:  // an aligned word set to an edge value, or to near the block's size
                if (block.size() >= 4) {
                    DWORD value = below(3) == 0 ? DWORD(block.size() - below(20)) : edges[below(std::size(edges))];
                    setWord(block, below(block.size() / 4) * 4, value);
                }
                break;
            case 2:  // cut short
                block.resize(below(block.size() + 1));
                break;
            case 3:  // grown with noise
                for (size_t i = below(64); i > 0; --i) block.push_back(BYTE(random()));
                break;
            default:  // a word of the header
                setWord(block, below(4) * 4, below(2) ? DWORD(random()) : edges[below(std::size(edges))]);
                break;
            }
        }
        // A buffer of exactly the block's size, so that a read past its end
        // leaves the allocation.
        std::unique_ptr<BYTE[]> exact(new BYTE[block.size() ? block.size() : 1]);
        if (!block.empty()) std::memcpy(exact.get(), block.data(), block.size());
        FilterRegistration out;
        if (!parseFilterData(exact.get(), block.size(), out)) {
            ++refused;
            ASSERT_TRUE(out.pins.empty()) << "round " << round;
            continue;
        }
        ++read;
        size_t types = 0;
        for (const RegisteredPin& pin : out.pins) types += pin.mediaTypes.size();
        ASSERT_LE(16 + out.pins.size() * 24 + types * 16, block.size()) << "round " << round;
        hasAudioPin(out, false);
        hasAudioPin(out, true);
    }
    // Both outcomes were seen, so the mutations reached the checks.
    EXPECT_GT(read, 100);
    EXPECT_GT(refused, 1000);
}

}  // namespace
