// The module's front door, used as a host uses it: through the loaded DLL.
#include "tests/support/TestHost.h"

#include <gtest/gtest.h>
#include <cstring>
#include <memory>

namespace {

// Exercises the factories and enumerators that the DLL hands out, then the bare loading of the DLL
// and its resources. GoogleTest builds a new fixture for each TEST_F, so korvel outlives the
// locals of the test body, and the smart pointers there let go of their objects before it is
// destroyed. The last two tests use no fixture and call the Windows loader directly.
class FactoryTest : public ::testing::Test {
protected:
    LoadedModule korvel;
};

TEST_F(FactoryTest, EveryCallMakesADistinctFactoryAndEachLivesOnItsOwn)
{
    ASSERT_TRUE(korvel.loaded());
    ComponentFactory* first = korvel.newFactory();
    ComponentFactory* second = korvel.newFactory();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);

    // The first factory goes before the second is used, so state shared between them would show in
    // the calls below.
    first->release();
    std::unique_ptr<PluginEnumerator, EnumeratorDeleter> dmo(second->newDmoEnumerator());
    ASSERT_NE(dmo, nullptr);
    EXPECT_STREQ(dmo->kindName(), "DMO");
    second->release();
}

TEST_F(FactoryTest, EnumeratorsOutliveTheirFactory)
{
    ComponentFactory* factory = korvel.newFactory();
    ASSERT_NE(factory, nullptr);
    std::unique_ptr<PluginEnumerator, EnumeratorDeleter> filters(factory->newFilterEnumerator());
    std::unique_ptr<PluginEnumerator, EnumeratorDeleter> dmos(factory->newDmoEnumerator());
    // Released before either enumerator is checked or used, so the enumerate calls below run with
    // no factory of this test left.
    factory->release();
    ASSERT_NE(filters, nullptr);
    ASSERT_NE(dmos, nullptr);
    EXPECT_EQ(dmos->enumerate(44100, 256), 1);
    EXPECT_EQ(filters->enumerate(44100, 256), 1);
    EXPECT_STREQ(filters->kindName(), "DSP");
}

TEST_F(FactoryTest, NewEnumeratorsAreEmptyAndNamedByKind)
{
    // Declared first, so destroyed last: the enumerators below go before their factory.
    std::unique_ptr<ComponentFactory, FactoryDeleter> factory(korvel.newFactory());
    ASSERT_NE(factory, nullptr);
    std::unique_ptr<PluginEnumerator, EnumeratorDeleter> filters(factory->newFilterEnumerator());
    std::unique_ptr<PluginEnumerator, EnumeratorDeleter> dmos(factory->newDmoEnumerator());
    ASSERT_NE(filters, nullptr);
    ASSERT_NE(dmos, nullptr);
    EXPECT_STREQ(filters->kindName(), "DSP");
    EXPECT_STREQ(dmos->kindName(), "DMO");
    EXPECT_EQ(filters->count(), 0);
    EXPECT_EQ(dmos->count(), 0);
}

TEST_F(FactoryTest, TheDestructorSlotDestroysAnEnumeratorAsTheHostsDeleteDoes)
{
    std::unique_ptr<ComponentFactory, FactoryDeleter> factory(korvel.newFactory());
    PluginEnumerator* dmos = factory->newDmoEnumerator();
    ASSERT_NE(dmos, nullptr);
    // A raw pointer, because this call destroys the object and a smart pointer would do so again;
    // the returned address is only compared.
    EXPECT_EQ(dmos->scalarDeletingDestructor(1), static_cast<void*>(dmos));
}

TEST(ModuleLoad, LoadingAndUnloadingWithoutUseIsClean)
{
    for (int i = 0; i < 3; ++i) {
        HMODULE module = LoadLibraryA("Korvel.dll");
        ASSERT_NE(module, nullptr);
        EXPECT_NE(GetProcAddress(module, "GetQelFactory"), nullptr);
        EXPECT_TRUE(FreeLibrary(module));
    }
}

TEST(ModuleResources, StringHundredNamesTheModule)
{
    // Mapped as data, the DLL runs no entry point, and only its resources are read.
    HMODULE module = LoadLibraryExA("Korvel.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    char text[64] = {};
    // LoadStringA returns the number of characters copied, 6 for "Korvel", and 0 when the string
    // is missing.
    EXPECT_GT(LoadStringA(module, 100, text, sizeof text), 0);
    EXPECT_STREQ(text, "Korvel");
    EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16) /* RT_VERSION */), nullptr);
    FreeLibrary(module);
}

}  // namespace
