// The editor dialog on a test effect made directly: tabs, page life cycle,
// sizing, the apply timer and the page site.
#include "tests/editor/EditorTestSupport.h"

#include "editor/PluginEditorDialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Common ground for the editor tests: a host window, an effect with three pages, and the probe
// that reports what was done to each page. The dialog belongs to the single test, while the
// counters are read through the probe, so they can still be checked after the dialog and its pages
// are gone.
class EditorDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        effect = makeEffect(CLSID_ParamEffect);
        ASSERT_TRUE(effect) << "the parameter test effect is not installed";
        probe = probeOf(effect.get());
        ASSERT_TRUE(probe);
        probe->resetCounters();
    }
    void TearDown() override
    {
        // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, so probe
        // may be null here.
        if (probe) probe->resetCounters();
    }
    PageCounters counters(int page) { return pageCountersOf(probe.get(), page); }

    // The window of the page on show: the dialog's one visible child
    // dialog besides the tab control.
    HWND shownPageWindow(PluginEditorDialog& dialog)
    {
        // GetWindow walks direct children only. IsWindowVisible also requires the ancestors to be
        // visible, so this search depends on the host frame and the host window being created with
        // WS_VISIBLE; under a hidden parent no page would be found.
        for (HWND child = GetWindow(dialog.window(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (child != dialog.tabWindow() && IsWindowVisible(child)) return child;
        return nullptr;
    }

    // Where a page of cx x cy belongs: the tab control's display area, with
    // the page's own size.
    RECT expectedPageRect(PluginEditorDialog& dialog)
    {
        // With FALSE, TCM_ADJUSTRECT turns a window rectangle into the display area inside it. The
        // 1000 is only a trial size: the tests work out the tab frame as 1000 minus the area's
        // width, so the 1000 they add back must match this one.
        RECT r{0, 0, 1000, 1000};
        SendMessageW(dialog.tabWindow(), TCM_ADJUSTRECT, FALSE, LPARAM(&r));
        return r;
    }

    // Members are destroyed in reverse order: com stands first so that it goes last, after probe
    // and effect have released their objects.
    ComApartment com;
    HostWindow host;
    ComPtr<IUnknown> effect;
    ComPtr<IParamEffectProbe> probe;
};

// Reads a dialog template's wide text (or ordinal) and moves past it.
std::wstring templateText(const WORD*& at)
{
    // A first word of 0xFFFF means that an ordinal follows in place of text: the words 0xFFFF, 128
    // give "#128", and the reader moves on by two words.
    if (*at == 0xFFFF) {
        std::wstring ordinal = L"#" + std::to_wstring(at[1]);
        at += 2;
        return ordinal;
    }
    // The text ends at its zero word, which is skipped too: "Tab1" moves the reader by five words,
    // an empty text by one.
    std::wstring text(reinterpret_cast<const wchar_t*>(at));
    at += text.size() + 1;
    return text;
}

// Walks the raw template in memory order. The header and item have fixed sizes, but the texts
// between them vary in length, so every templateText call also positions the next check; leaving
// one out or swapping two would misread all that follows.
TEST(EditorTemplateTest, TheModuleCarriesDialog129)
{
    // Loaded as a data file, the module runs none of its code; only its resources can be reached.
    HMODULE module = LoadLibraryExW(L"Korvel.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    // The language id is the sublanguage shifted left by ten bits plus the primary language: (1 <<
    // 10) + 7 = 1031.
    HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(129), MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN));
    ASSERT_NE(found, nullptr) << "template 129 in language 1031";
    auto head = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(module, found)));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->style, DWORD(WS_CHILD | WS_VISIBLE | DS_SETFONT | DS_CONTROL));
    EXPECT_EQ(head->cdit, 1);
    EXPECT_EQ(head->x, 0);
    EXPECT_EQ(head->y, 0);
    EXPECT_EQ(head->cx, 143);
    EXPECT_EQ(head->cy, 52);
    const WORD* at = reinterpret_cast<const WORD*>(head + 1);
    EXPECT_EQ(templateText(at), L"") << "no menu";
    EXPECT_EQ(templateText(at), L"") << "the dialog class";
    EXPECT_EQ(templateText(at), L"") << "no caption";
    // The point size and the typeface are present only because the style has DS_SETFONT; without
    // it the item would follow the caption directly.
    EXPECT_EQ(*at++, 8) << "point size";
    EXPECT_EQ(templateText(at), L"MS Sans Serif");
    // Item templates start on a DWORD boundary, so the address is rounded up to a multiple of
    // four: one ending in 0x2 becomes 0x4, and one ending in 0x4 stays.
    at = reinterpret_cast<const WORD*>((reinterpret_cast<UINT_PTR>(at) + 3) & ~UINT_PTR(3));
    auto item = reinterpret_cast<const DLGITEMTEMPLATE*>(at);
    EXPECT_EQ(item->style, DWORD(WS_CHILD | WS_VISIBLE | TCS_FOCUSNEVER));
    EXPECT_EQ(item->id, 1002);
    EXPECT_EQ(item->x, 0);
    EXPECT_EQ(item->y, 0);
    EXPECT_EQ(item->cx, 140);
    EXPECT_EQ(item->cy, 52);
    at = reinterpret_cast<const WORD*>(item + 1);
    // The resource compiler writes class names in capitals; window classes
    // are found regardless of case.
    EXPECT_EQ(_wcsicmp(templateText(at).c_str(), L"SysTabControl32"), 0);
    EXPECT_EQ(templateText(at), L"Tab1");
    FreeLibrary(module);
}

// Checks the two stages apart: createPages makes the pages and takes the first page's size, and
// create then makes the window and its tabs and activates the first page alone.
TEST_F(EditorDialogTest, OpensWithOneTabPerPageAndShowsTheFirst)
{
    auto dialog = std::make_unique<PluginEditorDialog>();
    ASSERT_TRUE(dialog->createPages(effect.get()));
    EXPECT_EQ(dialog->pageCount(), 3u);
    EXPECT_EQ(dialog->pageWidth(), pageWidths[pageTone]);
    EXPECT_EQ(dialog->pageHeight(), pageHeights[pageTone]);
    EXPECT_EQ(dialog->window(), nullptr) << "making the pages makes no window";

    ASSERT_TRUE(dialog->create(host.handle()));
    pumpMessages(50);
    HWND window = dialog->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetParent(window), host.handle());
    EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_CHILD);
    char text[64] = {};
    GetWindowTextA(window, text, sizeof text);
    EXPECT_STREQ(text, "Direct-X Plugin");

    HWND tabs = dialog->tabWindow();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(GetDlgCtrlID(tabs), 1002);
    ASSERT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(tabTitle(tabs, 0), "Tone");
    EXPECT_EQ(tabTitle(tabs, 1), "Space");
    EXPECT_EQ(tabTitle(tabs, 2), "") << "a page without a title gets a tab without text";

    EXPECT_EQ(dialog->currentPageIndex(), 0);
    PageCounters tone = counters(pageTone);
    EXPECT_EQ(tone.activates, 1);
    EXPECT_EQ(tone.shows, 1);
    EXPECT_EQ(tone.hides, 0);
    EXPECT_EQ(counters(pageSpace).activates, 0);
    EXPECT_EQ(counters(pageUntitled).activates, 0);

    // The window fits the first page inside the tab control's frame, and the
    // page sits in the display area at its own size.
    RECT area = expectedPageRect(*dialog);
    RECT windowRect{};
    GetWindowRect(window, &windowRect);
    // The window must be the page plus the tab frame. If the trial area were 992 wide, the frame
    // would take 1000 - 992 = 8, and a page 200 wide would need a window 208 wide.
    EXPECT_EQ(windowRect.right - windowRect.left, pageWidths[pageTone] + (area.left - area.right) + 1000);
    EXPECT_EQ(windowRect.bottom - windowRect.top, pageHeights[pageTone] + (area.top - area.bottom) + 1000);
    HWND page = shownPageWindow(*dialog);
    ASSERT_NE(page, nullptr);
    RECT pageRect{};
    GetWindowRect(page, &pageRect);
    // A RECT is two POINTs in a row, so a count of 2 converts both corners from screen coordinates
    // to the dialog's client coordinates.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&pageRect), 2);
    // The same adjustment on the real size gives the page's expected corner. This takes the tab
    // control to fill the dialog from its origin, as the page's position is measured from the
    // dialog.
    RECT display{0, 0, windowRect.right - windowRect.left, windowRect.bottom - windowRect.top};
    SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, LPARAM(&display));
    EXPECT_EQ(pageRect.left, display.left);
    EXPECT_EQ(pageRect.top, display.top);
    EXPECT_EQ(pageRect.right - pageRect.left, pageWidths[pageTone]);
    EXPECT_EQ(pageRect.bottom - pageRect.top, pageHeights[pageTone]);
}

// The pages are strict (a second Activate without Deactivate is refused):
// leaving a tab deactivates its page, so every tab comes up again.
TEST_F(EditorDialogTest, ChoosingTabsDeactivatesResizesAndActivatesAgain)
{
    auto dialog = std::make_unique<PluginEditorDialog>();
    ASSERT_TRUE(dialog->createPages(effect.get()));
    ASSERT_TRUE(dialog->create(host.handle()));
    HWND tabs = dialog->tabWindow();
    RECT area = expectedPageRect(*dialog);

    // The tab frame was measured once above and is reused here, since only the page size differs
    // between tabs.
    clickTab(tabs, 1);
    EXPECT_EQ(dialog->currentPageIndex(), 1);
    EXPECT_EQ(counters(pageTone).deactivates, 1) << "the old page is deactivated, not only hidden";
    EXPECT_EQ(counters(pageSpace).activates, 1);
    EXPECT_EQ(counters(pageSpace).shows, 1);
    RECT windowRect{};
    GetWindowRect(dialog->window(), &windowRect);
    EXPECT_EQ(windowRect.right - windowRect.left, pageWidths[pageSpace] + (area.left - area.right) + 1000);
    EXPECT_EQ(windowRect.bottom - windowRect.top, pageHeights[pageSpace] + (area.top - area.bottom) + 1000);

    clickTab(tabs, 2);
    clickTab(tabs, 0);
    // One activation came from create and one from this return. Had the page not been deactivated
    // on leaving, the second would be counted in refusedActivates and the tab would stay blank.
    EXPECT_EQ(counters(pageTone).activates, 2) << "choosing the first tab again activates it again";
    EXPECT_EQ(counters(pageTone).refusedActivates, 0);
    EXPECT_NE(shownPageWindow(*dialog), nullptr) << "the first tab came up blank";
    EXPECT_EQ(counters(pageUntitled).activates, 1);
    EXPECT_EQ(counters(pageSpace).deactivates, 1);
    // Valid indexes are 0 to 2 here. An index just outside either end is refused, and the page on
    // show stays as it was.
    EXPECT_FALSE(dialog->showPage(3));
    EXPECT_FALSE(dialog->showPage(-1));
    EXPECT_EQ(dialog->currentPageIndex(), 0);
}

// The first two pages are deactivated by the tab changes and the last by the dialog's destruction,
// so a count of 1 for each shows that neither path misses a page or handles one twice.
TEST_F(EditorDialogTest, EveryPageShownIsDeactivatedOnceAndAllAreReleased)
{
    auto dialog = std::make_unique<PluginEditorDialog>();
    ASSERT_TRUE(dialog->createPages(effect.get()));
    ASSERT_TRUE(dialog->create(host.handle()));
    clickTab(dialog->tabWindow(), 1);
    clickTab(dialog->tabWindow(), 2);
    dialog.reset();
    pumpMessages(20);
    for (int page = 0; page < pageKindCount; ++page) {
        SCOPED_TRACE(page);
        PageCounters c = counters(page);
        EXPECT_EQ(c.deactivates, 1);
        EXPECT_EQ(c.created, 1);
        EXPECT_EQ(c.destroyed, 1);
    }
}

// An edit made since the last tick of the apply timer is applied before its
// page goes: when the editor closes, when the host's window goes with the
// editor in it, when another tab is chosen.
TEST_F(EditorDialogTest, AnEditMadeJustBeforeThePageGoesIsApplied)
{
    struct Case {
        const char* name;
        void (*leave)(std::unique_ptr<PluginEditorDialog>& dialog, HostWindow& host);
    } cases[] = {
        {"closing the editor", [](std::unique_ptr<PluginEditorDialog>& d, HostWindow&) { d.reset(); }},
        {"the host's window destroyed", [](std::unique_ptr<PluginEditorDialog>&, HostWindow& h) { h.destroy(); }},
        {"another tab chosen", [](std::unique_ptr<PluginEditorDialog>& d, HostWindow&) { clickTab(d->tabWindow(), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round's dialog was destroyed at the end of the loop body, so its closing
        // calls are wiped here and cannot count for this case.
        probe->resetCounters();
        // Each case needs a host of its own, because one of them destroys it. It is declared
        // before the dialog so that the dialog is destroyed first.
        HostWindow window;
        auto dialog = std::make_unique<PluginEditorDialog>();
        ASSERT_TRUE(dialog->createPages(effect.get()));
        ASSERT_TRUE(dialog->create(window.handle()));
        HWND page = shownPageWindow(*dialog);
        ASSERT_NE(page, nullptr);
        // No message loop between the edit and the page's going: the timer
        // cannot have applied it.
        SendMessageW(GetDlgItem(page, pageStepButton), BM_CLICK, 0, 0);
        c.leave(dialog, window);
        PageCounters tone = counters(pageTone);
        // Exactly one: zero would mean the edit was lost, and two that it was applied again on the
        // way out.
        EXPECT_EQ(tone.applies, 1);
        EXPECT_EQ(tone.lostEdits, 0) << "deactivated with its edit unapplied";
        EXPECT_EQ(tone.deactivates, 1);
    }
}

// S_FALSE and HRESULT(2) are success codes too, so a SUCCEEDED test on the page's answer would
// apply pages that did not say S_OK. These two cases catch that.
TEST_F(EditorDialogTest, AppliesTheShownPageOnlyWhenItAnswersExactlyOk)
{
    struct Case {
        const char* name;
        HRESULT dirty;
        bool applied;
    } cases[] = {
        {"S_OK", S_OK, true},
        {"S_FALSE", S_FALSE, false},
        {"other success code", HRESULT(2), false},
        {"E_FAIL", E_FAIL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe->resetCounters();
        probe->setDirtyAnswer(pageTone, c.dirty);
        auto dialog = std::make_unique<PluginEditorDialog>();
        ASSERT_TRUE(dialog->createPages(effect.get()));
        ASSERT_TRUE(dialog->create(host.handle()));
        // At one tick every 100 ms this leaves room for about six, while the checks ask for three,
        // so a slow machine does not fail the test.
        pumpMessages(650);
        PageCounters tone = counters(pageTone);
        EXPECT_GE(tone.dirtyChecks, 3) << "the timer asks every 100 ms";
        if (c.applied)
            EXPECT_GE(tone.applies, 3) << "a page that stays dirty is applied at every tick";
        else
            EXPECT_EQ(tone.applies, 0);
        EXPECT_EQ(counters(pageSpace).dirtyChecks, 0) << "only the page on show is asked";
    }
}

TEST_F(EditorDialogTest, AChangeOnAPageIsAppliedOnce)
{
    auto dialog = std::make_unique<PluginEditorDialog>();
    ASSERT_TRUE(dialog->createPages(effect.get()));
    ASSERT_TRUE(dialog->create(host.handle()));
    // Long enough for about two ticks on a page that nobody has touched.
    pumpMessages(250);
    EXPECT_EQ(counters(pageTone).applies, 0) << "a clean page is not applied";

    HWND page = nullptr;
    // The page is found by the button it carries, not by being visible, so the click surely
    // reaches the page that has the step control.
    for (HWND child = GetWindow(dialog->window(), GW_CHILD); child && !page; child = GetWindow(child, GW_HWNDNEXT))
        if (GetDlgItem(child, pageStepButton)) page = child;
    ASSERT_NE(page, nullptr);
    SendMessageW(GetDlgItem(page, pageStepButton), BM_CLICK, 0, 0);
    // About four ticks pass. The first applies the edit and the later ones must find the page
    // clean again, so the count stays at 1.
    pumpMessages(400);
    EXPECT_EQ(counters(pageTone).applies, 1);
    // Starts at a value that the check rejects, so a getValue that writes nothing cannot pass for
    // success.
    float mode = -1;
    probe->getValue(paramMode, &mode);
    EXPECT_EQ(mode, 1.0f) << "the page's control changed the effect";
}

// An empty list is a success with nothing to show, unlike an effect that offers no list at all,
// for which createPages answers false.
TEST_F(EditorDialogTest, AnEmptyPageListOpensAWindowWithoutTabs)
{
    ComPtr<IUnknown> empty = makeEffect(CLSID_EmptyPagesEffect);
    ASSERT_TRUE(empty);
    auto dialog = std::make_unique<PluginEditorDialog>();
    ASSERT_TRUE(dialog->createPages(empty.get()));
    EXPECT_EQ(dialog->pageCount(), 0u);
    EXPECT_EQ(dialog->pageWidth(), 0);
    EXPECT_EQ(dialog->pageHeight(), 0);
    ASSERT_TRUE(dialog->create(host.handle()));
    // Lets the apply timer's period pass about twice with no current page, which must do no harm.
    pumpMessages(250);
    EXPECT_EQ(SendMessageW(dialog->tabWindow(), TCM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(dialog->currentPageIndex(), -1);
}

TEST_F(EditorDialogTest, AnEffectWithoutPageListHasNoPages)
{
    ComPtr<IUnknown> bare = makeEffect(CLSID_BareEffect);
    ASSERT_TRUE(bare);
    PluginEditorDialog dialog;
    EXPECT_FALSE(dialog.createPages(bare.get()));
    EXPECT_FALSE(dialog.createPages(nullptr));
    EXPECT_EQ(dialog.pageCount(), 0u);
}

TEST_F(EditorDialogTest, PagesAreMadeOnce)
{
    PluginEditorDialog dialog;
    ASSERT_TRUE(dialog.createPages(effect.get()));
    // A repeated call succeeds but keeps the pages it has: the created counters below stay at 1.
    ASSERT_TRUE(dialog.createPages(effect.get()));
    EXPECT_EQ(dialog.pageCount(), 3u);
    for (int page = 0; page < pageKindCount; ++page) EXPECT_EQ(counters(page).created, 1);
}

// The failure is set on the second of three pages. The first must be released again, the third
// must never be made, and the second counts as created only when it fails after its creation, at
// the site or the objects.
TEST_F(EditorDialogTest, AFailedPageReleasesThePagesMadeBeforeIt)
{
    struct Case {
        const char* name;
        PageFailure failure;
        LONG spaceCreated;
    } cases[] = {
        {"creation", pageFailCreate, 0},
        {"page site", pageFailSetSite, 1},
        {"objects", pageFailSetObjects, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe->resetCounters();
        probe->setPageFailure(pageSpace, c.failure);
        PluginEditorDialog dialog;
        EXPECT_FALSE(dialog.createPages(effect.get()));
        EXPECT_EQ(dialog.pageCount(), 0u);
        EXPECT_EQ(counters(pageTone).created, 1);
        EXPECT_EQ(counters(pageTone).destroyed, 1);
        EXPECT_EQ(counters(pageSpace).created, c.spaceCreated);
        EXPECT_EQ(counters(pageSpace).destroyed, c.spaceCreated);
        EXPECT_EQ(counters(pageUntitled).created, 0);
        // The one reference left is the dialog's own; a higher count would mean that a released
        // page still held the site.
        EXPECT_EQ(dialog.siteReferences(), 1) << "released pages gave their site back";

        // A later try starts from nothing.
        probe->setPageFailure(pageSpace, pageFailNone);
        ASSERT_TRUE(dialog.createPages(effect.get()));
        EXPECT_EQ(dialog.pageCount(), 3u);
        // Over both tries the first page was created twice and destroyed once, so one instance is
        // alive: 2 - 1 = 1.
        EXPECT_EQ(counters(pageTone).created - counters(pageTone).destroyed, 1);
    }
}

// Losing the window ends the window's part of the life cycle only: the page on show is
// deactivated, but the page objects stay and serve a second create under another host.
TEST_F(EditorDialogTest, TheHostsWindowMayGoFirst)
{
    auto dialog = std::make_unique<PluginEditorDialog>();
    ASSERT_TRUE(dialog->createPages(effect.get()));
    ASSERT_TRUE(dialog->create(host.handle()));
    clickTab(dialog->tabWindow(), 1);
    host.destroy();
    EXPECT_EQ(dialog->window(), nullptr);
    EXPECT_EQ(dialog->pageCount(), 3u) << "the pages outlive the window";

    EXPECT_EQ(counters(pageSpace).deactivates, 1) << "the page on show goes with the window";

    HostWindow second;
    ASSERT_TRUE(dialog->create(second.handle()));
    pumpMessages(50);
    EXPECT_EQ(SendMessageW(dialog->tabWindow(), TCM_GETITEMCOUNT, 0, 0), 3);
    // The second window starts at the first tab again, although the second was on show when the
    // old window went.
    EXPECT_EQ(dialog->currentPageIndex(), 0);
    EXPECT_EQ(counters(pageTone).activates, 2);
    EXPECT_EQ(counters(pageTone).refusedActivates, 0);
    EXPECT_NE(shownPageWindow(*dialog), nullptr) << "the editor opened blank";
    // Locals are destroyed in reverse order, so second would go before dialog. The explicit reset
    // closes the editor while its host still exists and lets the destroyed counters be read.
    dialog.reset();
    for (int page = 0; page < pageKindCount; ++page) EXPECT_EQ(counters(page).destroyed, 1);
}

TEST_F(EditorDialogTest, ThePageSiteAnswers)
{
    PluginEditorDialog dialog;
    IPropertyPageSite* site = dialog.pageSite();
    LCID locale = 0;
    EXPECT_EQ(site->GetLocaleID(&locale), S_OK);
    EXPECT_EQ(locale, GetThreadLocale());
    // A marker that is only compared, never dereferenced; it shows whether the failing call wrote
    // to its argument.
    IUnknown* container = reinterpret_cast<IUnknown*>(0x1234);
    EXPECT_EQ(site->GetPageContainer(&container), E_FAIL);
    EXPECT_EQ(container, reinterpret_cast<IUnknown*>(0x1234)) << "the out argument is left alone";
    EXPECT_EQ(site->OnStatusChange(PROPPAGESTATUS_DIRTY), S_OK);
    MSG message{};
    message.message = WM_NULL;
    EXPECT_EQ(site->TranslateAccelerator(&message), S_FALSE);

    ComPtr<IUnknown> unknown;
    EXPECT_EQ(site->QueryInterface(IID_IUnknown, unknown.putVoid()), S_OK);
    // The dialog's own reference plus the one that QueryInterface added. The refused interface
    // further down must add none, so the count is back at 1.
    EXPECT_EQ(dialog.siteReferences(), 2);
    unknown.reset();
    ComPtr<IPropertyPage> page;
    EXPECT_EQ(site->QueryInterface(IID_IPropertyPage, page.putVoid()), E_NOINTERFACE);
    EXPECT_EQ(dialog.siteReferences(), 1);
}

}  // namespace
