// Registrations belong to one width. On 64-bit Windows a 64-bit process
// reads the 64-bit registry view and a 32-bit process its own view (below
// Wow6432Node); an effect installed only by the other width's registration
// could not be loaded into this process, and neither enumerator lists it.
// Each case writes one DMO and one filter registration, key for key as the
// platform's registration writes them, into one view of the machine's class
// keys: written into this width's own view they are listed, which shows the
// keys are the ones discovery reads.
#include "support/UniqueHandle.h"
#include "tests/support/TestHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// This width's own registry view and the other width's.
#ifdef _WIN64
constexpr REGSAM ownView = KEY_WOW64_64KEY;
constexpr REGSAM otherView = KEY_WOW64_32KEY;
#else
constexpr REGSAM ownView = KEY_WOW64_32KEY;
constexpr REGSAM otherView = KEY_WOW64_64KEY;
#endif

// A 32-bit process on 32-bit Windows has no other view: the flag is ignored
// there and would write into its own.
bool otherViewExists()
{
#ifdef _WIN64
    return true;
#else
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
#endif
}

const wchar_t classes[] = L"Software\\Classes";
const char dmoId[] = "{E200CCBA-C91A-4E72-A948-57DCD81175F0}";
const wchar_t dmoKey[] = L"DirectShow\\MediaObjects\\E200CCBA-C91A-4E72-A948-57DCD81175F0";
const wchar_t dmoCategoryKey[] =
    L"DirectShow\\MediaObjects\\Categories\\F3602B3F-0592-48DF-A4CD-674721E7EBEB\\E200CCBA-C91A-4E72-A948-57DCD81175F0";
const char filterId[] = "{69661F34-E3F1-4679-849C-9B54F8F652D9}";
const wchar_t filterListKey[] = L"Filter\\{69661F34-E3F1-4679-849C-9B54F8F652D9}";
const wchar_t filterClassKey[] = L"CLSID\\{69661F34-E3F1-4679-849C-9B54F8F652D9}";
const wchar_t audioPcmTypes[] = L"\\Types\\{73647561-0000-0010-8000-00AA00389B71}\\{00000001-0000-0010-8000-00AA00389B71}";

// Keys below the machine's class keys in one registry view, removed again
// when it goes.
class ViewRegistration {
public:
    explicit ViewRegistration(REGSAM view) : view(view)
    {
        removeAll();
        // The DMO runtime's layout: the object's key names it and lists its
        // stream types (audio, PCM), and a key under its category lists it.
        const BYTE pcm[32] = {0x61, 0x75, 0x64, 0x73, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00,
                              0xaa, 0x00, 0x38, 0x9b, 0x71, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        setText(dmoKey, L"Korvel Test Other Width DMO");
        setBinary(dmoKey, L"InputTypes", pcm, sizeof pcm);
        setBinary(dmoKey, L"OutputTypes", pcm, sizeof pcm);
        create(dmoCategoryKey);
        // The legacy filter list and the class key with an audio input and
        // an audio output pin.
        setText(filterListKey, L"Korvel Test Other Width Filter");
        setText(filterClassKey, L"Korvel Test Other Width Filter");
        const std::wstring pins = std::wstring(filterClassKey) + L"\\Pins\\";
        for (DWORD direction : {0u, 1u}) {
            const std::wstring pin = pins + (direction ? L"Output" : L"Input");
            for (const wchar_t* name : {L"AllowedMany", L"AllowedZero", L"IsRendered"}) setDword(pin.c_str(), name, 0);
            setDword(pin.c_str(), L"Direction", direction);
            create((pin + audioPcmTypes).c_str());
        }
    }
    ~ViewRegistration() { removeAll(); }
    ViewRegistration(const ViewRegistration&) = delete;
    ViewRegistration& operator=(const ViewRegistration&) = delete;

    LSTATUS status = ERROR_SUCCESS;  // the first failed write, if any

private:
    UniqueRegKey create(const wchar_t* path)
    {
        UniqueRegKey key;
        LSTATUS s = RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(classes) + L"\\" + path).c_str(), 0, nullptr,
                                    0, KEY_WRITE | view, nullptr, key.put(), nullptr);
        note(s);
        return key;
    }
    void setValue(const wchar_t* path, const wchar_t* name, DWORD kind, const void* data, DWORD size)
    {
        UniqueRegKey key = create(path);
        if (key) note(RegSetValueExW(key.get(), name, 0, kind, static_cast<const BYTE*>(data), size));
    }
    void setText(const wchar_t* path, const wchar_t* text)
    {
        setValue(path, nullptr, REG_SZ, text, DWORD((wcslen(text) + 1) * sizeof(wchar_t)));
    }
    void setDword(const wchar_t* path, const wchar_t* name, DWORD value)
    {
        setValue(path, name, REG_DWORD, &value, sizeof value);
    }
    void setBinary(const wchar_t* path, const wchar_t* name, const BYTE* data, DWORD size)
    {
        setValue(path, name, REG_BINARY, data, size);
    }
    void note(LSTATUS s)
    {
        if (status == ERROR_SUCCESS) status = s;
    }
    void removeAll()
    {
        UniqueRegKey root;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, classes, 0, KEY_ALL_ACCESS | view, root.put()) != ERROR_SUCCESS) return;
        for (const wchar_t* path : {dmoCategoryKey, dmoKey, filterListKey, filterClassKey})
            RegDeleteTreeW(root.get(), path);
    }

    REGSAM view;
};

struct Case {
    const char* name;  // of the test instance
    bool otherWidth;   // the registration is written into the other width's view
};

const Case cases[] = {
    {"OwnWidth", false},
    {"OtherWidth", true},
};

bool lists(PluginEnumerator& e, const char* id)
{
    if (e.enumerate(44100, 256) != 1) return false;
    for (int i = 0; i < e.count(); ++i)
        if (std::string(e.entryId(i)) == id) return true;
    return false;
}

class OtherWidth : public ::testing::TestWithParam<Case> {};

TEST_P(OtherWidth, AnEffectIsListedOnlyWhereItsWidthCanLoadIt)
{
    const Case& c = GetParam();
    if (c.otherWidth && !otherViewExists()) GTEST_SKIP() << "32-bit Windows has one registry view";
    LoadedModule korvel;
    ASSERT_TRUE(korvel.loaded());
    ViewRegistration registration(c.otherWidth ? otherView : ownView);
    ASSERT_EQ(registration.status, ERROR_SUCCESS);

    std::unique_ptr<ComponentFactory, FactoryDeleter> factory(korvel.newFactory());
    std::unique_ptr<PluginEnumerator, EnumeratorDeleter> filters(factory->newFilterEnumerator());
    std::unique_ptr<PluginEnumerator, EnumeratorDeleter> dmos(factory->newDmoEnumerator());
    EXPECT_EQ(lists(*filters, filterId), !c.otherWidth);
    EXPECT_EQ(lists(*dmos, dmoId), !c.otherWidth);
}

INSTANTIATE_TEST_SUITE_P(Views, OtherWidth, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
