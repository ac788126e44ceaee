// Bitmaps in memory DCs for the platform tests, the same natively and under Wine.
//
// Raw values: mono 0/1, 8-bit index, 555 word, 24-bit
// 0xRRGGBB, 32-bit 0xAARRGGBB. Mono bitmaps have no pointer to their bits, so they are
// read with GetPixel and given their contents at creation.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win32.h"

namespace platform_test {

enum class Depth { Mono, Cube8, Rgb555, Rgb24, Argb32 };

inline const char* depthName(Depth d) {
    static const char* const kNames[] = {"mono", "8", "555", "24", "32"};
    return kNames[int(d)];
}

constexpr Depth kAllDepths[] = {Depth::Mono, Depth::Cube8, Depth::Rgb555, Depth::Rgb24, Depth::Argb32};
constexpr Depth kColourDepths[] = {Depth::Cube8, Depth::Rgb555, Depth::Rgb24, Depth::Argb32};

struct ColourTable256 {
    RGBQUAD entries[256];
};

// The 6x6x6 cube: entry 36r + 6g + b = (51r, 51g, 51b); 216..255 black.
inline ColourTable256 cubeColours() {
    ColourTable256 t;
    std::memset(&t, 0, sizeof t);
    for (int i = 0; i < 216; ++i) {
        t.entries[i].rgbRed = BYTE(51 * (i / 36));
        t.entries[i].rgbGreen = BYTE(51 * (i / 6 % 6));
        t.entries[i].rgbBlue = BYTE(51 * (i % 6));
    }
    return t;
}

// A bitmap selected into a fresh memory DC of its own.
class TestBitmap {
public:
    // A zero-filled DIB section (top-down unless bottomUp) or a mono DDB. An 8-bit section
    // is given coloursUsed entries of its table (biClrUsed; 0 = all 256).
    TestBitmap(Depth depth, int width, int height, bool bottomUp = false, const ColourTable256* table = nullptr,
               DWORD coloursUsed = 0)
        : depth_(depth), width_(width), height_(height), bottomUp_(bottomUp) {
        if (depth == Depth::Mono) {
            bitmap_ = CreateBitmap(width, height, 1, 1, nullptr);
        } else {
            struct {
                BITMAPINFOHEADER header;
                RGBQUAD colours[256];
            } info;
            std::memset(&info, 0, sizeof info);
            info.header.biSize = sizeof(BITMAPINFOHEADER);
            info.header.biWidth = width;
            info.header.biHeight = bottomUp ? height : -height;
            info.header.biPlanes = 1;
            info.header.biBitCount = WORD(bitsPerPixel());
            info.header.biCompression = BI_RGB;
            info.header.biClrUsed = depth == Depth::Cube8 ? coloursUsed : 0;
            if (depth == Depth::Cube8) {
                ColourTable256 colours = table ? *table : cubeColours();
                std::memcpy(info.colours, colours.entries, sizeof info.colours);
            }
            void* bits = nullptr;
            bitmap_ = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
            bits_ = static_cast<uint8_t*>(bits);
        }
        BITMAP bm{};
        if (bitmap_ && GetObjectA(bitmap_, sizeof bm, &bm)) stride_ = bm.bmWidthBytes;
        dc_ = CreateCompatibleDC(nullptr);
        previous_ = SelectObject(dc_, bitmap_);
    }

    // A mono DDB with the given pixels (row-major, 0/1).
    static TestBitmap mono(int width, int height, const std::vector<int>& pixels) {
        int stride = (width + 15) / 16 * 2;
        std::vector<uint8_t> bits(size_t(stride) * height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (pixels[size_t(y) * width + x]) bits[size_t(y) * stride + x / 8] |= uint8_t(0x80 >> (x % 8));
        return TestBitmap(width, height, bits.data());
    }

    TestBitmap(TestBitmap&& o) noexcept { *this = std::move(o); }
    TestBitmap& operator=(TestBitmap&& o) noexcept {
        std::swap(depth_, o.depth_);
        std::swap(width_, o.width_);
        std::swap(height_, o.height_);
        std::swap(bottomUp_, o.bottomUp_);
        std::swap(bitmap_, o.bitmap_);
        std::swap(dc_, o.dc_);
        std::swap(previous_, o.previous_);
        std::swap(bits_, o.bits_);
        std::swap(stride_, o.stride_);
        return *this;
    }
    TestBitmap(const TestBitmap&) = delete;
    TestBitmap& operator=(const TestBitmap&) = delete;

    ~TestBitmap() {
        if (dc_) {
            SelectObject(dc_, previous_);
            DeleteDC(dc_);
        }
        if (bitmap_) DeleteObject(bitmap_);
    }

    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bitmap_; }
    uint8_t* bits() const { return bits_; }
    int stride() const { return stride_; }
    int width() const { return width_; }
    int height() const { return height_; }
    Depth depth() const { return depth_; }

    int bitsPerPixel() const {
        static const int kBitsPerPixel[] = {1, 8, 16, 24, 32};
        return kBitsPerPixel[int(depth_)];
    }

    uint32_t raw(int x, int y) const {
        if (depth_ == Depth::Mono) return GetPixel(dc_, x, y) == 0xFFFFFF ? 1 : 0;
        const uint8_t* p = pixelAddress(x, y);
        switch (depth_) {
            case Depth::Cube8: return p[0];
            case Depth::Rgb555: return uint32_t(p[0] | p[1] << 8);
            case Depth::Rgb24: return uint32_t(p[0] | p[1] << 8 | p[2] << 16);
            default: return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24;
        }
    }

    // DIB sections only.
    void setRaw(int x, int y, uint32_t v) {
        uint8_t* p = pixelAddress(x, y);
        for (int i = 0; i < bitsPerPixel() / 8; ++i) p[i] = uint8_t(v >> (8 * i));
    }

    void fill(uint32_t v) {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) setRaw(x, y, v);
    }

private:
    TestBitmap(int width, int height, const void* monoBits)
        : depth_(Depth::Mono), width_(width), height_(height) {
        bitmap_ = CreateBitmap(width, height, 1, 1, monoBits);
        BITMAP bm{};
        if (bitmap_ && GetObjectA(bitmap_, sizeof bm, &bm)) stride_ = bm.bmWidthBytes;
        dc_ = CreateCompatibleDC(nullptr);
        previous_ = SelectObject(dc_, bitmap_);
    }

    // Direct reads and writes of a DIB section see every blit made so far only after GdiFlush.
    uint8_t* pixelAddress(int x, int y) const {
        GdiFlush();
        int row = bottomUp_ ? height_ - 1 - y : y;
        return bits_ + ptrdiff_t(row) * stride_ + ptrdiff_t(x) * (bitsPerPixel() / 8);
    }

    Depth depth_ = Depth::Mono;
    int width_ = 0, height_ = 0;
    bool bottomUp_ = false;
    HBITMAP bitmap_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    uint8_t* bits_ = nullptr;
    int stride_ = 0;
};

// A repeatable pseudo-random value for pixel (x, y): raw pixels and masks of test bitmaps.
inline uint32_t noise(int x, int y, uint32_t seed) {
    return (uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u ^ seed) * 2246822519u;
}

// All bits of a raw pixel value of the depth.
inline uint32_t fullMask(Depth d) {
    static const uint32_t kMasks[] = {1, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};
    return kMasks[int(d)];
}

// Every raw pixel value, row by row.
inline std::vector<uint32_t> contents(const TestBitmap& b) {
    std::vector<uint32_t> out;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) out.push_back(b.raw(x, y));
    return out;
}

// One pixel of `source` (raw value v) copied with rop into a 1x1 destination holding d.
// Mono pixels are built from v/d; DC colours are applied before the blit.
struct PixelBlit {
    Depth from, to;
    uint32_t source, destination;
    DWORD rop = SRCCOPY;
    COLORREF sourceBk = 0xFFFFFF, sourceText = 0;
    COLORREF destinationBk = 0xFFFFFF, destinationText = 0;

    uint32_t run() const {
        TestBitmap src = from == Depth::Mono ? TestBitmap::mono(1, 1, {int(source)}) : TestBitmap(from, 1, 1);
        TestBitmap dst = to == Depth::Mono ? TestBitmap::mono(1, 1, {int(destination)}) : TestBitmap(to, 1, 1);
        if (from != Depth::Mono) src.setRaw(0, 0, source);
        if (to != Depth::Mono) dst.setRaw(0, 0, destination);
        SetBkColor(src.dc(), sourceBk);
        SetTextColor(src.dc(), sourceText);
        SetBkColor(dst.dc(), destinationBk);
        SetTextColor(dst.dc(), destinationText);
        BitBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, rop);
        return dst.raw(0, 0);
    }
};

}  // namespace platform_test
