// PluginEditorDialog: the frame that shows a hosted effect's property pages
// in tabs, as a modeless child dialog inside a window of the host.
//
// Owned by the HostedPlugin, which makes it (with its pages) on demand and
// deletes it to close the editor; the window may die earlier with the host's
// window, the pages stay until the object goes. One page is active and shown
// at a time; every 100 ms it is applied when it says it is dirty, and it is
// applied (when dirty) and deactivated whenever it is left: for another tab,
// when the window goes, when the editor closes. Window messages, the timer
// and every call run on the thread that owns the host's window; there is no
// lock.
#pragma once

#include "editor/DialogWindow.h"
#include "support/ComPtr.h"

#include <ocidl.h>

#include <cstdint>
#include <vector>

class PluginEditorDialog final : public DialogWindow {
public:
    PluginEditorDialog() noexcept;
    // Applies the current page when dirty and deactivates it, releases
    // every page, destroys the window.
    ~PluginEditorDialog() override;

    // Makes the effect's pages, each with this dialog as site and the effect
    // as its one object. TRUE once they exist (also for an empty page list);
    // FALSE when the effect has no page list or a page fails, in which case
    // the pages made so far are released again.
    BOOL createPages(IUnknown* effect) noexcept;
    // Size in pixels of the first page; 0 until pages exist.
    int32_t pageWidth() const noexcept { return firstPageWidth; }
    int32_t pageHeight() const noexcept { return firstPageHeight; }
    // Size in pixels of the editor's window as showPage makes it for the
    // first page (without pages, as the template makes it): the page with
    // the tab control's insets around it, measured on a window (the
    // editor's own, or one made and gone again for the purpose). {0, 0}
    // when it cannot be known: without a display no window can be made.
    SIZE editorSize() noexcept;

    // Shows pages[index] in the tab control's display area, sizing the
    // window to it; FALSE for an index out of range or a page that would not
    // come up.
    BOOL showPage(int index) noexcept;

    // For tests and diagnostics.
    size_t pageCount() const noexcept { return pages.size(); }
    int currentPageIndex() const noexcept { return currentPage; }
    HWND tabWindow() const noexcept { return tabControl.window(); }
    IPropertyPageSite* pageSite() noexcept { return &site; }
    LONG siteReferences() const noexcept { return references; }

protected:
    BOOL onInitDialog() noexcept override;
    bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) noexcept override;

private:
    // The site every page gets. Its references count on the dialog, which
    // they do not keep alive: the HostedPlugin deletes the dialog.
    class PageSite final : public IPropertyPageSite {
    public:
        explicit PageSite(PluginEditorDialog& owner) noexcept : owner(owner) {}
        // IUnknown
        STDMETHODIMP QueryInterface(REFIID iid, void** out) noexcept override;
        STDMETHODIMP_(ULONG) AddRef() noexcept override;
        STDMETHODIMP_(ULONG) Release() noexcept override;
        // IPropertyPageSite
        STDMETHODIMP OnStatusChange(DWORD flags) noexcept override;
        STDMETHODIMP GetLocaleID(LCID* locale) noexcept override;
        STDMETHODIMP GetPageContainer(IUnknown** container) noexcept override;
        STDMETHODIMP TranslateAccelerator(MSG* message) noexcept override;

    private:
        PluginEditorDialog& owner;
    };

    // The page on show, if any, applied when dirty and deactivated.
    void leavePage() noexcept;
    // One tab per page, titled as the page says.
    void insertTabs(TabControl& tabs) noexcept;
    bool measureFrame() noexcept;

    int32_t pagesCreated = 0;
    int32_t firstPageWidth = 0;
    int32_t firstPageHeight = 0;
    TabControl tabControl;
    std::vector<ComPtr<IPropertyPage>> pages;  // tab i shows pages[i]
    int currentPage = -1;
    bool pageActive = false;  // pages[currentPage] was activated
    // What measureFrame found: the tab control's display area in a window of
    // 1000 x 1000, and the window's size as the template makes it.
    bool frameMeasured = false;
    RECT tabArea{};
    SIZE emptySize{};
    PageSite site{*this};
    LONG references = 1;
};
