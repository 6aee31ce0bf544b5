// ParameterPage: the property page of both sample effects. It reads the
// effect's parameters through IMediaParamInfo and shows one row per
// parameter (label, slider, value) in the dialog resource IDD_PARAMETERS.
//
// A slider move marks the page dirty and tells the page site; the host's
// editor then calls Apply, which hands each changed value to the effect
// through ParameterEdit, so that the effect reports it to its host.
//
// All calls come on the thread of the host's window; the page keeps no lock.
#include "samples/SampleEffect.h"
#include "samples/SampleEffects.h"
#include "samples/resource.h"
#include "support/ComPtr.h"
#include "support/SingleInterface.h"

#include <commctrl.h>
#include <cstdio>
#include <initializer_list>
#include <new>

// {E7B57CBB-82E2-4D22-A420-1E4711C27708}
const CLSID CLSID_KorvelSampleParameterPage = {0xE7B57CBB, 0x82E2, 0x4D22, {0xA4, 0x20, 0x1E, 0x47, 0x11, 0xC2, 0x77, 0x08}};

HINSTANCE samplesModule();

namespace {

constexpr int sliderSteps = 1000;  // float parameters; whole-number ones get one step per value

class ParameterPage final : public SingleInterface<IPropertyPage, IID_IPropertyPage> {
public:
    ParameterPage() { objectCreated(); }
    ~ParameterPage() override
    {
        // The effect and the site go before the window and the count of live
        // objects, as a page that is released before it is torn down does.
        releaseObjects();
        site.reset();
        if (window) DestroyWindow(window);
        objectDestroyed();
    }

    // IPropertyPage
    STDMETHODIMP SetPageSite(IPropertyPageSite* newSite) noexcept override
    {
        site = ComPtr<IPropertyPageSite>::retain(newSite);
        return S_OK;
    }

    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL) noexcept override
    {
        if (!rect) return E_POINTER;
        if (window) return E_UNEXPECTED;
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
        InitCommonControlsEx(&controls);
        window = CreateDialogParamW(samplesModule(), MAKEINTRESOURCEW(IDD_PARAMETERS), parent, dialogProc,
                                    reinterpret_cast<LPARAM>(this));
        if (!window) return HRESULT_FROM_WIN32(GetLastError());
        fillRows();
        MoveWindow(window, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
        return S_OK;
    }

    STDMETHODIMP Deactivate() noexcept override
    {
        if (window) DestroyWindow(window);
        window = nullptr;
        return S_OK;
    }

    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) noexcept override
    {
        if (!info) return E_POINTER;
        static const wchar_t title[] = L"Parameters";
        auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof title));
        if (!text) return E_OUTOFMEMORY;
        memcpy(text, title, sizeof title);
        info->cb = sizeof *info;
        info->pszTitle = text;
        info->size = pageSize();
        info->pszDocString = nullptr;
        info->pszHelpFile = nullptr;
        info->dwHelpContext = 0;
        return S_OK;
    }

    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) noexcept override
    {
        releaseObjects();
        if (count == 0) return S_OK;
        if (!objects || !objects[0]) return E_POINTER;
        objects[0]->QueryInterface(IID_IMediaParamInfo, info.putVoid());
        objects[0]->QueryInterface(IID_IMediaParams, params.putVoid());
        objects[0]->QueryInterface(__uuidof(ParameterEdit), edit.putVoid());
        if (!info || !params) {
            releaseObjects();
            return E_NOINTERFACE;
        }
        if (window) fillRows();
        return S_OK;
    }

    STDMETHODIMP Show(UINT command) noexcept override
    {
        if (!window) return E_UNEXPECTED;
        ShowWindow(window, int(command));
        return S_OK;
    }

    STDMETHODIMP Move(LPCRECT rect) noexcept override
    {
        if (!rect) return E_POINTER;
        if (!window) return E_UNEXPECTED;
        MoveWindow(window, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
        return S_OK;
    }

    STDMETHODIMP IsPageDirty() noexcept override { return dirty ? S_OK : S_FALSE; }

    STDMETHODIMP Apply() noexcept override
    {
        if (!params) return E_UNEXPECTED;
        for (int i = 0; i < rowCount; ++i) {
            if (!rows[i].changed) continue;
            rows[i].changed = false;
            // Without ParameterEdit (another maker's object) set it plainly.
            if (edit) edit->editParameter(DWORD(i), rows[i].value);
            else params->SetParam(DWORD(i), rows[i].value);
        }
        dirty = false;
        return S_OK;
    }

    STDMETHODIMP Help(LPCOLESTR) noexcept override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG* message) noexcept override
    {
        return window && message && IsDialogMessageW(window, message) ? S_OK : S_FALSE;
    }

private:
    struct Row {
        MP_PARAMINFO info;
        float value;
        bool changed;
    };

    // The page's size in pixels. Dialog units depend on the dialog's font,
    // so the exact answer comes from the dialog itself, made once in a
    // hidden window; without a display, from the font the template names,
    // measured as the dialog manager measures it (the average width of the
    // letters, the font's height). {0, 0} when neither can be had.
    static SIZE pageSize()
    {
        static SIZE measured = {};
        if (measured.cx > 0) return measured;
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES};
        InitCommonControlsEx(&controls);
        HWND holder = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, samplesModule(), nullptr);
        HWND dialog = holder ? CreateDialogParamW(samplesModule(), MAKEINTRESOURCEW(IDD_PARAMETERS), holder, dialogProc, 0)
                             : nullptr;
        if (dialog) {
            RECT r;
            GetWindowRect(dialog, &r);
            measured = {r.right - r.left, r.bottom - r.top};
            DestroyWindow(dialog);
        }
        if (holder) DestroyWindow(holder);
        if (measured.cx > 0) return measured;
        return sizeFromTemplateFont();
    }

    // A DIALOGEX template: its size in dialog units and its font.
    struct TemplateFont {
        short cx = 0, cy = 0;
        WORD points = 0, weight = 0;
        BYTE italic = 0, charset = DEFAULT_CHARSET;
        const wchar_t* face = nullptr;
    };

    static const WORD* skipText(const WORD* at)
    {
        if (*at == 0xFFFF) return at + 2;  // an ordinal
        while (*at) ++at;
        return at + 1;
    }

    static bool readTemplate(TemplateFont& out)
    {
        HRSRC found = FindResourceW(samplesModule(), MAKEINTRESOURCEW(IDD_PARAMETERS), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
        HGLOBAL loaded = found ? LoadResource(samplesModule(), found) : nullptr;
        const WORD* at = loaded ? static_cast<const WORD*>(LockResource(loaded)) : nullptr;
        // dlgVer 1, signature 0xFFFF: DLGTEMPLATEEX.
        if (!at || at[0] != 1 || at[1] != 0xFFFF) return false;
        DWORD style = DWORD(at[6]) | DWORD(at[7]) << 16;
        out.cx = short(at[11]);
        out.cy = short(at[12]);
        at = skipText(skipText(skipText(at + 13)));  // menu, class, title
        if (!(style & DS_SETFONT)) return false;
        out.points = at[0];
        out.weight = at[1];
        out.italic = BYTE(at[2] & 0xFF);
        out.charset = BYTE(at[2] >> 8);
        out.face = reinterpret_cast<const wchar_t*>(at + 3);
        return true;
    }

    static SIZE sizeFromTemplateFont()
    {
        TemplateFont t;
        if (!readTemplate(t)) return {};
        HDC dc = CreateCompatibleDC(nullptr);
        if (!dc) return {};
        SIZE result = {};
        HFONT font = CreateFontW(-MulDiv(t.points, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, t.weight, t.italic,
                                 FALSE, FALSE, t.charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                 DEFAULT_PITCH | FF_DONTCARE, t.face);
        if (font) {
            HGDIOBJ old = SelectObject(dc, font);
            static const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
            TEXTMETRICW metrics = {};
            SIZE extent = {};
            if (GetTextMetricsW(dc, &metrics) && GetTextExtentPoint32W(dc, letters, 52, &extent) && extent.cx > 0) {
                // The dialog manager's base units: the letters' average
                // width, rounded, and the font's height.
                int baseX = (extent.cx / 26 + 1) / 2;
                int baseY = metrics.tmHeight;
                result = {MulDiv(t.cx, baseX, 4), MulDiv(t.cy, baseY, 8)};
            }
            SelectObject(dc, old);
            DeleteObject(font);
        }
        DeleteDC(dc);
        return result;
    }

    static INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            return TRUE;
        }
        auto* page = reinterpret_cast<ParameterPage*>(GetWindowLongPtrW(dialog, DWLP_USER));
        if (page && message == WM_HSCROLL && lParam) {
            page->sliderMoved(reinterpret_cast<HWND>(lParam));
            return TRUE;
        }
        return FALSE;
    }

    int steps(const MP_PARAMINFO& p) const
    {
        if (p.mpType == MPT_FLOAT) return sliderSteps;
        int n = int(p.mpdMaxValue - p.mpdMinValue + 0.5f);
        return n > 0 ? n : 1;
    }

    void showValue(int i)
    {
        wchar_t text[64];
        const Row& r = rows[i];
        if (r.info.mpType == MPT_BOOL) swprintf(text, 64, L"%ls", r.value >= 0.5f ? L"On" : L"Off");
        else if (r.info.mpType == MPT_FLOAT) swprintf(text, 64, L"%.1f %ls", double(r.value), r.info.szUnitText);
        else swprintf(text, 64, L"%d %ls", int(r.value), r.info.szUnitText);
        SetDlgItemTextW(window, IDC_VALUE0 + i, text);
    }

    // One row per parameter, from what the effect says now; unused rows hide.
    void fillRows()
    {
        rowCount = 0;
        DWORD count = 0;
        if (info && SUCCEEDED(info->GetParamCount(&count))) rowCount = count < maxRows ? int(count) : maxRows;
        for (int i = 0; i < maxRows; ++i) {
            const bool used = i < rowCount && SUCCEEDED(info->GetParamInfo(DWORD(i), &rows[i].info)) &&
                              SUCCEEDED(params->GetParam(DWORD(i), &rows[i].value));
            for (int id : {IDC_LABEL0, IDC_SLIDER0, IDC_VALUE0})
                ShowWindow(GetDlgItem(window, id + i), used ? SW_SHOW : SW_HIDE);
            if (!used) continue;
            rows[i].changed = false;
            const MP_PARAMINFO& p = rows[i].info;
            SetDlgItemTextW(window, IDC_LABEL0 + i, p.szLabel);
            HWND slider = GetDlgItem(window, IDC_SLIDER0 + i);
            const int n = steps(p);
            SendMessageW(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, n));
            const float span = p.mpdMaxValue - p.mpdMinValue;
            const int position = span != 0 ? int((rows[i].value - p.mpdMinValue) / span * float(n) + 0.5f) : 0;
            SendMessageW(slider, TBM_SETPOS, TRUE, position);
            showValue(i);
        }
        dirty = false;
    }

    void sliderMoved(HWND slider)
    {
        const int i = GetDlgCtrlID(slider) - IDC_SLIDER0;
        if (i < 0 || i >= rowCount) return;
        const MP_PARAMINFO& p = rows[i].info;
        const int position = int(SendMessageW(slider, TBM_GETPOS, 0, 0));
        rows[i].value = p.mpdMinValue + (p.mpdMaxValue - p.mpdMinValue) * float(position) / float(steps(p));
        rows[i].changed = true;
        showValue(i);
        dirty = true;
        if (site) site->OnStatusChange(PROPPAGESTATUS_DIRTY);
    }

    void releaseObjects()
    {
        info.reset();
        params.reset();
        edit.reset();
    }

    static constexpr int maxRows = 4;

    ComPtr<IPropertyPageSite> site;
    ComPtr<IMediaParamInfo> info;
    ComPtr<IMediaParams> params;
    ComPtr<ParameterEdit> edit;  // our own effects only
    HWND window = nullptr;
    Row rows[maxRows] = {};
    int rowCount = 0;
    bool dirty = false;
};

}  // namespace

HRESULT createParameterPage(IUnknown* outer, REFIID iid, void** out)
{
    if (outer) return CLASS_E_NOAGGREGATION;
    // The page is made with one reference, the maker's, which goes here.
    ComPtr<IPropertyPage> page = ComPtr<IPropertyPage>::adopt(new ParameterPage);
    return page->QueryInterface(iid, out);
}
