#include "hosting/HostedPlugin.h"

#include "editor/PluginEditorDialog.h"

#include <new>

KorvelInt HostedPlugin::prepareEditor() noexcept
{
    if (!editor) {
        editor = new (std::nothrow) PluginEditorDialog();
        if (!editor) return 0;
    }
    return editor->createPages(effect.get()) ? 1 : 0;
}

void HostedPlugin::editorRect(KorvelInt* left, KorvelInt* top, KorvelInt* width, KorvelInt* height) noexcept
{
    KorvelInt w = 0, h = 0;
    // Asking for the size makes the dialog object and its pages; the tab
    // control is measured on a window made and gone again. 0 x 0 when the
    // size cannot be known (no display).
    if (prepareEditor()) {
        SIZE size = editor->editorSize();
        w = size.cx;
        h = size.cy;
    }
    if (left) *left = 0;
    if (top) *top = 0;
    if (width) *width = w;
    if (height) *height = h;
}

KorvelInt HostedPlugin::openEditor(void* hostWindow) noexcept
{
    if (!prepareEditor()) return 0;
    if (!editor->window()) return editor->create(static_cast<HWND>(hostWindow)) ? 1 : 0;
    // Already open: nothing is made or moved.
    return hostWindow ? 1 : 0;
}

void HostedPlugin::closeEditor() noexcept
{
    // Deleting the dialog deactivates its current page, releases the pages
    // and destroys its window.
    delete editor;
    editor = nullptr;
}
