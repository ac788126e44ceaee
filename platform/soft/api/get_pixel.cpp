// GetPixel: one pixel of the bitmap a DC holds, once the blits onto it have run.
#include "platform/soft/gdi/gdi_handles.h"
#include "platform/soft/gdi/pixel_access.h"
#include "platform/soft/queue/blit_queue.h"

using namespace soft;

SSWIN_API COLORREF WINAPI GetPixel(HDC hdc, int x, int y) {
    std::lock_guard<GdiLock> lock(gdiLock());
    DeviceContext* dc = findDC(handleValue(hdc));
    if (!dc) return CLR_INVALID;
    const Bitmap* bmp = dc->bitmap;
    completeBlitsOn(*bmp);
    if (x < 0 || y < 0 || x >= bmp->width || y >= bmp->height) return CLR_INVALID;
    return colorrefFromRgb(rgbOfRaw(*bmp, readRaw(*bmp, x, y)));
}
