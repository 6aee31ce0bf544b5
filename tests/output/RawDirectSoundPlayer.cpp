// The sound server's own baseline, without Korvel: one DirectSound buffer
// filled in advance with the recording tests' frame counter and played
// once. Its recording shows what the platform itself loses.
#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>
#include <cstdio>
#include <cstdint>
int main() {
    IDirectSound8* ds = nullptr;
    printf("create %lx\n", DirectSoundCreate8(nullptr, &ds, nullptr));
    printf("coop %lx\n", ds->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY));
    WAVEFORMATEX f = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    DSBUFFERDESC pd = {sizeof pd, DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr, GUID_NULL};
    IDirectSoundBuffer* prim; ds->CreateSoundBuffer(&pd, &prim, nullptr); printf("setformat %lx\n", prim->SetFormat(&f));
    WAVEFORMATEX got; DWORD w; prim->GetFormat(&got, sizeof got, &w); printf("primary %lu Hz %u ch %u bits\n", got.nSamplesPerSec, got.nChannels, got.wBitsPerSample);
    DWORD bytes = 176400 * 5;
    DSBUFFERDESC d = {sizeof d, DSBCAPS_GLOBALFOCUS, bytes, 0, &f, GUID_NULL};
    IDirectSoundBuffer* b; printf("buffer %lx\n", ds->CreateSoundBuffer(&d, &b, nullptr));
    void* p; DWORD n; b->Lock(0, bytes, &p, &n, nullptr, nullptr, 0);
    int16_t* s = (int16_t*)p;
    for (DWORD i = 0; i < n / 4; ++i) { uint32_t k = i + 1; s[2*i] = int16_t((k & 0x3FFF) + 1); s[2*i+1] = int16_t(((k >> 14) & 0x3FFF) + 1); }
    b->Unlock(p, n, nullptr, 0);
    b->Play(0, 0, 0);
    Sleep(5500);
    b->Release(); prim->Release(); ds->Release();
}
