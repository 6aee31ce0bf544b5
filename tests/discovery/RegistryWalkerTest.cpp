// The registry walker on real keys of the test's own.
#include "discovery/RegistryWalker.h"
#include "tests/discovery/ScratchKey.h"
#include "tests/support/ProcessUsage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// One report, flattened so that whole walks compare as lists.
struct Report {
    // When true, valueName and data are empty and kind is 0, so key reports compare by name and
    // depth alone.
    bool isKey;
    std::string pathOrName;  // the value's key path, or the subkey's name
    std::string valueName;
    DWORD kind;
    std::string data;        // the value's bytes, as reported
    int depth;

    bool operator==(const Report& o) const
    {
        return isKey == o.isKey && pathOrName == o.pathOrName && valueName == o.valueName && kind == o.kind &&
               data == o.data && depth == o.depth;
    }
};

// Data appears only as its size; two reports of equal length but different bytes print alike.
std::ostream& operator<<(std::ostream& out, const Report& r)
{
    return out << (r.isKey ? "key " : "value ") << r.pathOrName << (r.isKey ? "" : " : " + r.valueName)
               << " depth " << r.depth << " kind " << r.kind << " size " << r.data.size();
}

// The depth is that of the key being listed, not of the subkey itself: subkeys of the starting key
// have depth 0, and their own values depth 1.
Report keyReport(const std::string& name, int depth) { return {true, name, "", 0, "", depth}; }
Report valueReport(const std::string& path, const std::string& name, DWORD kind, const std::string& data, int depth)
{
    return {false, path, name, kind, data, depth};
}

// Keeps every report; `answer` may stop the walk.
class RecordingWalker final : public RegistryWalker {
public:
    explicit RecordingWalker(HKEY root) : RegistryWalker(root) {}

    int32_t onValue(const char* path, const char* valueName, const RegistryValue& value, int32_t depth) override
    {
        // The string is built with an explicit length, so zero bytes inside or at the end of the
        // data are kept and compared.
        Report r = valueReport(path, valueName, value.kind(),
                               std::string(reinterpret_cast<const char*>(value.data()), value.size()), depth);
        CString text;
        // A refused text() still adds an entry, which keeps texts in step with the value reports.
        texts.push_back(value.text(text) ? text.str() : std::string("(not text)"));
        // Stored before answer is asked, so the report that stops a walk is the last in the list.
        reports.push_back(r);
        // With no answer set the std::function is empty and tests false, and the walk goes on.
        return answer ? answer(r) : 1;
    }
    int32_t onKey(const char* name, int32_t depth) override
    {
        Report r = keyReport(name, depth);
        reports.push_back(r);
        return answer ? answer(r) : 1;
    }

    std::vector<Report> reports;
    std::vector<std::string> texts;  // text() of each value report, in order
    // Returns 1 to go on or 0 to stop the walk.
    std::function<int32_t(const Report&)> answer;
};

const uint32_t both = RegistryWalker::WalkValues | RegistryWalker::WalkKeys;

TEST(RegistryWalker, AnEmptyKeyReportsNothingAndAnswersOne)
{
    ScratchKey scratch("walker-empty");
    scratch.makeKey("empty");
    RecordingWalker walker(scratch.key());
    EXPECT_EQ(walker.walk("empty", both), 1);
    EXPECT_TRUE(walker.reports.empty());
}

TEST(RegistryWalker, AMissingPathAnswersZeroAndReportsNothing)
{
    ScratchKey scratch("walker-missing");
    RecordingWalker walker(scratch.key());
    EXPECT_EQ(walker.walk("not-there", both), 0);
    // The parent of this path is missing too, and the answer is the same.
    EXPECT_EQ(walker.walk("not-there\\below", both), 0);
    EXPECT_TRUE(walker.reports.empty());
}

TEST(RegistryWalker, ReportsValuesFirstThenEachSubkeyAndItsSubtreeWithPathsAndDepths)
{
    ScratchKey scratch("walker-order");
    // The null name writes the key's default value.
    scratch.setText("top", nullptr, "default");
    scratch.setText("top", "named", "x");
    scratch.setText("top\\a", "inA", "y");
    scratch.setText("top\\a\\deep", nullptr, "z");
    scratch.makeKey("top\\b");

    RecordingWalker walker(scratch.key());
    ASSERT_EQ(walker.walk("top", both), 1);
    // The default value comes with an empty name; the starting path is the
    // text given, unchanged.
    const std::vector<Report> expected = {
        valueReport("top", "", REG_SZ, std::string("default\0", 8), 0),
        valueReport("top", "named", REG_SZ, std::string("x\0", 2), 0),
        keyReport("a", 0),
        valueReport("top\\a", "inA", REG_SZ, std::string("y\0", 2), 1),
        keyReport("deep", 1),
        valueReport("top\\a\\deep", "", REG_SZ, std::string("z\0", 2), 2),
        keyReport("b", 0),
    };
    // The expected data includes the stored zero: "default" has 7 letters and is reported as 8
    // bytes.
    EXPECT_EQ(walker.reports, expected);
    EXPECT_EQ(walker.texts, (std::vector<std::string>{"default", "x", "y", "z"}));
}

TEST(RegistryWalker, TheFlagsChooseWhatIsReportedButEveryLevelIsVisited)
{
    ScratchKey scratch("walker-flags");
    scratch.setText("top", "v0", "0");
    // The keys a and b hold no values of their own, so v3 is found only if the walk passes through
    // levels that have nothing to report.
    scratch.setText("top\\a\\b\\c", "v3", "3");
    scratch.makeKey("top\\a\\b2");

    struct Case {
        const char* name;
        uint32_t flags;
        std::vector<Report> expected;
    };
    const Case cases[] = {
        {"keys only", RegistryWalker::WalkKeys,
         {keyReport("a", 0), keyReport("b", 1), keyReport("c", 2), keyReport("b2", 1)}},
        {"values only", RegistryWalker::WalkValues,
         {valueReport("top", "v0", REG_SZ, std::string("0\0", 2), 0),
          valueReport("top\\a\\b\\c", "v3", REG_SZ, std::string("3\0", 2), 3)}},
        {"neither", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWalker walker(scratch.key());
        // The flags do not change the answer: even with neither flag set, a walk that reaches its
        // end gives 1.
        EXPECT_EQ(walker.walk("top", c.flags), 1);
        EXPECT_EQ(walker.reports, c.expected);
    }
}

TEST(RegistryWalker, ACallbackStoppingThreeLevelsDownEndsEverythingAndClosesEveryKey)
{
    ScratchKey scratch("walker-stop");
    // The keys c2, b2 and z come after the stopping point at three different levels, so a stop
    // that ended only the innermost list would show up as further reports.
    scratch.setText("top\\a\\b\\c", "stop-here", "v");
    scratch.setText("top\\a\\b\\c\\d", "below", "v");
    scratch.setText("top\\a\\b\\c2", "sibling", "v");
    scratch.setText("top\\a\\b2", "later", "v");
    scratch.setText("top\\z", "last", "v");

    struct Case {
        const char* name;
        std::function<bool(const Report&)> stopAt;
        size_t reportsBeforeStop;
    };
    const Case cases[] = {
        // a(0) b(1) c(2) then c's value at depth 3
        {"a value at depth 3", [](const Report& r) { return !r.isKey && r.depth == 3; }, 4},
        // a(0) b(1) c(2) [c's value] d(3)
        {"a key at depth 3", [](const Report& r) { return r.isKey && r.depth == 3; }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWalker walker(scratch.key());
        // The walker calls this during walk, while the case it refers to is still alive.
        walker.answer = [&](const Report& r) { return c.stopAt(r) ? 0 : 1; };
        const DWORD handlesBefore = handleCount();
        // A stopped walk gives 0, the same answer as a path that does not exist.
        EXPECT_EQ(walker.walk("top", both), 0);
        EXPECT_EQ(handleCount(), handlesBefore) << "a key was left open";
        // This has to be an ASSERT, because back() below needs a list that is not empty.
        ASSERT_EQ(walker.reports.size(), c.reportsBeforeStop);
        EXPECT_TRUE(c.stopAt(walker.reports.back())) << "a report came after the stop";
    }

    // The check sees an open key at all.
    const DWORD before = handleCount();
    HKEY open = scratch.create("top");
    EXPECT_EQ(handleCount(), before + 1);
    RegCloseKey(open);
}

// Another program deletes keys while they are walked (an installer while a
// host scans): every further enumeration of a deleted key fails, for any
// index. The walk must end that key's list and go on with what is left, not
// ask for index after index.
TEST(RegistryWalker, AKeyDeletedWhileItIsWalkedEndsItsListAndTheWalkGoesOn)
{
    struct Case {
        const char* name;
        const char* deleteWhenReported;  // a key's name, or a value's key path
        const char* deleted;             // below the scratch key
        std::vector<Report> expected;
    };
    const Case cases[] = {
        // b moves down to the deleted a's index, which the walk has passed:
        // a walk by index cannot see it.
        {"during a key's values", "top\\a", "top\\a",
         {keyReport("a", 0), valueReport("top\\a", "one", REG_SZ, std::string("v\0", 2), 1)}},
        {"during a key's subkeys", "a", "top", {keyReport("a", 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, because the case before has deleted part of its tree.
        ScratchKey scratch("walker-deleted");
        scratch.setText("top\\a", "one", "v");
        scratch.setText("top\\b", "three", "v");
        // Bundles the walker with its answer in one heap object, so the thread needs a single
        // pointer and does not depend on this function's stack for them.
        struct Walk {
            explicit Walk(HKEY root) : walker(root) {}
            static DWORD WINAPI run(void* arg)
            {
                auto* w = static_cast<Walk*>(arg);
                // The test reads this only after waiting for the thread to end, so no lock is
                // needed.
                w->answer = w->walker.walk("top", both);
                return 0;
            }
            RecordingWalker walker;
            // Neither of the answers a walk gives, so a value never written would be seen.
            int32_t answer = -1;
        };
        // Left behind, running, should the walk not end.
        auto* walk = new Walk(scratch.key());
        walk->walker.answer = [&](const Report& r) {
            // A value report carries its key's whole path and a key report just the name. So
            // "top\\a" matches only when a's value is reported, and "a" only when the key itself
            // is.
            if (r.pathOrName == c.deleteWhenReported) {
                // Windows deletes a key even while handles to it are open; later calls on such a
                // handle fail, which is the state the walk has to cope with.
                EXPECT_EQ(RegDeleteTreeA(scratch.key(), c.deleted), ERROR_SUCCESS);
            }
            return 1;
        };
        HANDLE thread = CreateThread(nullptr, 0, &Walk::run, walk, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        // The limit of 20 seconds turns an endless walk into a failed test instead of a hung run.
        const bool ended = WaitForSingleObject(thread, 20000) == WAIT_OBJECT_0;
        // Closes only the handle; a thread that is still running goes on.
        CloseHandle(thread);
        ASSERT_TRUE(ended) << "the walk of a deleted key did not end";
        EXPECT_EQ(walk->answer, 1);
        EXPECT_EQ(walk->walker.reports, c.expected);
        // Reached only when the thread has ended, so nothing uses the object any more.
        delete walk;
    }
}

TEST(RegistryWalker, StringValuesEndAtTheirDataWhetherOrNotTheyCarryAZero)
{
    ScratchKey scratch("walker-text");
    // Written first and larger than the rest: the buffer the later values
    // are read into still holds these bytes past their own data.
    const std::string filler(64, '\x7f');
    scratch.setValueW("k", "a-filler", REG_BINARY, filler.data(), DWORD(filler.size()));
    // Sizes are in bytes and the registry stores exactly what it is given: three characters here
    // leave out the zero, four in the next value include it.
    scratch.setValueW("k", "b-unterminated", REG_SZ, L"abc", 3 * sizeof(wchar_t));
    scratch.setValueW("k", "c-terminated", REG_SZ, L"abc", 4 * sizeof(wchar_t));
    // Six characters: a, b, zero, c, d and the closing zero. The text must stop at the inner zero
    // and give "ab".
    scratch.setValueW("k", "d-inner-zero", REG_SZ, L"ab\0cd", 6 * sizeof(wchar_t));
    // The text comes back as stored, with %TEMP% not expanded.
    scratch.setValueW("k", "e-expand", REG_EXPAND_SZ, L"%TEMP%\\x", 9 * sizeof(wchar_t));
    // The literal's own closing zero is the ninth character and ends the list. The text is the
    // first string only.
    scratch.setValueW("k", "f-multi", REG_MULTI_SZ, L"one\0two\0", 9 * sizeof(wchar_t));
    // No data at all is still a string: text() succeeds and gives an empty text, unlike the
    // refused kinds.
    scratch.setValueW("k", "g-empty", REG_SZ, L"", 0);
    const DWORD number = 0x12345678;
    scratch.setValueW("k", "h-number", REG_DWORD, &number, sizeof number);

    RecordingWalker walker(scratch.key());
    ASSERT_EQ(walker.walk("k", RegistryWalker::WalkValues), 1);
    const std::vector<std::string> expected = {
        "(not text)", "abc", "abc", "ab", "%TEMP%\\x", "one", "", "(not text)",
    };
    EXPECT_EQ(walker.texts, expected);
    ASSERT_EQ(walker.reports.size(), expected.size());
    // Report 1 is the value written without a zero. Only its three letters are compared, so the
    // check holds whether or not reading added a zero after them.
    EXPECT_EQ(walker.reports[1].data.substr(0, 3), "abc");
}

TEST(RegistryWalker, ValueHolderGivesNumbersOnlyForFourByteDwords)
{
    ScratchKey scratch("walker-dword");
    const DWORD one = 1;
    const unsigned long long big = 1;
    scratch.setValueW("k", "a", REG_DWORD, &one, sizeof one);
    scratch.setValueW("k", "b", REG_QWORD, &big, sizeof big);
    // Four bytes, but of another kind: the right size alone must not be enough.
    scratch.setValueW("k", "c", REG_BINARY, &one, sizeof one);

    struct NumberWalker final : RegistryWalker {
        using RegistryWalker::RegistryWalker;
        int32_t onValue(const char*, const char*, const RegistryValue& value, int32_t) override
        {
            // Starts at a number none of the values hold, so a success that left n untouched would
            // show as 99 and not pass for 1.
            DWORD n = 99;
            answers.push_back(value.dword(n) ? int(n) : -1);
            return 1;
        }
        int32_t onKey(const char*, int32_t) override { return 1; }
        std::vector<int> answers;
    } walker(scratch.key());
    ASSERT_EQ(walker.walk("k", RegistryWalker::WalkValues), 1);
    EXPECT_EQ(walker.answers, (std::vector<int>{1, -1, -1}));
}

}  // namespace
