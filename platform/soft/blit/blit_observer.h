// Blits onto one bitmap reported as they are made, with the rectangle each one draws: how
// a program learns what reached a window without looking at its pixels (the runner's
// overlay of presented cells). Native builds only.
#pragma once

#include "platform/win32.h"

#if !defined(_WIN32)

// Whoever watches is told of every later BitBlt whose destination is the bitmap selected
// into `target` now: the destination rectangle as clipped to both bitmaps (nothing for a
// blit that draws nothing). Called on the thread that calls BitBlt, under the GDI lock,
// so it must call no GDI function. One watcher at a time; a null observer or target ends it.
using SoftBlitObserver = void (*)(void* context, int left, int top, int width, int height);
SSWIN_API void SoftObserveBlits(HDC target, SoftBlitObserver observer, void* context);

#if defined(SSWIN_BUILDING)
#include "platform/soft/blit/blit.h"

namespace soft {
// BitBlt's report of a call onto a bitmap, before any pixel is drawn;
// the caller holds gdiLock(). Costs one relaxed load while nobody watches.
void observeBlit(const Bitmap& dst, const Bitmap& src, const BlitRequest& r);
}  // namespace soft
#endif

#endif
