// Creating, selecting, inspecting and deleting bitmaps and memory device contexts.
#include <algorithm>
#include <cstring>

#include "platform/soft/controls/faults.h"
#include "platform/soft/controls/softwin.h"
#include "platform/soft/gdi/gdi_handles.h"
#include "platform/soft/gdi/gdi_objects.h"
#include "platform/soft/queue/blit_queue.h"

using namespace soft;

namespace {

using Lock = std::lock_guard<GdiLock>;

bool formatOfDibDepth(int bitCount, PixelFormat& out) {
    switch (bitCount) {
        case 8: out = PixelFormat::Index8; return true;
        case 16: out = PixelFormat::Rgb555; return true;
        case 24: out = PixelFormat::Rgb24; return true;
        case 32: out = PixelFormat::Argb32; return true;
        default: return false;  // 1 and 4 bits are not supported by this platform
    }
}

// The limits below were measured on the real system (platform/gdi-limits.md).
//
// A DIB section's planes: 1 at any depth, or more while planes * bits stays within 16
// (so an 8-bit section takes 1 or 2, the deeper ones 1 only); 0 never.
bool planesFitDepth(int planes, int bitCount) { return planes == 1 || (planes >= 1 && planes * bitCount <= 16); }

// CreateBitmap refuses an extent above this as given; a negative one counts by its
// magnitude and is bounded only by the row and memory limits of makeBitmap.
constexpr int kMostBitmapSide = 0x7FFFFFF;

BITMAP describeBitmap(const Bitmap& bmp) {
    BITMAP bm{};
    bm.bmType = 0;
    bm.bmWidth = bmp.width;
    bm.bmHeight = bmp.height;
    bm.bmWidthBytes = LONG(bmp.stride);
    bm.bmPlanes = bmp.given.planes;
    bm.bmBitsPixel = WORD(formatInfo(bmp.format).bitsPerPixel);
    bm.bmBits = bmp.isDib ? bmp.bits : nullptr;
    return bm;
}

// The header a DIB section reports: its own layout with the given planes, resolution and
// important colours; the height is positive for a top-down section too, 16 bits read as
// 5-5-5 bit fields, and an 8-bit section always counts 256 colours.
DIBSECTION describeSection(const Bitmap& bmp) {
    DIBSECTION ds{};
    ds.dsBm = describeBitmap(bmp);
    BITMAPINFOHEADER& h = ds.dsBmih;
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = bmp.width;
    h.biHeight = bmp.height;
    h.biPlanes = bmp.given.planes;
    h.biBitCount = WORD(formatInfo(bmp.format).bitsPerPixel);
    h.biCompression = bmp.format == PixelFormat::Rgb555 ? BI_BITFIELDS : BI_RGB;
    h.biSizeImage = DWORD(bmp.stride * bmp.height);
    h.biXPelsPerMeter = bmp.given.xPelsPerMeter;
    h.biYPelsPerMeter = bmp.given.yPelsPerMeter;
    h.biClrUsed = bmp.format == PixelFormat::Index8 ? 256 : 0;
    h.biClrImportant = bmp.given.coloursImportant;
    if (bmp.format == PixelFormat::Rgb555) {
        ds.dsBitfields[0] = 0x7C00;
        ds.dsBitfields[1] = 0x03E0;
        ds.dsBitfields[2] = 0x001F;
    }
    return ds;
}

}  // namespace

SSWIN_API HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits,
                                          HANDLE section, DWORD offset) {
    if (bits) *bits = nullptr;
    if (failThisCall(FaultPoint::CreateDIBSection)) return nullptr;
    if (!info || usage != DIB_RGB_COLORS || section) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    PixelFormat format;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB || !planesFitDepth(h.biPlanes, h.biBitCount) ||
        !formatOfDibDepth(h.biBitCount, format))
        return nullptr;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return nullptr;
    bool topDown = h.biHeight < 0;
    int height = topDown ? -h.biHeight : h.biHeight;

    Lock lock(gdiLock());
    Bitmap* bmp = makeBitmap(format, h.biWidth, height, true, topDown);
    if (!bmp) return nullptr;
    bmp->given = {h.biPlanes, h.biXPelsPerMeter, h.biYPelsPerMeter, h.biClrImportant};
    if (format == PixelFormat::Index8) {
        // The colour table follows the header (biSize bytes from the start).
        const RGBQUAD* colours = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + h.biSize);
        ColourTable& table = bmp->colours->table;
        const int given = h.biClrUsed && h.biClrUsed < 256 ? int(h.biClrUsed) : 256;
        for (int i = 0; i < given; ++i) {
            table.rgb[i] = rgbOf(colours[i].rgbRed, colours[i].rgbGreen, colours[i].rgbBlue);
            bmp->colours->reserved[i] = colours[i].rgbReserved;
        }
        classifyTable(table);
    }
    uint8_t* pixels = bmp->bits;
    const uintptr_t handle = registerBitmap(bmp);
    if (handle && bits) *bits = pixels;
    return asHandle<HBITMAP>(handle);
}

SSWIN_API HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (failThisCall(FaultPoint::CreateBitmap)) return nullptr;
    Lock lock(gdiLock());
    if (width == 0 || height == 0) {
        const Bitmap* stock = stockBitmap();
        return stock ? asHandle<HBITMAP>(stock->handle) : nullptr;
    }
    if (planes != 1 || bitsPerPixel != 1 || width > kMostBitmapSide || height > kMostBitmapSide ||
        width == INT32_MIN || height == INT32_MIN)
        return nullptr;
    width = width < 0 ? -width : width;  // the sign of either extent is ignored
    height = height < 0 ? -height : height;
    Bitmap* bmp = makeBitmap(PixelFormat::Mono, width, height, false, true);
    if (!bmp) return nullptr;
    if (bits) std::memcpy(bmp->bits, bits, size_t(bmp->stride) * size_t(height));
    return asHandle<HBITMAP>(registerBitmap(bmp));
}

SSWIN_API HDC WINAPI CreateCompatibleDC(HDC hdc) {
    if (failThisCall(FaultPoint::CreateCompatibleDC)) return nullptr;
    Lock lock(gdiLock());
    if (hdc && !findDC(handleValue(hdc))) return nullptr;
    return asHandle<HDC>(makeDC());
}

SSWIN_API HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ object) {
    if (failThisCall(FaultPoint::SelectObject)) return nullptr;
    Lock lock(gdiLock());
    DeviceContext* dc = findDC(handleValue(hdc));
    Bitmap* bmp = findBitmap(handleValue(object));
    if (!dc || !bmp) return nullptr;
    Bitmap* previous = dc->bitmap;
    if (bmp == previous) return object;
    if (!bmp->isStock && bmp->selectedIn) return nullptr;  // selected in another DC

    const uintptr_t previousHandle = previous->handle;  // deselecting may free it
    if (!previous->isStock) deselect(*previous);
    if (!bmp->isStock) bmp->selectedIn = dc;
    dc->bitmap = bmp;
    return asHandle<HGDIOBJ>(previousHandle);
}

SSWIN_API BOOL WINAPI DeleteDC(HDC hdc) {
    Lock lock(gdiLock());
    return destroyDC(handleValue(hdc));
}

// A memory DC given to DeleteObject is deleted as DeleteDC deletes it: its handle is
// retired and its bitmap deselected (and freed, if a deletion was waiting for that).
SSWIN_API BOOL WINAPI DeleteObject(HGDIOBJ object) {
    Lock lock(gdiLock());
    Bitmap* bmp = findBitmap(handleValue(object));
    if (!bmp) return destroyDC(handleValue(object));
    if (bmp->isStock) return TRUE;  // stock objects are never deleted
    if (bmp->selectedIn) {
        bmp->deletePending = true;  // gone once it leaves its DC
        return TRUE;
    }
    destroyBitmap(*bmp);
    return TRUE;
}

SSWIN_API int WINAPI GetObjectA(HGDIOBJ object, int size, void* out) {
    Lock lock(gdiLock());
    Bitmap* bmp = findBitmap(handleValue(object));
    if (!bmp) return 0;
    completeBlitsOn(*bmp);  // the caller may go on to read or write the bits
    if (!out) return int(sizeof(BITMAP));
    // The size counts as unsigned: a negative one is room for anything.
    const size_t room = uint32_t(size);
    if (bmp->isDib && room >= sizeof(DIBSECTION)) {
        const DIBSECTION ds = describeSection(*bmp);
        std::memcpy(out, &ds, sizeof ds);
        return int(sizeof ds);
    }
    if (room < sizeof(BITMAP)) return 0;
    const BITMAP bm = describeBitmap(*bmp);
    std::memcpy(out, &bm, sizeof bm);
    return int(sizeof bm);
}

SSWIN_API UINT WINAPI GetDIBColorTable(HDC hdc, UINT start, UINT count, RGBQUAD* out) {
    Lock lock(gdiLock());
    DeviceContext* dc = findDC(handleValue(hdc));
    if (!dc || !out) return 0;
    const Bitmap* bmp = dc->bitmap;
    // All 256 entries are reported; those past the count the bitmap was made with are black.
    if (bmp->format != PixelFormat::Index8 || start >= 256) return 0;
    UINT n = std::min<UINT>(count, 256 - start);
    for (UINT i = 0; i < n; ++i) {
        uint32_t rgb = bmp->table().rgb[start + i];
        out[i] = RGBQUAD{BYTE(blue(rgb)), BYTE(green(rgb)), BYTE(red(rgb)), bmp->colours->reserved[start + i]};
    }
    return n;
}

SSWIN_API COLORREF WINAPI SetBkColor(HDC hdc, COLORREF colour) {
    Lock lock(gdiLock());
    DeviceContext* dc = findDC(handleValue(hdc));
    if (!dc) return CLR_INVALID;
    COLORREF previous = dc->bkColour;
    dc->bkColour = colour;
    return previous;
}

SSWIN_API COLORREF WINAPI GetBkColor(HDC hdc) {
    Lock lock(gdiLock());
    DeviceContext* dc = findDC(handleValue(hdc));
    return dc ? dc->bkColour : CLR_INVALID;
}

SSWIN_API COLORREF WINAPI SetTextColor(HDC hdc, COLORREF colour) {
    Lock lock(gdiLock());
    DeviceContext* dc = findDC(handleValue(hdc));
    if (!dc) return CLR_INVALID;
    COLORREF previous = dc->textColour;
    dc->textColour = colour;
    return previous;
}

// Unlike GetBkColor, an invalid DC reads as 0 (black), as the real call answers.
SSWIN_API COLORREF WINAPI GetTextColor(HDC hdc) {
    Lock lock(gdiLock());
    DeviceContext* dc = findDC(handleValue(hdc));
    return dc ? dc->textColour : 0;
}

// Completes every blit issued so far (see blit_queue.h); afterwards the memory of every
// DIB section shows all calls made so far, and may be written before the next call.
SSWIN_API BOOL WINAPI GdiFlush(void) {
    Lock lock(gdiLock());
    completeAllBlits();
    return TRUE;
}

SSWIN_API int SoftSetThreads(int threads) {
    Lock lock(gdiLock());
    const int before = blitThreads();
    setBlitThreads(threads);
    return before;
}

SSWIN_API unsigned long long SoftBlitWaits(void) {
    Lock lock(gdiLock());
    return blitWaits();
}

SSWIN_API int SoftLiveDCs(void) {
    Lock lock(gdiLock());
    return gGdi.liveDCs;
}

SSWIN_API int SoftLiveBitmaps(void) {
    Lock lock(gdiLock());
    return gGdi.liveBitmaps;
}
