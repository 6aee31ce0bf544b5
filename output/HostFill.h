// The host's fillBlock as every output graph calls it: one fill at a time
// across the whole module (under streamLock, so the host is never entered
// by two graphs at once), and what the host's own threads need to know of
// fills in progress.
//
// Each fill counts itself in a module-wide serial (odd while a fill runs)
// before it reads the callback and the source's asking flag, so a thread
// that changes either and then sees the serial even, or sees it move on,
// knows that no fill uses the old value any more. The waits poll: they are
// rare (setAudioCallback, close) and end with the one fill in progress,
// whatever other threads do with streamLock meanwhile.
#pragma once

#include <korvel/Korvel.h>

#include <atomic>

namespace hostFill {

// Fills `frames` frames of 16-bit stereo at `data` from the module's
// AudioCallback, or with silence when there is none, when `asking` is
// false, or when the callback throws. Called on a worker thread.
void fill(void* data, KorvelInt frames, const std::atomic<bool>& asking) noexcept;

// True on the thread of a fill in progress: the host has called back into
// the module from inside fillBlock.
bool insideFill() noexcept;

// Returns once the fill in progress, if any, has returned; at once on the
// filling thread itself, which would otherwise wait for itself.
void waitForFillInProgress() noexcept;

// Sets the module's AudioCallback; returns once no fill can still be
// inside the old one, so the host may delete it.
void setCallback(AudioCallback* callback) noexcept;

}  // namespace hostFill
