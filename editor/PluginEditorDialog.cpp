#include "editor/PluginEditorDialog.h"

#include "resources/resource.h"
#include "support/Check.h"
#include "support/Text.h"
#include "support/UniqueHandle.h"

#include <new>

namespace {

// A page's information, with its strings freed: its size and title. A page
// whose GetPageInfo fails counts as untitled and of size 0 x 0.
struct PageInfo {
    SIZE size{0, 0};
    CString title;
    bool hasTitle = false;
};

PageInfo pageInfo(IPropertyPage* page)
{
    PROPPAGEINFO info{};
    info.cb = sizeof info;
    PageInfo result;
    const bool answered = SUCCEEDED(page->GetPageInfo(&info));
    // The page's texts are ours to free, whatever it answered.
    UniqueTaskMemory<OLECHAR> title(info.pszTitle), doc(info.pszDocString), help(info.pszHelpFile);
    if (answered) {
        result.size = info.size;
        if (title) {
            result.hasTitle = true;
            result.title = narrowFromWide(title.get());
        }
    }
    return result;
}

constexpr UINT_PTR applyTimer = 0;
constexpr UINT applyIntervalMs = 100;

// The tab control's display area in a window of 1000 x 1000: its insets are
// the same for any size.
RECT displayArea(const TabControl& tabs) noexcept
{
    RECT area{0, 0, 1000, 1000};
    tabs.adjustRect(FALSE, &area);
    return area;
}

SIZE around(SIZE page, const RECT& area) noexcept
{
    return SIZE{page.cx + 1000 - (area.right - area.left), page.cy + 1000 - (area.bottom - area.top)};
}

INT_PTR CALLBACK probeProcedure(HWND, UINT message, WPARAM, LPARAM) noexcept
{
    return message == WM_INITDIALOG;
}

}  // namespace

PluginEditorDialog::PluginEditorDialog() noexcept : DialogWindow(IDD_PLUGIN_EDITOR) {}

PluginEditorDialog::~PluginEditorDialog()
{
    // The page on show is the only active one: an edit made since the last
    // tick is applied before it goes.
    leavePage();
    for (auto& page : pages) page.reset();
    pages.clear();
    destroyWindow();
}

void PluginEditorDialog::leavePage() noexcept
{
    if (currentPage < 0 || size_t(currentPage) >= pages.size()) return;
    IPropertyPage* page = pages[size_t(currentPage)].get();
    currentPage = -1;
    if (!pageActive) return;
    pageActive = false;
    if (page->IsPageDirty() == S_OK) page->Apply();
    page->Deactivate();
}

BOOL PluginEditorDialog::createPages(IUnknown* effect) noexcept
{
    if (pagesCreated) return TRUE;
    if (!effect) return FALSE;
    try {
        ComPtr<ISpecifyPropertyPages> pageList;
        check(effect->QueryInterface(IID_ISpecifyPropertyPages, pageList.putVoid()));
        CAUUID ids{0, nullptr};
        const HRESULT listed = pageList->GetPages(&ids);
        // Whatever the effect handed over goes, whether or not it succeeded.
        UniqueTaskMemory<GUID> idMemory(ids.pElems);
        check(listed);
        pageList.reset();
        checkThat(ids.cElems == 0 || ids.pElems != nullptr, E_POINTER);

        // Pages made so far go again if a later one fails, so that another
        // try starts from nothing.
        std::vector<ComPtr<IPropertyPage>> made;
        made.reserve(ids.cElems);
        for (ULONG i = 0; i < ids.cElems; ++i) {
            ComPtr<IPropertyPage> page;
            check(CoCreateInstance(ids.pElems[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, page.putVoid()));
            made.push_back(page);
            check(page->SetPageSite(&site));
            IUnknown* objects[1] = {effect};
            check(page->SetObjects(1, objects));
        }

        if (!made.empty()) {
            PageInfo first = pageInfo(made.front().get());
            firstPageWidth = first.size.cx;
            firstPageHeight = first.size.cy;
        }
        pages = std::move(made);
        pagesCreated = 1;
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

void PluginEditorDialog::insertTabs(TabControl& tabs) noexcept
{
    try {
        for (size_t i = 0; i < pages.size(); ++i) {
            PageInfo info = pageInfo(pages[i].get());
            tabs.insertItem(int(i), info.hasTitle ? info.title.c_str() : nullptr);
        }
    } catch (...) {
        // A title that could not be converted leaves its tab out; the pages
        // stay reachable through the others.
    }
}

SIZE PluginEditorDialog::editorSize() noexcept
{
    if (!frameMeasured) frameMeasured = measureFrame();
    if (!frameMeasured) return SIZE{0, 0};
    if (pages.empty()) return emptySize;
    return around(SIZE{firstPageWidth, firstPageHeight}, tabArea);
}

bool PluginEditorDialog::measureFrame() noexcept
{
    // The window that showPage sizes, or one of the same template made for
    // the purpose and gone again: the tab control's insets depend on its
    // font and its tabs, which only a window shows.
    HWND measured = window();
    UniqueWindow holder;
    TabControl tabs;
    if (measured) {
        tabs.attach(tabControl.window());
    } else {
        holder.reset(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
        if (!holder) return false;  // no display
        measured = createFromTemplate(IDD_PLUGIN_EDITOR, holder.get(), probeProcedure, 0);
        if (!measured) return false;
        tabs.attach(GetDlgItem(measured, IDC_PAGE_TABS));
        insertTabs(tabs);
    }
    if (!tabs.window()) return false;
    tabArea = displayArea(tabs);
    RECT frame{};
    GetWindowRect(measured, &frame);
    emptySize = SIZE{frame.right - frame.left, frame.bottom - frame.top};
    return true;
}

BOOL PluginEditorDialog::onInitDialog() noexcept
{
    tabControl.attach(GetDlgItem(window(), IDC_PAGE_TABS));
    SetWindowTextA(window(), "Direct-X Plugin");
    insertTabs(tabControl);
    showPage(0);
    // Never killed: it ends with the window.
    SetTimer(window(), applyTimer, applyIntervalMs, nullptr);
    return TRUE;
}

BOOL PluginEditorDialog::showPage(int index) noexcept
{
    if (index < 0 || size_t(index) >= pages.size()) return FALSE;
    try {
        IPropertyPage* page = pages[size_t(index)].get();
        SIZE size = pageInfo(page).size;
        // Deactivated, not only hidden: a page may refuse to be activated
        // again while it is active, which would leave its tab blank.
        leavePage();

        // The window as large as the page with the tab control around it,
        // the page at the display area's top left corner.
        RECT area = displayArea(tabControl);
        SIZE frame = around(size, area);
        MoveWindow(window(), 0, 0, frame.cx, frame.cy, TRUE);
        MoveWindow(tabControl.window(), 0, 0, frame.cx, frame.cy, TRUE);
        RECT pageRect{area.left, area.top, area.left + size.cx, area.top + size.cy};

        currentPage = index;
        if (FAILED(page->Activate(window(), &pageRect, TRUE))) return FALSE;
        pageActive = true;
        if (FAILED(page->Show(SW_SHOW))) return FALSE;
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

bool PluginEditorDialog::onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) noexcept
{
    switch (message) {
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->idFrom == IDC_PAGE_TABS && header->code == UINT(TCN_SELCHANGE))
            showPage(tabControl.currentSelection());
        return false;
    }
    case WM_GETDLGCODE:
        // The host's dialog manager then passes every key on to the pages.
        result = DefWindowProcW(window(), message, wParam, lParam) | DLGC_WANTALLKEYS;
        return true;
    case WM_DESTROY:
        // The window goes, also with the host's: the page on show is applied
        // and deactivated while its own window still exists, so that a new
        // window can activate it again.
        leavePage();
        return false;
    case WM_TIMER:
        if (currentPage >= 0 && size_t(currentPage) < pages.size()) {
            IPropertyPage* page = pages[size_t(currentPage)].get();
            // Only a plain S_OK means dirty; S_FALSE and errors count as clean.
            if (page->IsPageDirty() == S_OK) page->Apply();
        }
        return false;
    default:
        // WM_CANCELMODE and WM_KEYDOWN included: default processing.
        return false;
    }
}

// PageSite

STDMETHODIMP PluginEditorDialog::PageSite::QueryInterface(REFIID iid, void** out) noexcept
{
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPropertyPageSite) {
        *out = static_cast<IPropertyPageSite*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) PluginEditorDialog::PageSite::AddRef() noexcept
{
    return ULONG(InterlockedIncrement(&owner.references));
}

STDMETHODIMP_(ULONG) PluginEditorDialog::PageSite::Release() noexcept
{
    return ULONG(InterlockedDecrement(&owner.references));
}

STDMETHODIMP PluginEditorDialog::PageSite::OnStatusChange(DWORD) noexcept
{
    // Dirty pages are found by the timer.
    return S_OK;
}

STDMETHODIMP PluginEditorDialog::PageSite::GetLocaleID(LCID* locale) noexcept
{
    if (!locale) return E_POINTER;
    *locale = GetThreadLocale();
    return S_OK;
}

STDMETHODIMP PluginEditorDialog::PageSite::GetPageContainer(IUnknown**) noexcept
{
    return E_FAIL;
}

STDMETHODIMP PluginEditorDialog::PageSite::TranslateAccelerator(MSG* message) noexcept
{
    return owner.preTranslateMessage(message) ? S_OK : S_FALSE;
}
