/*
 * Fills the catalogue from the system's registered DMO audio effects and answers whether an
 * identifier belongs to a fixed set of effects. The enumeration turns each class identifier into
 * text, and that one text serves both as the entry's id and as the key for the fixed set. Sorting
 * comes last, so an index refers to the sorted order.
 */
#include "discovery/DmoPluginEnumerator.h"

#include "module/ModuleSettings.h"
#include "support/Check.h"
#include "support/ScalarDelete.h"
#include "support/UniqueHandle.h"

#include <dmo.h>
#include <cstring>

namespace {

// Spelled as StringFromCLSID writes them, because the lookup compares with strcmp and a lower-case
// digit would not match.
const char* const directSoundEffects[] = {
    "{EFE6629C-81F7-4281-BD91-C9D604A95AF6}",  // chorus
    "{EF011F79-4000-406D-87AF-BFFB3FC39D57}",  // compressor
    "{EF114C90-CD1D-484E-96E5-09CFAF912A21}",  // distortion
    "{EF3E932C-D40B-4F51-8CCF-3F98F1B29D5D}",  // echo
    "{EFCA3D92-DFD8-4672-A603-7420894BAD98}",  // flanger
    "{120CED89-3BF4-4173-A132-3CB406CF3231}",  // parametric equaliser
    "{EF985E71-D5C7-42D4-BA4D-2D073E2E96F4}",  // I3DL2 reverb
    "{DAFD8210-5711-4B91-9FE3-F75B7AE279BF}",  // gargle
    "{87FC0268-9A55-4360-95AA-004A1D9DE26C}",  // Waves reverb
};

// Registry text of a class identifier, as the platform formats it.
CString clsidToText(REFCLSID clsid)
{
    UniqueTaskMemory<OLECHAR> wide;
    HRESULT hr = StringFromCLSID(clsid, wide.put());
    // A failed conversion gives an empty text, and the caller still lists the effect under its
    // name.
    if (FAILED(hr) || !wide) return CString();
    return narrowFromWide(wide.get());
}

}  // namespace

bool isDirectSoundEffect(const char* clsidText) noexcept
{
    if (!clsidText) return false;
    for (const char* known : directSoundEffects)
        if (std::strcmp(known, clsidText) == 0) return true;
    return false;
}

void* DmoPluginEnumerator::scalarDeletingDestructor(unsigned flags) noexcept
{
    return scalarDelete(this, flags);
}

KorvelInt DmoPluginEnumerator::enumerate(KorvelInt /*sampleRate*/, KorvelInt blockSize) noexcept
{
    moduleSettings().blockSize = blockSize;
    logProgress("[DSHOW] Start DMO Plugin Search");
    ComPtr<IEnumDMO> list;
    HRESULT hr = DMOEnum(DMOCATEGORY_AUDIO_EFFECT, 0, 0, nullptr, 0, nullptr, list.put());
    if (SUCCEEDED(hr) && list) {
        // Out of memory part way: what was read stays, sorted as usual.
        answerOr(false, [&] {
            for (;;) {
                CLSID clsid = GUID_NULL;
                // Freed on every way out, a failed conversion included.
                UniqueTaskMemory<WCHAR> name;
                DWORD fetched = 0;
                HRESULT next = list->Next(1, &clsid, name.put(), &fetched);
                // Next answers S_FALSE at the end of the list, which SUCCEEDED would accept, so
                // only S_OK carries on.
                if (next != S_OK) return true;
                PluginEntry entry;
                entry.clsidText = clsidToText(clsid);
                CString narrowName = narrowFromWide(name.get());
                // The prefix goes on before the sort, so it counts in the ordering.
                entry.displayName = isDirectSoundEffect(entry.clsidText) ? CString("DX ") + narrowName
                                                                         : narrowName;
                entry.isDmo = 1;
                catalogue.append(entry);
            }
        });
        catalogue.sortByName();
    }
    logProgress("[DSHOW] End DMO Plugin Search");
    // The answer is 1 even if DMOEnum failed; count() tells what was found.
    return 1;
}
