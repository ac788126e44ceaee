// BitBlt: checks its DCs, then runs the call through the held mask's AND, the fast paths or
// the reference blit.
#include "platform/soft/blit/blit.h"
#include "platform/soft/blit/blit_observer.h"
#include "platform/soft/blit/held_mask.h"
#include "platform/soft/controls/softwin.h"
#include "platform/soft/gdi/gdi_handles.h"
#include "platform/soft/queue/blit_queue.h"

using namespace soft;

namespace {
bool gReferenceBlits = false;  // under gdiLock()
}

SSWIN_API BOOL WINAPI BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
    RasterOp op;
    if (!rasterOpOf(rop, op)) return FALSE;
    std::lock_guard<GdiLock> lock(gdiLock());
    DeviceContext* dstDC = findDC(handleValue(dst));
    DeviceContext* srcDC = findDC(handleValue(src));
    if (!dstDC || !srcDC) return FALSE;
    Bitmap& dstBitmap = *dstDC->bitmap;
    Bitmap& srcBitmap = *srcDC->bitmap;
    const BlitRequest request{x, y, width, height, sx, sy, op};
    observeBlit(dstBitmap, srcBitmap, request);
    if (gReferenceBlits) {
        completeAllBlits();
        referenceBlit(dstBitmap, *dstDC, srcBitmap, *srcDC, request);
        return TRUE;
    }
    ClippedBlit b;
    if (!clipBlit(request, dstBitmap.width, dstBitmap.height, srcBitmap.width, srcBitmap.height, b)) {
        releaseHeldBlit();
        return TRUE;
    }
    // A mask's AND waits for the OR that usually follows it (see holdMaskAnd).
    if (paintOverHeldMask(dstBitmap, *dstDC, srcBitmap, *srcDC, op, b)) return TRUE;
    releaseHeldBlit();
    if (holdMaskAnd(dstBitmap, *dstDC, srcBitmap, *srcDC, op, b)) return TRUE;
    fastBlit(dstBitmap, *dstDC, srcBitmap, *srcDC, op, b);
    return TRUE;
}

SSWIN_API int SoftUseReferenceBlits(int on) {
    std::lock_guard<GdiLock> lock(gdiLock());
    completeAllBlits();
    const bool before = gReferenceBlits;
    gReferenceBlits = on != 0;
    return before ? 1 : 0;
}
