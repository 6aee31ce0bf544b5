// The identifiers that our own interface declarations carry, which
// ComPtr::query asks for: a slip in one would make every query for it
// answer empty, as if no effect had the interface.
#include "support/MediaParamsUi.h"
#include "support/ProgramInterface.h"

#include <gtest/gtest.h>
#include <objbase.h>

namespace {

TEST(InterfaceIds, OurDeclarationsCarryThePublishedIdentifiers)
{
    const struct {
        const char* name;
        const IID& carried;
        const wchar_t* published;
    } cases[] = {
        {"ProgramInterface", __uuidof(ProgramInterface), L"{36A22460-0CC9-11D0-8574-00A0C9053912}"},
        {"IMediaParamsUICallback", __uuidof(IMediaParamsUICallback), L"{B8E0480A-E08D-4A5D-9228-248017032368}"},
        {"IMediaParamsSetUICallback", __uuidof(IMediaParamsSetUICallback), L"{F5011136-C416-48B9-8C35-E7C5F9AA6FDF}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IID published = {};
        ASSERT_EQ(IIDFromString(c.published, &published), S_OK);
        EXPECT_TRUE(IsEqualIID(c.carried, published));
    }
    EXPECT_TRUE(IsEqualIID(__uuidof(IMediaParamsUICallback), IID_IMediaParamsUICallback));
    EXPECT_TRUE(IsEqualIID(__uuidof(IMediaParamsSetUICallback), IID_IMediaParamsSetUICallback));
}

}  // namespace
