/*
 * Gives the editor tests real windows, a message pump, access to the test effects' counters, a
 * hosted module and a watch on allocation sizes. Windows and timers here move only while
 * pumpMessages runs, so the window helpers pump briefly after acting. The allocation watch
 * redirects a module's import slots to counting wrappers; these share one set of file-wide
 * variables, so a single watch at a time may be in place, and it measures only between arm and
 * disarm.
 */
#include "tests/editor/EditorTestSupport.h"

#include "hosting/HostedPlugin.h"

#include <commctrl.h>

#include <cstdlib>
#include <cstring>

// HostWindow

namespace {

ATOM hostWindowClass()
{
    // The static is initialized once, so the class is registered once however many windows are
    // made; registering the name again would fail.
    static ATOM atom = [] {
        WNDCLASSW c{};
        c.lpfnWndProc = DefWindowProcW;
        c.hInstance = GetModuleHandleW(nullptr);
        c.hCursor = LoadCursor(nullptr, IDC_ARROW);
        // Windows takes a system colour plus one as a class brush, so that colour 0 is not
        // mistaken for no brush.
        c.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
        c.lpszClassName = L"KorvelTestHostWindow";
        return RegisterClassW(&c);
    }();
    return atom;
}

// One visible top-level frame for the whole program. Wine: hiding or
// destroying a mapped top-level window waits two seconds for a window
// manager that Xvfb does not have, so the frame stays until the end and each
// test's host window is a child of it.
HWND hostFrame()
{
    static HWND frame = [] {
        hostWindowClass();
        return CreateWindowExW(0, L"KorvelTestHostWindow", L"Korvel test host",
                               WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 10, 10, 660, 500, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    }();
    return frame;
}

}  // namespace

HostWindow::HostWindow()
{
    // The class needs no separate registration here: hostFrame() is evaluated as an argument,
    // before the call, and registers it.
    window = CreateWindowExW(0, L"KorvelTestHostWindow", L"", WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0,
                             640, 460, hostFrame(), nullptr, GetModuleHandleW(nullptr), nullptr);
    pumpMessages(20);
}

HostWindow::~HostWindow()
{
    destroy();
}

void HostWindow::destroy()
{
    // The handle is cleared after use, so the destructor may call this again after a test has
    // destroyed the window itself.
    if (window) DestroyWindow(window);
    window = nullptr;
    pumpMessages(10);
}

void pumpMessages(int milliseconds)
{
    // The body runs at least once, even for 0. Each round empties the queue and then sleeps for up
    // to 5 ms or until input arrives, so a wait may run slightly over. The unsigned subtraction
    // stays right when the tick count wraps.
    DWORD start = GetTickCount();
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (int(GetTickCount() - start) < milliseconds);
}

// Effects

ComPtr<IUnknown> makeEffect(const CLSID& clsid)
{
    // A failed creation leaves the pointer empty, which is how callers learn of it.
    ComPtr<IUnknown> effect;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, effect.putVoid());
    return effect;
}

ComPtr<IParamEffectProbe> probeOf(IUnknown* object)
{
    // Empty both for a null object and for one that does not offer the probe interface.
    ComPtr<IParamEffectProbe> probe;
    if (object) object->QueryInterface(IID_IParamEffectProbe, probe.putVoid());
    return probe;
}

void resetPageCounters(IParamEffectProbe* probe)
{
    if (probe) probe->resetCounters();
}

PageCounters pageCountersOf(IParamEffectProbe* probe, int page)
{
    // Without a probe all counts read as zero.
    PageCounters c{};
    if (probe) probe->getPageCounters(DWORD(page), &c);
    return c;
}

// HostedModule

HostedModule::HostedModule()
{
    factory = module.newFactory();
    if (!factory) return;
    filters = factory->newFilterEnumerator();
    dmos = factory->newDmoEnumerator();
    // The filter enumerator's run makes the graph every plug-in lives in.
    if (filters) filters->enumerate(44100, 256);
    if (dmos) dmos->enumerate(44100, 256);
}

HostedModule::~HostedModule()
{
    // Released in the reverse order of making, the factory after what it made. The module member
    // is destroyed only after this body.
    if (dmos) dmos->release();
    if (filters) filters->release();
    if (factory) factory->release();
}

PluginBase* HostedModule::create(const char* clsidText)
{
    return dmos ? dmos->createPluginById(clsidText) : nullptr;
}

ComPtr<IParamEffectProbe> probeOfPlugin(PluginBase* plugin)
{
    if (!plugin) return {};
    // The test program is built from the module's own sources: the object's
    // layout is the same on both sides.
    return probeOf(static_cast<HostedPlugin*>(plugin)->effectFilter());
}

// AllocationWatch

namespace {

// Zero means that nothing is watched, as no running thread has that id.
DWORD watchedThread = 0;
size_t largestRequest = 0;

void note(size_t size)
{
    // Keeps the maximum, not the sum: requests of 64, 4096 and 128 bytes leave 4096. Other threads
    // are ignored.
    if (watchedThread == GetCurrentThreadId() && size > largestRequest) largestRequest = size;
}

using MallocFn = void*(__cdecl*)(size_t);
using ReallocFn = void*(__cdecl*)(void*, size_t);
using CallocFn = void*(__cdecl*)(size_t, size_t);
using GlobalAllocFn = HGLOBAL(WINAPI*)(UINT, SIZE_T);
using GlobalReAllocFn = HGLOBAL(WINAPI*)(HGLOBAL, SIZE_T, UINT);
using HeapAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);

MallocFn realMalloc;
ReallocFn realRealloc;
CallocFn realCalloc;
GlobalAllocFn realGlobalAlloc;
GlobalReAllocFn realGlobalReAlloc;
HeapAllocFn realHeapAlloc;
HeapReAllocFn realHeapReAlloc;

void* __cdecl countingMalloc(size_t n) { note(n); return realMalloc(n); }
void* __cdecl countingRealloc(void* p, size_t n) { note(n); return realRealloc(p, n); }
// The request is the product: 4 elements of 256 bytes count as 1024.
void* __cdecl countingCalloc(size_t a, size_t b) { note(a * b); return realCalloc(a, b); }
HGLOBAL WINAPI countingGlobalAlloc(UINT f, SIZE_T n) { note(n); return realGlobalAlloc(f, n); }
HGLOBAL WINAPI countingGlobalReAlloc(HGLOBAL h, SIZE_T n, UINT f) { note(n); return realGlobalReAlloc(h, n, f); }
LPVOID WINAPI countingHeapAlloc(HANDLE h, DWORD f, SIZE_T n) { note(n); return realHeapAlloc(h, f, n); }
LPVOID WINAPI countingHeapReAlloc(HANDLE h, DWORD f, LPVOID p, SIZE_T n) { note(n); return realHeapReAlloc(h, f, p, n); }

// Ties an imported name to its wrapper and to the variable that keeps the real address, so
// patchImports can treat functions of different types alike.
struct Hook {
    const char* name;
    void* replacement;
    void** original;
};

Hook hookTable[] = {
    {"malloc", reinterpret_cast<void*>(countingMalloc), reinterpret_cast<void**>(&realMalloc)},
    {"realloc", reinterpret_cast<void*>(countingRealloc), reinterpret_cast<void**>(&realRealloc)},
    {"calloc", reinterpret_cast<void*>(countingCalloc), reinterpret_cast<void**>(&realCalloc)},
    {"GlobalAlloc", reinterpret_cast<void*>(countingGlobalAlloc), reinterpret_cast<void**>(&realGlobalAlloc)},
    {"GlobalReAlloc", reinterpret_cast<void*>(countingGlobalReAlloc), reinterpret_cast<void**>(&realGlobalReAlloc)},
    {"HeapAlloc", reinterpret_cast<void*>(countingHeapAlloc), reinterpret_cast<void**>(&realHeapAlloc)},
    {"HeapReAlloc", reinterpret_cast<void*>(countingHeapReAlloc), reinterpret_cast<void**>(&realHeapReAlloc)},
};

// Swaps the module's import slots of the hooked functions (install) or
// puts the originals back; answers how many slots were changed.
int patchImports(HMODULE module, bool install)
{
    // A module handle is the address where its image is loaded; the offsets in its headers are
    // relative to it.
    BYTE* base = reinterpret_cast<BYTE*>(module);
    auto dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (!dir.VirtualAddress) return 0;
    int changed = 0;
    for (auto imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp) {
        // Function names are read from this table. The other one, FirstThunk, holds addresses once
        // the module is loaded.
        if (!imp->OriginalFirstThunk) continue;
        auto names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->OriginalFirstThunk);
        auto slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (Hook& hook : hookTable) {
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), hook.name) != 0) continue;
                void* want = install ? hook.replacement : *hook.original;
                // The real address is kept before the slot is changed, since the wrapper calls
                // through it as soon as the slot points there.
                if (install) *hook.original = reinterpret_cast<void*>(slots->u1.Function);
                // When restoring, a function that the module never imported has no saved address,
                // so its slot is left alone.
                if (!want) break;
                DWORD old;
                // The import slots may lie in read-only memory, so the page is opened for the
                // write and its protection is then put back.
                VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
                slots->u1.Function = reinterpret_cast<DWORD_PTR>(want);
                VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
                ++changed;
                break;
            }
        }
    }
    return changed;
}

}  // namespace

AllocationWatch::AllocationWatch(HMODULE module) : module(module)
{
    if (module) hooks = patchImports(module, true);
}

AllocationWatch::~AllocationWatch()
{
    // Recording stops before the slots are restored. The module must still be loaded at this
    // point, because its import table is written.
    watchedThread = 0;
    if (hooks) patchImports(module, false);
}

void AllocationWatch::arm()
{
    // Cleared before the thread is set, so each measurement starts from zero and covers the
    // calling thread only.
    largestRequest = 0;
    watchedThread = GetCurrentThreadId();
}

size_t AllocationWatch::disarm()
{
    watchedThread = 0;
    return largestRequest;
}

// Tabs

std::string tabTitle(HWND tabs, int index)
{
    char text[256] = {};
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    if (!SendMessageA(tabs, TCM_GETITEMA, WPARAM(index), LPARAM(&item))) return "(no tab)";
    // The control may point pszText at its own text instead of filling the buffer, so the result
    // is read through the item.
    return item.pszText ? item.pszText : "";
}

void clickTab(HWND tabs, int index)
{
    RECT r{};
    SendMessageW(tabs, TCM_GETITEMRECT, WPARAM(index), LPARAM(&r));
    // The middle of the tab in the control's client coordinates: a tab from 2 to 50 across and 2
    // to 20 down is clicked at (26, 11).
    LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(tabs, WM_LBUTTONUP, 0, at);
    pumpMessages(20);
}
