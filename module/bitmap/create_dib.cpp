// createDib: the top-down DIB section of every bitmap, with the colour cube at 8 bits.
#include <cstring>

#include "module/bitmap/offscreen_bitmap.h"

namespace {

constexpr int kCubeLevels = 6;
constexpr int kCubeEntries = kCubeLevels * kCubeLevels * kCubeLevels;  // 216
constexpr int kTableEntries = 256;
constexpr int kLevelStep = 51;

// The header and its colour entries, laid out as the platform's BITMAPINFO: for 8 bits
// the structure plus 256 further entries (1,068 bytes), else the bare structure.
struct DibRecord {
    BITMAPINFO info;
    RGBQUAD moreColours[kTableEntries];
};

// Entry 36r + 6g + b = (51r, 51g, 51b): red outermost, blue fastest; 216..255 stay black.
void fillColourCube(RGBQUAD* table) {
    for (int i = 0; i < kCubeEntries; ++i) {
        table[i].rgbRed = static_cast<BYTE>(kLevelStep * (i / (kCubeLevels * kCubeLevels)));
        table[i].rgbGreen = static_cast<BYTE>(kLevelStep * (i / kCubeLevels % kCubeLevels));
        table[i].rgbBlue = static_cast<BYTE>(kLevelStep * (i % kCubeLevels));
        table[i].rgbReserved = 0;
    }
}

// Bits per pixel of the pixel storage: a depth of 0 (the surface follows the display)
// is stored in the display's 32-bit format; a bit count of 0 would give no bitmap.
WORD storageBitCount(int32_t depth) { return static_cast<WORD>(depth == 0 ? 32 : depth); }

}  // namespace

HBITMAP createDib(int32_t width, int32_t height, int32_t depth) {
    // The platform refuses an empty size; a negative height would turn the rows bottom-up.
    if (width <= 0 || height <= 0) return nullptr;

    DibRecord record;
    std::memset(&record, 0, sizeof record);
    if (depth == 8) fillColourCube(record.info.bmiColors);

    BITMAPINFOHEADER& header = record.info.bmiHeader;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = -height;  // top-down: row 0 is the top row
    header.biPlanes = 1;
    header.biBitCount = storageBitCount(depth);
    header.biCompression = BI_RGB;

    void* bits = nullptr;  // the layer reaches pixels only through the platform
    return CreateDIBSection(nullptr, &record.info, DIB_RGB_COLORS, &bits, nullptr, 0);
}
