// Reading and writing one raw pixel, and its RGB colour, for each pixel format.
#include "platform/soft/gdi/pixel_access.h"

namespace soft {

namespace {

// One format's accessors as plain function pointers, so a bitmap's run-time format selects the
// compile-time Pixel<F> code with one array index.
struct FormatAccess {
    uint32_t (*read)(const uint8_t* row, int x);
    void (*write)(uint8_t* row, int x, uint32_t v);
    // Takes the bitmap because an Index8 value has a colour only through that bitmap's table.
    uint32_t (*rgb)(const Bitmap& bmp, uint32_t raw);
};

template <PixelFormat F>
constexpr FormatAccess accessOf(uint32_t (*rgb)(const Bitmap&, uint32_t)) {
    return {&Pixel<F>::read, &Pixel<F>::write, rgb};
}

// Indexed by PixelFormat.
constexpr FormatAccess kAccess[kFormatCount] = {
    accessOf<PixelFormat::Mono>([](const Bitmap&, uint32_t raw) -> uint32_t { return raw ? 0xFFFFFF : 0; }),
    accessOf<PixelFormat::Index8>([](const Bitmap& b, uint32_t raw) -> uint32_t { return b.table().rgb[raw & 0xFF]; }),
    accessOf<PixelFormat::Rgb555>([](const Bitmap&, uint32_t raw) -> uint32_t { return rgbFrom555(raw); }),
    accessOf<PixelFormat::Rgb24>([](const Bitmap&, uint32_t raw) -> uint32_t { return raw & 0xFFFFFF; }),
    accessOf<PixelFormat::Argb32>([](const Bitmap&, uint32_t raw) -> uint32_t { return raw & 0xFFFFFF; }),
};

}  // namespace

// Bitmap::row settles the row order: with height 10 and bottom-up rows, y = 0 reads memory row 9.
uint32_t readRaw(const Bitmap& bmp, int x, int y) { return kAccess[int(bmp.format)].read(bmp.row(y), x); }

// Bits beyond the format's width are dropped: 0x12345 written to Rgb555 stores 0x2345.
void writeRaw(Bitmap& bmp, int x, int y, uint32_t raw) { kAccess[int(bmp.format)].write(bmp.row(y), x, raw); }

// Not reversible: Rgb555 values 0x0000 and 0x8000 both give black.
uint32_t rgbOfRaw(const Bitmap& bmp, uint32_t raw) { return kAccess[int(bmp.format)].rgb(bmp, raw); }

}  // namespace soft
