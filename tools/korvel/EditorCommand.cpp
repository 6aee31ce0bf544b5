// korvel editor: an effect's editor (its property pages) inside a real host
// window; optionally a picture of the window, saved as PNG or BMP.
#include "support/Text.h"
#include "tools/korvel/Commands.h"
#include "tools/korvel/Console.h"
#include "tools/korvel/Files.h"
#include "tools/korvel/Png.h"
#include "tools/korvel/Session.h"

#include <cstring>

namespace {

const char help[] =
    "usage: korvel editor EFFECT [--screenshot FILE.png|FILE.bmp [--wait MS]]\n"
    "\n"
    "Opens the effect's editor (its property pages in tabs) in a host window.\n"
    "Changes made on the pages are printed as the host hears them. Close the\n"
    "window to end. Needs a display.\n"
    "\n"
    "  --screenshot FILE   wait, save a picture of the window (PNG, or BMP by its\n"
    "                      name) and end\n"
    "  --wait MS           how long to wait before the picture (default 1500)\n";

const wchar_t windowClass[] = L"KorvelEditorHost";

// Prints what the user changes on the effect's pages. May be called on the
// effect's own thread; it only reads names gathered beforehand.
class PrintingListener : public ParameterListener {
public:
    // Filled before the listener is registered and not changed after, so a callback on another
    // thread can read it without a lock.
    std::vector<std::string> names;
    void parameterChanged(PluginBase*, KorvelInt index, float value) override
    {
        // An index outside the gathered names, negative or too large, prints as "?" instead of
        // reading past the vector.
        const char* name = index >= 0 && size_t(index) < names.size() ? names[size_t(index)].c_str() : "?";
        print(Stream::out, "parameter %d (%s) = %.3f\n", int(index), name, double(value));
    }
    void pluginClosing(PluginBase*) override {}
};

LRESULT CALLBACK hostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Posts WM_QUIT, which ends the GetMessageW loop in run() once the window is destroyed.
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Handles messages for a given time, so that the editor can paint and answer while run() waits.
// With 0 it handles what is queued and returns.
void pump(DWORD milliseconds)
{
    const DWORD until = GetTickCount() + milliseconds;
    MSG message;
    for (;;) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // The signed difference holds across a wrap of the tick count: from 0xFFFFFFF0 a wait of
        // 100 ends at 84, and the first difference is -100, not a huge positive number.
        if (int(GetTickCount() - until) >= 0) return;
        // The queue has just been emptied. This sleeps until new input or for 20 ms, so the
        // deadline is checked again without spinning.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

bool endsWith(const std::string& s, const char* tail)
{
    // The length is tested first, since s.size() - n would wrap for a short name. Case is ignored:
    // "shot.BMP" matches ".bmp".
    const size_t n = std::strlen(tail);
    return s.size() >= n && equalsIgnoringCase(s.substr(s.size() - n), tail);
}

// The window's inside (the editor) as it is on screen, children included.
void saveWindowPicture(HWND window, const std::string& path)
{
    RECT r;
    GetClientRect(window, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) throw ToolError("the editor window has no size");
    HDC windowDc = GetDC(window);
    HDC memory = CreateCompatibleDC(windowDc);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // bits receives the address of the bitmap's own memory, so what is drawn through the memory DC
    // can be read there directly.
    HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) {
        DeleteDC(memory);
        ReleaseDC(window, windowDc);
        throw ToolError("cannot make a bitmap for the picture");
    }
    // The old object is kept to be selected back later: a bitmap cannot be deleted while a DC
    // holds it.
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The pixels of the window's surface. Wine: PrintWindow draws the window
    // but none of its children, so it would miss the whole editor.
    if (!BitBlt(memory, 0, 0, width, height, windowDc, 0, 0, SRCCOPY)) PrintWindow(window, memory, 1 /* client only */);
    // GDI may batch its drawing; the flush completes it before the pixels are read through bits.
    GdiFlush();
    // DIB rows are padded to a multiple of 4 bytes: a width of 5 has 15 bytes of pixels and a
    // stride of 16.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    const auto* pixels = static_cast<const uint8_t*>(bits);

    std::vector<uint8_t> file;
    // A BMP has the bitmap's own layout, padding and BGR order included, so its rows are copied as
    // one block. Any other ending gives a PNG.
    if (endsWith(path, ".bmp")) {
        BITMAPFILEHEADER header = {};
        // The copy keeps the negative height, so the rows are top-down in the file too.
        BITMAPINFOHEADER bmi = info.bmiHeader;
        header.bfType = 0x4D42;
        header.bfOffBits = sizeof header + sizeof bmi;
        header.bfSize = DWORD(header.bfOffBits + stride * height);
        file.resize(header.bfSize);
        std::memcpy(file.data(), &header, sizeof header);
        std::memcpy(file.data() + sizeof header, &bmi, sizeof bmi);
        std::memcpy(file.data() + header.bfOffBits, pixels, stride * height);
    } else {
        std::vector<uint8_t> rgb(size_t(width) * height * 3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Source rows are stride bytes apart, target rows width * 3, which drops the
                // padding; blue and red change places to give RGB.
                const uint8_t* bgr = pixels + size_t(y) * stride + size_t(x) * 3;
                uint8_t* out = rgb.data() + (size_t(y) * width + x) * 3;
                out[0] = bgr[2];
                out[1] = bgr[1];
                out[2] = bgr[0];
            }
        file = encodePng(width, height, rgb);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, windowDc);
    // The GDI objects are released by now, so a failed write can throw without leaking them.
    writeFileAtomically(path, file.data(), file.size());
}

// Goes from cheap checks to costly steps: the arguments, the picture's path, the effect, the size
// of its editor, and only then a window. With a picture it ends by itself; without one it stays
// until the user closes the window.
int run(const std::vector<std::string>& args)
{
    std::string name, picture;
    long waitMs = 1500;
    Arguments a(args, "editor");
    while (a.next()) {
        if (a.is("--screenshot")) picture = a.value();
        else if (a.is("--wait")) waitMs = parseInteger(a.value(), 0, 600000, "--wait");
        else if (a.isOption()) a.unknown();
        else if (!name.empty()) throw UsageError("give one effect");
        else name = a.current();
    }
    if (name.empty()) throw UsageError("give an effect");
    // Tried now, so that a path that cannot be written is reported before the wait and not after
    // it.
    if (!picture.empty()) checkWritable(picture);

    Session session;
    session.open(256);
    const EffectEntry entry = session.find(name);
    OwnedPlugin plugin = session.createOrThrow(entry);
    PluginBase* p = plugin.get();
    PrintingListener listener;
    for (int i = 0; i < p->paramCount(); ++i) listener.names.push_back(paramNameOf(p, i));
    p->setParamListener(&listener);

    KorvelInt left = 0, top = 0, width = 0, height = 0;
    p->editorRect(&left, &top, &width, &height);
    // The sizes start at 0, so a call that fills nothing in ends here too.
    if (width <= 0 || height <= 0) throw ToolError("'" + entry.name + "' has no editor (no property pages)");

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = hostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = windowClass;
    RegisterClassExW(&wc);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    RECT frame = {0, 0, LONG(width), LONG(height)};
    // Grows the rectangle by caption and borders, so that the inside comes out as width by height.
    // Left and top turn negative, hence the subtractions below.
    AdjustWindowRect(&frame, style, FALSE);
    const std::wstring title = L"Korvel - " + wideFromUtf8(entry.name);
    HWND window = CreateWindowExW(0, windowClass, title.c_str(), style, 40, 40, frame.right - frame.left,
                                  frame.bottom - frame.top, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) throw ToolError("cannot create a window (is there a display? set DISPLAY, or run under xvfb-run)");
    if (!p->openEditor(window)) {
        DestroyWindow(window);
        throw ToolError("the editor of '" + entry.name + "' did not open");
    }
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);

    if (!picture.empty()) {
        pump(DWORD(waitMs));
        // Repaints the window, its frame and its children at once; the short pump after it handles
        // messages that the painting posted before the picture is taken.
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
        pump(100);
        saveWindowPicture(window, picture);
        print(Stream::out, "editor    %s, %d x %d pixels\npicture   %s\n", entry.name.c_str(), int(width), int(height),
              picture.c_str());
        p->closeEditor();
        DestroyWindow(window);
        // Handles what destroying the window left in the queue, the quit message included.
        pump(0);
    } else {
        print(Stream::out, "editor    %s: close the window to end\n", entry.name.c_str());
        MSG message;
        // GetMessageW gives 0 for WM_QUIT and -1 on an error; both end the loop.
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        p->closeEditor();
    }
    // The listener is a local variable, so the plug-in has to let go of it before run() returns.
    p->setParamListener(nullptr);
    return 0;
}

}  // namespace

const Command editorCommand = {"editor", "open an effect's editor in a window; save a picture of it", help, run};
