// The editor hooks of plug-ins made through the loaded module.
#include "tests/editor/EditorTestSupport.h"

#include "editor/PluginEditorDialog.h"
#include "hosting/HostedPlugin.h"

#include <gtest/gtest.h>

namespace {

// Opens, measures, closes and reopens the editors of hosted plug-ins inside a real parent window,
// and reads the page counters that the test effect keeps meanwhile. Each test makes its own
// plug-in through the module, calls it as a host would and pumps messages, so that window work is
// done before the results are read. The fixture's members go in reverse order: the module first,
// then the host window, then COM. Plug-in handles are locals of the tests, so they are released
// before all three.
class PluginEditorTest : public ::testing::Test {
protected:
    ComApartment com;
    HostWindow host;
    HostedModule module;
};

// Declares two variables in the caller's scope, so it must stand as a statement of its own.
// GTEST_SKIP leaves the whole test, so nothing after the macro runs without a plug-in. The
// counters are reset last, so making the plug-in does not count.
#define MAKE_OR_SKIP(name, clsidText)                                                         \
    PluginHandle name(module.create(clsidText));                                              \
    if (!name) GTEST_SKIP() << "no plug-in of the test effect: hosting cannot make it yet"; \
    ComPtr<IParamEffectProbe> name##Probe = probeOfPlugin(name.get());                        \
    ASSERT_TRUE(name##Probe);                                                                 \
    name##Probe->resetCounters()

// The cast is unchecked and holds only for plug-ins that really are HostedPlugin objects.
HWND editorWindowOf(PluginBase* plugin)
{
    PluginEditorDialog* dialog = static_cast<HostedPlugin*>(plugin)->editorDialog();
    return dialog ? dialog->window() : nullptr;
}

// The size the host is told is the size the editor's window takes when it
// opens: the first page with the tab control around it, measured on the
// platform's own tab control; without pages, the template's size.
TEST_F(PluginEditorTest, EditorRectIsTheSizeOfTheWindowThatOpens)
{
    const struct Case {
        const char* name;
        const char* clsidText;
    } cases[] = {
        {"three test pages", PARAM_EFFECT_CLSID_TEXT},
        {"an empty page list", EMPTY_PAGES_EFFECT_CLSID_TEXT},
        {"the sample echo", "{95618A55-CA62-4184-A588-65442E6C5265}"},
        {"the sample gain/tone", "{A6A8526F-9347-4160-A1B8-1FFD27D42E95}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginHandle plugin(module.create(c.clsidText));
        ASSERT_TRUE(plugin);
        // Starting at -1 shows that the zeros expected for left and top were written by the call.
        KorvelInt left = -1, top = -1, width = -1, height = -1;
        plugin->editorRect(&left, &top, &width, &height);
        EXPECT_EQ(left, 0);
        EXPECT_EQ(top, 0);
        EXPECT_GT(width, 0);
        EXPECT_GT(height, 0);
        EXPECT_EQ(editorWindowOf(plugin.get()), nullptr) << "asking for the size opens no window";
        ASSERT_NE(plugin->openEditor(host.handle()), 0);
        pumpMessages(30);
        // The rectangle is in screen coordinates and depends on where the host stands, so only its
        // differences are compared.
        RECT window{};
        ASSERT_TRUE(GetWindowRect(editorWindowOf(plugin.get()), &window));
        EXPECT_EQ(window.right - window.left, width);
        EXPECT_EQ(window.bottom - window.top, height);
        plugin->closeEditor();
    }

    MAKE_OR_SKIP(bare, BARE_EFFECT_CLSID_TEXT);
    KorvelInt left = -1, top = -1, width = -1, height = -1;
    bare->editorRect(&left, &top, &width, &height);
    // Four untouched values would add up to -4, so the sum shows that the rectangle was written
    // even without an editor.
    EXPECT_EQ(left + top + width + height, 0);
    EXPECT_EQ(bare->prepareEditor(), 0);
    EXPECT_EQ(bare->openEditor(host.handle()), 0);
    EXPECT_EQ(editorWindowOf(bare.get()), nullptr);
}

TEST_F(PluginEditorTest, OpeningTwiceGivesOneWindowAndReopeningNewPages)
{
    MAKE_OR_SKIP(plugin, PARAM_EFFECT_CLSID_TEXT);
    ASSERT_NE(plugin->openEditor(host.handle()), 0);
    pumpMessages(50);
    HWND first = editorWindowOf(plugin.get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetParent(first), host.handle());
    EXPECT_NE(plugin->openEditor(host.handle()), 0);
    EXPECT_EQ(plugin->openEditor(nullptr), 0) << "already open: the answer only says the window was given";
    EXPECT_EQ(editorWindowOf(plugin.get()), first);
    PageCounters tone{};
    pluginProbe->getPageCounters(pageTone, &tone);
    EXPECT_EQ(tone.created, 1);
    // The two further openEditor calls created and activated no page again.
    EXPECT_EQ(tone.activates, 1);

    plugin->closeEditor();
    pumpMessages(20);
    // Closing destroys the window rather than hiding it. The old handle is tested before the next
    // opening, since Windows may give the same value out again.
    EXPECT_FALSE(IsWindow(first));
    pluginProbe->getPageCounters(pageTone, &tone);
    EXPECT_EQ(tone.deactivates, 1);
    EXPECT_EQ(tone.destroyed, 1);

    ASSERT_NE(plugin->openEditor(host.handle()), 0);
    pumpMessages(50);
    EXPECT_NE(editorWindowOf(plugin.get()), nullptr);
    for (int page = 0; page < pageKindCount; ++page) {
        PageCounters c{};
        pluginProbe->getPageCounters(DWORD(page), &c);
        // The counters run on from the first opening, so 2 means one page of each kind per
        // opening, though no tab was clicked.
        EXPECT_EQ(c.created, 2) << "page " << page;
    }
    plugin->closeEditor();
    // The second close finds no editor open and has to be accepted.
    plugin->closeEditor();
}

TEST_F(PluginEditorTest, APageChangeReachesTheHost)
{
    MAKE_OR_SKIP(plugin, PARAM_EFFECT_CLSID_TEXT);
    struct Listener : ParameterListener {
        void parameterChanged(PluginBase*, KorvelInt index, float value) override
        {
            lastIndex = index;
            lastValue = value;
            ++count;
        }
        void pluginClosing(PluginBase*) override {}
        KorvelInt lastIndex = -1;
        float lastValue = -1;
        int count = 0;
    } listener;
    plugin->setParamListener(&listener);
    ASSERT_NE(plugin->openEditor(host.handle()), 0);
    pumpMessages(50);
    HWND page = nullptr;
    // The editor window's direct children include more than pages; the page wanted is the one that
    // holds the step button.
    for (HWND child = GetWindow(editorWindowOf(plugin.get()), GW_CHILD); child && !page;
         child = GetWindow(child, GW_HWNDNEXT))
        if (GetDlgItem(child, pageStepButton)) page = child;
    ASSERT_NE(page, nullptr);
    SendMessageW(GetDlgItem(page, pageStepButton), BM_CLICK, 0, 0);
    pumpMessages(250);
    EXPECT_EQ(listener.count, 1);
    EXPECT_EQ(listener.lastIndex, paramMode);
    // The mode runs from 0 to 3, so a step to 1 is reported as (1 - 0) / 3.
    EXPECT_FLOAT_EQ(listener.lastValue, 1.0f / 3.0f);
    PageCounters tone{};
    pluginProbe->getPageCounters(pageTone, &tone);
    EXPECT_EQ(tone.applies, 1);
    // The listener was declared after the plug-in and dies before it, while a plug-in calls
    // pluginClosing on its listener when released. Detaching here keeps that call from reaching a
    // dead object.
    plugin->setParamListener(nullptr);
}

}  // namespace
