// DialogWindow and TabControl: the few pieces of a dialog framework the
// editor needs, on plain Win32 and the common controls.
//
// DialogWindow is a modeless dialog made from a template in this module's
// resources. The object owns its window: deleting it destroys the window.
// The window may also go first (with its parent); the object then simply has
// no window until create() is called again. All calls belong to the thread
// that owns the parent window.
#pragma once

#include <windows.h>
#include <commctrl.h>

class DialogWindow {
public:
    explicit DialogWindow(UINT templateId) noexcept : templateId(templateId) {}
    virtual ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    // Makes the window as a child of parent; onInitDialog runs inside.
    // FALSE when the template or the window could not be made.
    BOOL create(HWND parent) noexcept;
    // A window of the template alone, with a dialog procedure of the
    // caller's, for measuring what the template makes. Null when the
    // template or the window could not be made.
    static HWND createFromTemplate(UINT templateId, HWND parent, DLGPROC procedure, LPARAM parameter) noexcept;
    void destroyWindow() noexcept;
    HWND window() const noexcept { return hwnd; }

    // Keyboard and mouse messages meant for the dialog's controls: TRUE when
    // the dialog took the message.
    virtual BOOL preTranslateMessage(MSG* message) noexcept;

protected:
    // Runs while the window is made; answer TRUE to let the dialog manager
    // set the focus.
    virtual BOOL onInitDialog() noexcept { return TRUE; }
    // A message for the dialog procedure. Answer true with result set when
    // it was handled with a result; false leaves it to default processing.
    virtual bool onMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) noexcept
    {
        return false;
    }

private:
    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

    UINT templateId;
    HWND hwnd = nullptr;
};

// A tab control of a dialog, bound to its window after the dialog is made.
class TabControl {
public:
    void attach(HWND control) noexcept { hwnd = control; }
    HWND window() const noexcept { return hwnd; }

    // Inserts a tab with an ANSI title (null: no text); its index or -1.
    int insertItem(int index, const char* title) noexcept;
    int itemCount() const noexcept;
    int currentSelection() const noexcept;
    // TCM_ADJUSTRECT: with larger FALSE the window rectangle becomes the
    // display area.
    void adjustRect(BOOL larger, RECT* rect) const noexcept;

private:
    HWND hwnd = nullptr;
};
