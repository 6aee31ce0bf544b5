// The state record: byte layouts, loading order, and refusal of truncated
// or inconsistent records, on the test effects made directly.
#include "tests/editor/EditorTestSupport.h"

#include "hosting/HostedPlugin.h"
#include "hosting/StateRecord.h"
#include "support/MemoryArchive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> le32s(std::initializer_list<int32_t> values)
{
    std::vector<uint8_t> out;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return out;
}

int32_t le32At(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(bytes[at + size_t(i)]) << (8 * i);
    return int32_t(v);
}

// A test effect with what the record touches.
struct Effect {
    explicit Effect(const CLSID& clsid) : object(makeEffect(clsid))
    {
        probe = probeOf(object.get());
        persist = object.query<IPersistStream>();
        programs = object.query<ProgramInterface>();
        params = object.query<IMediaParams>();
        paramInfo = object.query<IMediaParamInfo>();
    }
    EffectStateAccess access() const
    {
        EffectStateAccess a;
        a.persist = persist.get();
        a.programs = programs.get();
        a.params = params.get();
        a.paramInfo = paramInfo.get();
        return a;
    }
    bool load(MemoryArchive& archive, int32_t& programIndex) { return loadStateRecord(archive, access(), programIndex); }
    std::vector<uint8_t> store(int32_t program)
    {
        MemoryArchive archive;
        EXPECT_TRUE(storeStateRecord(archive, persist.get(), program));
        return archive.bytes();
    }
    EffectCounters counters()
    {
        EffectCounters c{};
        probe->getCounters(&c);
        return c;
    }
    std::string events()
    {
        char text[256] = {};
        probe->getEventLog(text, sizeof text);
        return text;
    }
    std::vector<float> values()
    {
        std::vector<float> v(paramEffectCount);
        for (DWORD i = 0; probe && i < paramEffectCount; ++i) probe->getValue(i, &v[i]);
        return v;
    }
    ComPtr<IUnknown> object;
    ComPtr<IParamEffectProbe> probe;
    ComPtr<IPersistStream> persist;
    ComPtr<ProgramInterface> programs;
    ComPtr<IMediaParams> params;
    ComPtr<IMediaParamInfo> paramInfo;
};

class StateRecordTest : public ::testing::Test {
protected:
    ComApartment com;
};

TEST_F(StateRecordTest, WithoutPersistenceTheRecordIsEightBytes)
{
    Effect bare(CLSID_BareEffect);
    ASSERT_TRUE(bare.object);
    ASSERT_FALSE(bare.persist);
    std::vector<uint8_t> record = bare.store(2);
    EXPECT_EQ(record, le32s({4, 1}));

    // It loads into an effect without persistence as 8 bytes.
    Effect other(CLSID_BareEffect);
    std::vector<uint8_t> withTail = record;
    withTail.push_back(0xEE);
    MemoryArchive archive(withTail);
    int32_t programIndex = 2;
    EXPECT_TRUE(other.load(archive, programIndex));
    EXPECT_EQ(archive.position(), 8u);
    EXPECT_EQ(programIndex, 2);

    // An effect with state never writes it: for one, it is another effect's
    // record, refused after its 8 bytes, and nothing reaches the effect.
    Effect full(CLSID_ParamEffect);
    MemoryArchive again(withTail);
    EXPECT_FALSE(full.load(again, programIndex));
    EXPECT_EQ(again.position(), 8u);
    EXPECT_EQ(programIndex, 2);
    EXPECT_EQ(full.events(), "");
}

TEST_F(StateRecordTest, AnEffectThatSavesNothingGivesSixteenBytes)
{
    Effect empty(CLSID_EmptyPagesEffect);
    ASSERT_TRUE(empty.persist);
    EXPECT_EQ(empty.store(1), le32s({12, 1, 1, 0}));
    EXPECT_EQ(empty.store(0), le32s({12, 1, 0, 0}));
    MemoryArchive archive(le32s({12, 1, 2, 0}));
    int32_t programIndex = 0;
    EXPECT_TRUE(empty.load(archive, programIndex));
    EXPECT_EQ(programIndex, 2);
    EXPECT_EQ(empty.events(), "P2L") << "an empty state loads as an empty stream";
}

TEST_F(StateRecordTest, ARecordOfSizeZeroIsFourBytes)
{
    Effect full(CLSID_ParamEffect);
    MemoryArchive archive(le32s({0, 1, 2, 3}));
    int32_t programIndex = 1;
    EXPECT_TRUE(full.load(archive, programIndex));
    EXPECT_EQ(archive.position(), 4u);
    EXPECT_EQ(programIndex, 1);
    EXPECT_EQ(full.counters().loads, 0);
}

TEST_F(StateRecordTest, LoadingSelectsTheProgramBeforeTheState)
{
    Effect saved(CLSID_ParamEffect);
    saved.probe->changeFromUi(paramCutoff, 4321.0f, FALSE);
    saved.probe->changeFromUi(paramDepth, 2.5f, FALSE);
    std::vector<uint8_t> record = saved.store(2);
    ASSERT_EQ(record.size(), 16u + 40u);
    EXPECT_EQ(le32At(record, 0), int32_t(record.size() - 4));
    EXPECT_EQ(le32At(record, 4), 1);
    EXPECT_EQ(le32At(record, 8), 2);
    EXPECT_EQ(le32At(record, 12), 40);

    Effect loaded(CLSID_ParamEffect);
    MemoryArchive archive(record);
    int32_t programIndex = 0;
    ASSERT_TRUE(loaded.load(archive, programIndex));
    EXPECT_EQ(programIndex, 2);
    EXPECT_EQ(loaded.events(), "P2L");
    EXPECT_EQ(loaded.values(), saved.values()) << "the state wins over the program's preset";
    EXPECT_EQ(loaded.store(2), record) << "a loaded record stores byte for byte the same";
}

TEST_F(StateRecordTest, LargeAndSeekingStates)
{
    Effect large(CLSID_LargeStateEffect);
    std::vector<uint8_t> record = large.store(0);
    ASSERT_GT(record.size(), 16u + 30000u);
    EXPECT_EQ(le32At(record, 12), int32_t(record.size() - 16));
    Effect again(CLSID_LargeStateEffect);
    MemoryArchive archive(record);
    int32_t programIndex = 0;
    ASSERT_TRUE(again.load(archive, programIndex));
    EXPECT_EQ(again.counters().loadsAccepted, 1);
    EXPECT_EQ(again.store(0), record);

    // Seek is refused: the record holds what was written before it.
    Effect seeking(CLSID_SeekingStateEffect);
    std::vector<uint8_t> partial = seeking.store(1);
    ASSERT_EQ(partial.size(), 16u + 8u);
    EXPECT_EQ(le32At(partial, 12), 8);
}

TEST_F(StateRecordTest, AnArchiveThatRefusesWritesFailsTheStore)
{
    Effect full(CLSID_ParamEffect);
    MemoryArchive archive;
    archive.setWriteLimit(20);
    EXPECT_FALSE(storeStateRecord(archive, full.persist.get(), 0));
}

// Records that must be refused, with the effect and the program untouched.
TEST_F(StateRecordTest, InconsistentRecordsAreRefused)
{
    Effect source(CLSID_ParamEffect);
    std::vector<uint8_t> valid = source.store(1);
    std::vector<uint8_t> state(valid.begin() + 16, valid.end());
    auto with = [&](std::initializer_list<int32_t> head, size_t stateBytes) {
        std::vector<uint8_t> r = le32s(head);
        r.insert(r.end(), state.begin(), state.begin() + std::min(stateBytes, state.size()));
        return r;
    };
    int32_t n = int32_t(state.size());
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
    } cases[] = {
        {"empty archive", {}},
        {"size cut short", {1, 0}},
        {"negative record size", with({-4, 1, 1, n}, state.size())},
        {"record size below 4", with({3, 1, 1, n}, state.size())},
        {"no version", le32s({4})},
        {"record size between 4 and 12", with({8, 1, 1, n}, state.size())},
        {"no state length", le32s({12 + n, 1, 1})},
        {"negative state length", with({8, 1, 1, -4}, state.size())},
        {"state length larger than the record", with({12 + n, 1, 1, n + 1}, state.size())},
        {"state length smaller than the record", with({12 + n, 1, 1, n - 1}, state.size())},
        {"huge state length", with({12 + 0x7FFFFFF0, 1, 1, 0x7FFFFFF0}, state.size())},
        {"state length overflowing the record size", with({-2147483647 - 1, 1, 1, 0x7FFFFFF4}, state.size())},
        {"state cut short", with({12 + n, 1, 1, n}, state.size() - 1)},
        {"no state at all", le32s({12 + n, 1, 1, n})},
    };
    Effect target(CLSID_ParamEffect);
    std::vector<float> before = target.values();
    AllocationWatch watch(GetModuleHandleW(nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryArchive archive(c.record);
        int32_t programIndex = 2;
        watch.arm();
        EXPECT_FALSE(target.load(archive, programIndex));
        size_t largest = watch.disarm();
        EXPECT_EQ(programIndex, 2);
        if (watch.installed()) {
            EXPECT_LE(largest, c.record.size());
        }
    }
    EXPECT_EQ(target.events(), "") << "no program and no state reached the effect";
    EXPECT_EQ(target.values(), before);
}

// Records that are whole but not the effect's own: another effect's, a
// state the effect's Load refuses, state for an effect that keeps none. Each
// is read to its end and refused, and the effect is left exactly as it was:
// its program, its parameters and its own state.
TEST_F(StateRecordTest, ARecordTheEffectRefusesChangesNothing)
{
    Effect full(CLSID_ParamEffect);
    std::vector<uint8_t> fullRecord = full.store(1);
    std::vector<uint8_t> corrupt = fullRecord;
    corrupt[16] ^= 0x01;  // the state's own header
    std::vector<uint8_t> outOfRange = fullRecord;
    outOfRange.back() = 0x7F;  // the last value far outside its range

    const struct Case {
        const char* name;
        CLSID target;
        std::vector<uint8_t> record;
    } cases[] = {
        {"another effect's record", CLSID_ParamEffect, Effect(CLSID_LargeStateEffect).store(2)},
        {"a record that needs Seek to read", CLSID_ParamEffect, Effect(CLSID_SeekingStateEffect).store(2)},
        {"a corrupt state", CLSID_ParamEffect, corrupt},
        {"a value out of range", CLSID_ParamEffect, outOfRange},
        {"state for an effect that saves nothing", CLSID_EmptyPagesEffect, fullRecord},
        {"state for an effect without persistence", CLSID_BareEffect, fullRecord},
        {"no state for an effect with it", CLSID_ParamEffect, le32s({4, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Effect target(c.target);
        // Not the effect's defaults: a program chosen, then a value changed.
        int32_t programIndex = 0;
        if (target.programs) {
            target.programs->setProgram(2);
            programIndex = 2;
        }
        if (target.probe) target.probe->changeFromUi(paramCutoff, 4321.0f, FALSE);
        std::vector<float> values = target.values();
        std::vector<uint8_t> state = target.persist ? target.store(programIndex) : std::vector<uint8_t>();

        std::vector<uint8_t> withTail = c.record;
        withTail.push_back(0xEE);
        MemoryArchive archive(withTail);
        EXPECT_FALSE(target.load(archive, programIndex));
        EXPECT_EQ(archive.position(), c.record.size()) << "the records after it stay in step";
        EXPECT_EQ(programIndex, target.programs ? 2 : 0);
        EXPECT_EQ(target.values(), values);
        if (target.persist) {
            EXPECT_EQ(target.store(programIndex), state);
        }
    }
}

// A host keeps every plug-in's record in one document: records of effects
// with and without state, written one after another, read back in the same
// order into the same kinds of effect, each get their own.
TEST_F(StateRecordTest, RecordsOfSeveralEffectsInOneArchiveStayInStep)
{
    const CLSID kinds[] = {CLSID_BareEffect, CLSID_ParamEffect, CLSID_BareEffect, CLSID_LargeStateEffect,
                           CLSID_EmptyPagesEffect, CLSID_ParamEffect};
    const size_t n = sizeof kinds / sizeof kinds[0];
    std::vector<std::vector<uint8_t>> records;
    MemoryArchive archive;
    for (size_t i = 0; i < n; ++i) {
        Effect saved(kinds[i]);
        if (saved.persist) saved.probe->changeFromUi(paramCutoff, 100.0f * float(i + 1), FALSE);
        records.push_back(saved.store(int32_t(i % 3)));
        ASSERT_TRUE(storeStateRecord(archive, saved.persist.get(), int32_t(i % 3)));
    }
    archive.rewindForLoading();
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        Effect loaded(kinds[i]);
        int32_t programIndex = -1;
        ASSERT_TRUE(loaded.load(archive, programIndex));
        EXPECT_EQ(programIndex, loaded.persist ? int32_t(i % 3) : -1);
        EXPECT_EQ(loaded.store(int32_t(i % 3)), records[i]) << "its own record, byte for byte";
    }
    EXPECT_EQ(archive.position(), archive.bytes().size());
}

// Random and mutated records: never a crash, never an allocation larger
// than the record, and the effect untouched whenever a record is refused.
TEST_F(StateRecordTest, FuzzedRecords)
{
    Effect source(CLSID_ParamEffect);
    source.probe->changeFromUi(paramCutoff, 777.0f, FALSE);
    const std::vector<uint8_t> valid = source.store(1);
    Effect target(CLSID_ParamEffect);
    AllocationWatch watch(GetModuleHandleW(nullptr));
    ASSERT_TRUE(watch.installed()) << "the allocation watch found no imports to follow";

    std::mt19937 random(20261222);
    int refused = 0, accepted = 0;
    for (int round = 0; round < 10000; ++round) {
        std::vector<uint8_t> record;
        switch (round % 4) {
        case 0: {  // noise
            record.resize(random() % 96);
            for (auto& b : record) b = uint8_t(random());
            break;
        }
        case 1: {  // the valid record with some bytes changed
            record = valid;
            int flips = 1 + int(random() % 4);
            for (int i = 0; i < flips; ++i) record[random() % record.size()] ^= uint8_t(1u << (random() % 8));
            break;
        }
        case 2: {  // cut short
            record.assign(valid.begin(), valid.begin() + long(random() % valid.size()));
            break;
        }
        default: {  // a header field replaced by an extreme value
            record = valid;
            const int32_t extremes[] = {0, 4, 11, 12, -1, INT32_MIN, INT32_MAX, 0x40000000, 56, 52, 39, 41};
            int32_t v = extremes[random() % (sizeof extremes / sizeof extremes[0])];
            size_t field = 4 * (random() % 4);
            for (int i = 0; i < 4; ++i) record[field + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
            break;
        }
        }
        EffectCounters before = target.counters();
        std::vector<float> values = target.values();
        int32_t programIndex = 0;
        MemoryArchive archive(record);
        watch.arm();
        bool ok = target.load(archive, programIndex);
        size_t largest = watch.disarm();
        ASSERT_LE(largest, std::max<size_t>(record.size(), 1)) << "round " << round;
        if (ok) {
            ++accepted;
            continue;
        }
        ++refused;
        EffectCounters after = target.counters();
        ASSERT_EQ(programIndex, 0) << "round " << round;
        // A record refused before the effect saw it touched nothing; one
        // the effect's Load refused was put back as it was.
        if (after.loads == before.loads) {
            ASSERT_EQ(after.setPrograms, before.setPrograms) << "round " << round;
        }
        ASSERT_EQ(target.values(), values) << "round " << round;
    }
    EXPECT_GT(refused, 1000);
    EXPECT_GT(accepted, 100);

    // After all that, the valid record still loads and stores unchanged; the
    // watch saw its state block, so it does follow the module's allocations.
    MemoryArchive archive(valid);
    int32_t programIndex = 0;
    watch.arm();
    ASSERT_TRUE(target.load(archive, programIndex));
    EXPECT_GE(watch.disarm(), valid.size() - 16);
    EXPECT_EQ(programIndex, 1);
    EXPECT_EQ(target.store(1), valid);
}

}  // namespace
