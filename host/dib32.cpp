// Making the host's 32-bit top-down DIB sections and filling their pixels.
#include "host/dib32.h"

#include <algorithm>

namespace host {

// Creates bitmaps whose pixels can be addressed directly and fills runs of such pixels. The caller
// owns the returned handle, and the bits live only as long as that bitmap.
HBITMAP createDib32(int width, int height, uint32_t** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    if (bitmap == nullptr || pixels == nullptr) {
        // A bitmap without a pixel pointer counts as a failure, so handle and bits are null
        // together.
        if (bitmap != nullptr) DeleteObject(bitmap);
        *bits = nullptr;
        return nullptr;
    }
    *bits = static_cast<uint32_t*>(pixels);
    return bitmap;
}

void fillPixels(uint32_t* bits, size_t count, uint32_t colour) {
    // 0xFF112233 is stored as 0x00112233.
    std::fill(bits, bits + count, colour & 0x00FFFFFFu);
}

}  // namespace host
