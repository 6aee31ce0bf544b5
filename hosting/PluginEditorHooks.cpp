#include "hosting/HostedPlugin.h"

// Not built yet: an effect without pages.
KorvelInt HostedPlugin::prepareEditor() { return 0; }
void HostedPlugin::editorRect(KorvelInt* left, KorvelInt* top, KorvelInt* width, KorvelInt* height)
{
    if (left) *left = 0;
    if (top) *top = 0;
    if (width) *width = 0;
    if (height) *height = 0;
}
KorvelInt HostedPlugin::openEditor(void*) { return 0; }
void HostedPlugin::closeEditor() {}
