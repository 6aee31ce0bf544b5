// Bounded random registry trees, walked by the registry walker and by a
// plain independent walk: both must see every key and every value exactly
// once, in the same order, with the same data; text() must never read past a
// value's data.
#include "discovery/RegistryWalker.h"
#include "tests/discovery/ScratchKey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Builds a random registry tree for each of eight fixed seeds and compares two separate readings
// of it, report by report. TreeMaker fills a scratch key and counts the keys and values it wrote;
// independentWalk reads the tree back with plain registry calls into a list of Report. That list
// is first checked against the counts, so that an incomplete plain walk is noticed, and then
// serves as the expected result for CheckingWalker. Reports are matched by position, so both walks
// must agree on order, paths and depths.
struct Report {
    bool isKey;
    std::string pathOrName;
    std::string valueName;
    DWORD kind;
    std::string data;
    int depth;
    bool operator==(const Report& o) const
    {
        return isKey == o.isKey && pathOrName == o.pathOrName && valueName == o.valueName && kind == o.kind &&
               data == o.data && depth == o.depth;
    }
};

// Names are cut short and data is given only as a size, so two reports that differ only in their
// data bytes print the same.
std::ostream& operator<<(std::ostream& out, const Report& r)
{
    return out << (r.isKey ? "key " : "value ") << r.pathOrName.substr(0, 60) << " / " << r.valueName.substr(0, 40)
               << " depth " << r.depth << " kind " << r.kind << " size " << r.data.size();
}

bool isStringKind(DWORD kind)
{
    return kind == REG_SZ || kind == REG_EXPAND_SZ || kind == REG_LINK || kind == REG_MULTI_SZ;
}

class CheckingWalker final : public RegistryWalker {
public:
    using RegistryWalker::RegistryWalker;

    int32_t onValue(const char* path, const char* valueName, const RegistryValue& value, int32_t depth) override
    {
        std::string data(reinterpret_cast<const char*>(value.data()), value.size());
        reports.push_back({false, path, valueName, value.kind(), data, depth});
        CString text;
        const bool gaveText = value.text(text) != 0;
        // Mismatches are only counted here, so the walk goes on to the end; the test then expects
        // the count to be zero.
        if (gaveText != isStringKind(value.kind())) ++badTexts;
        // The expected text ends at the first zero byte: the five bytes ab\0cd give "ab". Without
        // a zero, find gives npos and substr keeps all the data, so a text that ran on past the
        // data would differ.
        if (gaveText && text.str() != data.substr(0, data.find('\0'))) ++badTexts;
        return 1;
    }
    int32_t onKey(const char* name, int32_t depth) override
    {
        reports.push_back({true, name, "", 0, "", depth});
        return 1;
    }

    std::vector<Report> reports;
    int badTexts = 0;
};

// The plain way: fixed large buffers, each value asked for its size first.
void independentWalk(HKEY key, const std::string& path, int depth, std::vector<Report>& out)
{
    // A value name has at most 16383 characters, so this buffer never has to grow.
    std::vector<char> name(16384 + 1);
    for (DWORD i = 0;; ++i) {
        // The call replaces the length with that of the name it found, so the full capacity must
        // be set again before each call.
        DWORD nameLength = DWORD(name.size());
        DWORD kind = 0;
        DWORD size = 0;
        LSTATUS status = RegEnumValueA(key, i, name.data(), &nameLength, nullptr, &kind, nullptr, &size);
        if (status == ERROR_NO_MORE_ITEMS) break;
        // A failed ASSERT returns from this call only. Callers further up the recursion carry on,
        // which is why the test asks HasFatalFailure after the walk.
        ASSERT_EQ(status, ERROR_SUCCESS);
        // The extra byte keeps the data pointer non-null for an empty value; the size passed to
        // the second call is still the exact one.
        std::vector<BYTE> data(size + 1);
        nameLength = DWORD(name.size());
        ASSERT_EQ(RegEnumValueA(key, i, name.data(), &nameLength, nullptr, &kind, data.data(), &size), ERROR_SUCCESS);
        out.push_back({false, path, std::string(name.data(), nameLength), kind,
                       std::string(reinterpret_cast<const char*>(data.data()), size), depth});
    }
    char subName[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof subName;
        LSTATUS status = RegEnumKeyExA(key, i, subName, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(status, ERROR_SUCCESS);
        // A key is listed with the depth of the key that holds it, ahead of its own contents,
        // whose depth is one greater.
        out.push_back({true, subName, "", 0, "", depth});
        HKEY child = nullptr;
        ASSERT_EQ(RegOpenKeyExA(key, subName, 0, KEY_READ, &child), ERROR_SUCCESS);
        independentWalk(child, path + "\\" + subName, depth + 1, out);
        RegCloseKey(child);
    }
}

// Builds a random tree below an open key; counts what it made.
class TreeMaker {
public:
    // All field initialisers run before the constructor's body, so fill finds the counters at zero
    // and chainOpen set.
    TreeMaker(unsigned seed, HKEY top) : random(seed) { fill(top, 0); }
    int keys = 0;
    int values = 0;

private:
    // Gives 0 to n - 1; n must be above zero.
    int below(int n) { return int(random() % unsigned(n)); }

    std::string name(size_t maxLength)
    {
        // No backslash in key names; everything else printable and a few
        // characters above 127 of the ANSI code page.
        static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-.{}()~!@#$%&+=,;'"
                                    "\xe4\xe9\xf6\xfc";
        size_t length = 1 + size_t(below(int(maxLength)));
        std::string out;
        // The - 1 leaves out the zero that ends the literal, so no name contains one.
        for (size_t i = 0; i < length; ++i) out += chars[below(int(sizeof chars - 1))];
        return out;
    }

    std::string bytes(size_t length, bool withZeros)
    {
        std::string out;
        for (size_t i = 0; i < length; ++i) {
            char c = char(below(256));
            if (!withZeros && c == 0) c = 'z';
            out += c;
        }
        return out;
    }

    void addValue(HKEY key, const std::string& valueName, bool isDefault)
    {
        const char* n = isDefault ? nullptr : valueName.c_str();
        std::string data;
        DWORD kind = REG_SZ;
        switch (below(10)) {
        case 0: data = name(40); data += '\0'; break;                             // ordinary text
        case 1: data = bytes(size_t(below(200)), true); break;                    // binary data as a string
        case 2: data.clear(); break;                                              // empty string, no zero
        case 3: kind = REG_BINARY; data = bytes(size_t(below(70000)), true); break;  // large
        case 4: kind = REG_DWORD; data = bytes(4, true); break;                   // a number where text is usual
        case 5: kind = REG_QWORD; data = bytes(8, true); break;
        // Two strings, each with its own zero, and one more zero to end the list.
        case 6: kind = REG_MULTI_SZ; data = name(20) + '\0' + name(20) + '\0' + '\0'; break;
        case 7: kind = REG_EXPAND_SZ; data = "%SystemRoot%\\" + name(30); data += '\0'; break;
        case 8: kind = REG_NONE; break;
        default: kind = REG_BINARY; data = bytes(size_t(below(16)), true); break;
        }
        // The narrow call adds a zero when the byte after the data is one:
        // keep whatever the registry made of it, both walks read the same.
        data.reserve(data.size() + 1);
        ASSERT_EQ(RegSetValueExA(key, n, 0, kind, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size())),
                  ERROR_SUCCESS);
        ++values;
    }

    void fill(HKEY key, int depth)
    {
        const int valueCount = below(5);
        std::set<std::string> valueNames;
        if (below(3) == 0) { addValue(key, "", true); }
        for (int i = 0; i < valueCount; ++i) {
            std::string n = name(below(8) == 0 ? 400 : 24);
            // Registry names ignore case: writing "AB" after "ab" would replace the first value,
            // yet both would be counted. A repeated name is therefore skipped.
            if (!valueNames.insert(lower(n)).second) continue;
            addValue(key, n, false);
        }
        // Wide near the top, thin further down; one long chain goes deep.
        int subkeys = depth < 2 ? 2 + below(3) : depth < 5 ? below(3) : 0;
        // The first branch to reach depth 5 gets exactly one subkey per level down to depth 40.
        // Filling is depth first, so the chain is finished before any other branch gets that deep;
        // those then stop at depth 5.
        if (depth >= 5 && depth < 40 && chainOpen) subkeys = 1;
        std::set<std::string> names;
        for (int i = 0; i < subkeys; ++i) {
            std::string n = name(below(6) == 0 ? 255 : 20);
            // A repeated name would only open the existing key again and be counted twice.
            if (!names.insert(lower(n)).second) continue;
            HKEY child = nullptr;
            ASSERT_EQ(RegCreateKeyExA(key, n.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
                      ERROR_SUCCESS) << n;
            ++keys;
            fill(child, depth + 1);
            RegCloseKey(child);
        }
        if (depth == 39) chainOpen = false;
    }

    static std::string lower(std::string s)
    {
        // Works in place on the copy, and also lowers the letters above 127 that the current code
        // page defines.
        CharLowerBuffA(&s[0], DWORD(s.size()));
        return s;
    }

    std::mt19937 random;
    bool chainOpen = true;
};

TEST(RegistryWalkerGeneratedTrees, EveryKeyAndValueIsReportedExactlyOnceAsAPlainWalkSeesIt)
{
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        ScratchKey scratch(("generated-" + std::to_string(seed)).c_str());
        HKEY top = scratch.create("tree");
        ASSERT_NE(top, nullptr);
        TreeMaker tree(seed, top);
        RegCloseKey(top);
        // A failed ASSERT inside fill does not leave the test by itself, and a half-built tree is
        // not worth comparing.
        if (HasFatalFailure()) return;

        std::vector<Report> plain;
        HKEY open = nullptr;
        ASSERT_EQ(RegOpenKeyExA(scratch.key(), "tree", 0, KEY_READ, &open), ERROR_SUCCESS);
        // The starting path must be the same text that the walker is given below, because it
        // begins the path in every value report.
        independentWalk(open, "tree", 0, plain);
        RegCloseKey(open);
        if (HasFatalFailure()) return;

        int plainKeys = 0;
        for (const Report& r : plain) plainKeys += r.isKey ? 1 : 0;
        ASSERT_EQ(plainKeys, tree.keys);
        ASSERT_EQ(int(plain.size()) - plainKeys, tree.values);

        CheckingWalker walker(scratch.key());
        EXPECT_EQ(walker.walk("tree", RegistryWalker::WalkValues | RegistryWalker::WalkKeys), 1);
        EXPECT_EQ(walker.badTexts, 0);
        ASSERT_EQ(walker.reports.size(), plain.size());
        for (size_t i = 0; i < plain.size(); ++i) {
            // Only the first difference is shown, since one missing or extra report shifts all
            // that follow.
            if (!(walker.reports[i] == plain[i])) {
                ADD_FAILURE() << "report " << i << ": walker " << walker.reports[i] << ", plain walk " << plain[i];
                break;
            }
        }
    }
}

}  // namespace
