// The one watcher of blits onto a bitmap (SoftObserveBlits) and BitBlt's report to it.
#include "platform/soft/blit/blit_observer.h"

#include "platform/soft/gdi/gdi_handles.h"

using namespace soft;

namespace {

struct Watch {
    uint32_t target = 0;  // the bitmap's handle (a freed bitmap's never matches a new one)
    SoftBlitObserver observer = nullptr;
    void* context = nullptr;
};
// Read and written under gdiLock().
Watch gWatch;

}  // namespace

SSWIN_API void SoftObserveBlits(HDC target, SoftBlitObserver observer, void* context) {
    std::lock_guard<GdiLock> lock(gdiLock());
    const DeviceContext* dc = target != nullptr ? findDC(handleValue(target)) : nullptr;
    if (observer == nullptr || dc == nullptr) {
        gWatch = {};
        return;
    }
    gWatch = {dc->bitmap->handle, observer, context};
}

namespace soft {

void observeBlit(const Bitmap& dst, const Bitmap& src, const BlitRequest& r) {
    if (gWatch.observer == nullptr || dst.handle != gWatch.target) return;
    ClippedBlit c;
    if (clipBlit(r, dst.width, dst.height, src.width, src.height, c)) gWatch.observer(gWatch.context, c.dx, c.dy, c.width, c.height);
}

}  // namespace soft
