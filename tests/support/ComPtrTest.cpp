// ComPtr against a counting fake: who takes and gives back references.
#include "tests/support/CountingUnknown.h"
#include "support/ComPtr.h"

#include <gtest/gtest.h>
#include <utility>

// An interface the fake does not have; its identifier comes with its type.
struct Missing : public IUnknown {};
// Lets __uuidof find an identifier for Missing. It stands outside the unnamed namespace because
// the macro specialises a template at global scope.
__CRT_UUID_DECL(Missing, 0x7f1e0c5a, 0x2d4b, 0x4c1e, 0x9a, 0x11, 0x3e, 0x52, 0x6b, 0x0d, 0x7c, 0x90)

namespace {

TEST(ComPtr, AdoptKeepsTheCountRetainTakesOneAndDestructionGivesBack)
{
    // The fake starts at 1, so a count back at 1 means that the holders have returned what they
    // took.
    CountingUnknown fake;
    {
        fake.AddRef();  // a reference handed over, as an out parameter does
        ComPtr<IUnknown> adopted = ComPtr<IUnknown>::adopt(&fake);
        EXPECT_EQ(fake.refs, 2);
        ComPtr<IUnknown> retained = ComPtr<IUnknown>::retain(&fake);
        EXPECT_EQ(fake.refs, 3);
        EXPECT_EQ(retained.get(), &fake);
    }
    EXPECT_EQ(fake.refs, 1);
}

TEST(ComPtr, CopiesCountMovesDoNot)
{
    CountingUnknown fake;
    ComPtr<IUnknown> first = ComPtr<IUnknown>::retain(&fake);
    ComPtr<IUnknown> copy(first);
    EXPECT_EQ(fake.refs, 3);
    ComPtr<IUnknown> moved(std::move(copy));
    EXPECT_EQ(fake.refs, 3);
    // The move emptied copy, so its destructor has nothing left to release.
    EXPECT_FALSE(copy);
    ComPtr<IUnknown> assigned;
    assigned = first;
    EXPECT_EQ(fake.refs, 4);
    assigned = std::move(moved);  // gives back what assigned held
    EXPECT_EQ(fake.refs, 3);
    assigned = assigned;          // self-assignment keeps the count
    EXPECT_EQ(fake.refs, 3);
    // Only assigned and first still hold references here, as moved was emptied above: 3 goes down
    // to 1.
    assigned = nullptr;
    first.reset();
    EXPECT_EQ(fake.refs, 1);
}

TEST(ComPtr, PutReleasesWhatIsHeldDetachGivesItUp)
{
    CountingUnknown fake, other;
    ComPtr<IUnknown> held = ComPtr<IUnknown>::retain(&fake);
    // put() has to release and clear before it hands out the slot: a callee simply overwrites it,
    // and a reference still held there would be lost.
    IUnknown** slot = held.put();
    EXPECT_EQ(fake.refs, 1);
    EXPECT_EQ(*slot, nullptr);
    ASSERT_EQ(other.QueryInterface(IID_IUnknown, held.putVoid()), S_OK);
    EXPECT_EQ(other.refs, 2);
    // detach() leaves the count at 2 and passes the duty to release on to raw.
    IUnknown* raw = held.detach();
    EXPECT_FALSE(held);
    EXPECT_EQ(other.refs, 2);
    raw->Release();
    EXPECT_EQ(other.refs, 1);
}

TEST(ComPtr, CopyToHandsTheCallerAReferenceOfItsOwnOrNull)
{
    CountingUnknown fake;
    ComPtr<IUnknown> held = ComPtr<IUnknown>::retain(&fake);
    IUnknown* out = nullptr;
    held.copyTo(&out);
    EXPECT_EQ(out, &fake);
    EXPECT_EQ(fake.refs, 3);
    out->Release();
    held.reset();
    out = &fake;  // whatever the caller's variable held before
    // out holds a bare address with no reference behind it, so copyTo must overwrite it without
    // releasing: the count stays 1.
    held.copyTo(&out);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(fake.refs, 1);
}

TEST(ComPtr, QueryAnswersEmptyWhenTheInterfaceIsMissing)
{
    CountingUnknown fake;
    ComPtr<IUnknown> held = ComPtr<IUnknown>::retain(&fake);
    ComPtr<IUnknown> found = held.query<IUnknown>();
    EXPECT_EQ(found.get(), &fake);
    EXPECT_EQ(fake.refs, 3);
    ComPtr<Missing> missing = held.query<Missing>();
    EXPECT_FALSE(missing);
    // The refused query adds no reference, though the fake still counts it as its second query.
    EXPECT_EQ(fake.refs, 3);
    EXPECT_EQ(fake.queries, 2);
    ComPtr<IUnknown> empty;
    // With no object to ask, an empty pointer must answer empty instead of calling through null.
    EXPECT_FALSE(empty.query<IUnknown>());
}

}  // namespace
