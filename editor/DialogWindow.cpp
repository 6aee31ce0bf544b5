/*
 * Creates a modeless dialog from a template resource and ties the window to its C++ object. The
 * object's address travels as the creation parameter to WM_INITDIALOG, which stores it in
 * DWLP_USER and sets hwnd; later messages find the object through that slot and go to onMessage.
 * WM_NCDESTROY undoes both bindings. The tab control methods are thin wrappers that send messages
 * to their own hwnd.
 */
#include "editor/DialogWindow.h"

namespace {

// The module that holds this code, and with it the dialog templates: the
// module's DLL, or a program that links the editor in with the resources.
HMODULE ownModule() noexcept
{
    HMODULE module = nullptr;
    // Looked up by this function's own address, so a DLL finds itself and not the host program.
    // The reference count stays unchanged, so nothing has to be released.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ownModule), &module);
    return module;
}

void initCommonControls() noexcept
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
}

}  // namespace

DialogWindow::~DialogWindow()
{
    destroyWindow();
}

HWND DialogWindow::createFromTemplate(UINT templateId, HWND parent, DLGPROC procedure, LPARAM parameter) noexcept
{
    initCommonControls();
    HMODULE module = ownModule();
    // The templates are German-language resources; take any language the
    // module has if that one is missing.
    HRSRC found = FindResourceExW(module, MAKEINTRESOURCEW(5) /* RT_DIALOG */, MAKEINTRESOURCEW(templateId),
                                  MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN));
    // FindResourceW takes the name before the type, the reverse of FindResourceExW.
    if (!found) found = FindResourceW(module, MAKEINTRESOURCEW(templateId), MAKEINTRESOURCEW(5));
    if (!found) return nullptr;
    HGLOBAL loaded = LoadResource(module, found);
    const DLGTEMPLATE* dialogTemplate = loaded ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : nullptr;
    if (!dialogTemplate) return nullptr;
    return CreateDialogIndirectParamW(module, dialogTemplate, parent, procedure, parameter);
}

BOOL DialogWindow::create(HWND parent) noexcept
{
    if (hwnd) return FALSE;
    HWND made = createFromTemplate(templateId, parent, dialogProc, LPARAM(this));
    // WM_INITDIALOG already bound hwnd; a window that failed to come up
    // leaves it null.
    return made != nullptr && hwnd == made;
}

void DialogWindow::destroyWindow() noexcept
{
    if (hwnd) {
        HWND old = hwnd;
        // Sends WM_NCDESTROY before it returns, so dialogProc has normally nulled hwnd by the next
        // line.
        DestroyWindow(old);
        hwnd = nullptr;
    }
}

BOOL DialogWindow::preTranslateMessage(MSG* message) noexcept
{
    if (!hwnd || !message) return FALSE;
    bool input = (message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST) ||
                 (message->message >= WM_MOUSEFIRST && message->message <= WM_MOUSELAST);
    if (!input) return FALSE;
    // TRUE means the message has been processed here, and the caller must not translate or
    // dispatch it again.
    return IsDialogMessageW(hwnd, message);
}

INT_PTR CALLBACK DialogWindow::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    DialogWindow* self;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<DialogWindow*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, LONG_PTR(self));
        self->hwnd = window;
        return self->onInitDialog();
    }
    self = reinterpret_cast<DialogWindow*>(GetWindowLongPtrW(window, DWLP_USER));
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, while the slot is still zero; they
    // get the default handling.
    if (!self) return FALSE;
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, DWLP_USER, 0);
        if (self->hwnd == window) self->hwnd = nullptr;
        return FALSE;
    }
    LRESULT result = 0;
    if (!self->onMessage(message, wParam, lParam, result)) return FALSE;
    // A dialog procedure's return value says only that the message was handled; the result itself
    // goes through this slot. It is written after onMessage because messages nested in that call
    // may overwrite it.
    SetWindowLongPtrW(window, DWLP_MSGRESULT, LONG_PTR(result));
    return TRUE;
}

int TabControl::insertItem(int index, const char* title) noexcept
{
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(title ? title : "");
    return int(SendMessageA(hwnd, TCM_INSERTITEMA, WPARAM(index), LPARAM(&item)));
}

int TabControl::itemCount() const noexcept
{
    return int(SendMessageW(hwnd, TCM_GETITEMCOUNT, 0, 0));
}

int TabControl::currentSelection() const noexcept
{
    return int(SendMessageW(hwnd, TCM_GETCURSEL, 0, 0));
}

void TabControl::adjustRect(BOOL larger, RECT* rect) const noexcept
{
    // Rewrites rect in place: TRUE turns a display area into the window rectangle around it, FALSE
    // the reverse.
    SendMessageW(hwnd, TCM_ADJUSTRECT, WPARAM(larger), LPARAM(rect));
}
