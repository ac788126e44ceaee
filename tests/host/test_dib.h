// Device-independent bitmaps for checking what the host draws: a top-down DIB section at
// 8 (the colour cube table), 16 (5-5-5) or 32 bits, selected into a memory DC of its own.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win32.h"

class TestDib {
public:
    TestDib(int width, int height, int depth) : width_(width), height_(height), depth_(depth) {
        std::vector<uint8_t> storage(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
        auto* info = reinterpret_cast<BITMAPINFO*>(storage.data());
        info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info->bmiHeader.biWidth = width;
        info->bmiHeader.biHeight = -height;
        info->bmiHeader.biPlanes = 1;
        info->bmiHeader.biBitCount = static_cast<WORD>(depth);
        info->bmiHeader.biCompression = BI_RGB;
        if (depth == 8) {
            // Entry 36r + 6g + b = (51r, 51g, 51b); 216..255 black.
            for (int i = 0; i < 216; ++i) {
                RGBQUAD& q = info->bmiColors[i];
                q.rgbRed = static_cast<BYTE>(51 * (i / 36));
                q.rgbGreen = static_cast<BYTE>(51 * (i / 6 % 6));
                q.rgbBlue = static_cast<BYTE>(51 * (i % 6));
            }
        }
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<uint8_t*>(bits);
        dc_ = CreateCompatibleDC(nullptr);
        previous_ = SelectObject(dc_, bitmap_);
        stride_ = ((width * depth + 31) / 32) * 4;
    }
    ~TestDib() {
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
        DeleteObject(bitmap_);
    }
    TestDib(const TestDib&) = delete;
    TestDib& operator=(const TestDib&) = delete;

    HDC dc() const { return dc_; }
    bool ok() const { return bitmap_ != nullptr && bits_ != nullptr && previous_ != nullptr; }

    // The stored value: palette index, 5-5-5 word or 0xAARRGGBB dword.
    uint32_t raw(int x, int y) const {
        GdiFlush();
        const uint8_t* p = bits_ + static_cast<size_t>(y) * stride_;
        switch (depth_) {
            case 8: return p[x];
            case 16: {
                uint16_t w;
                std::memcpy(&w, p + 2 * x, 2);
                return w;
            }
            default: {
                uint32_t d;
                std::memcpy(&d, p + 4 * x, 4);
                return d;
            }
        }
    }
    // Fills every stored byte with one value.
    void fillBytes(uint8_t value) {
        GdiFlush();
        std::memset(bits_, value, static_cast<size_t>(stride_) * height_);
    }

private:
    int width_, height_, depth_;
    int stride_ = 0;
    HBITMAP bitmap_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    uint8_t* bits_ = nullptr;
};
