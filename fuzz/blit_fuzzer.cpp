// Fuzzer: the platform's BitBlt against its plain reference, pixel for pixel.
//
// The platform's BitBlt against its plain reference, pixel for pixel: random formats
// (DIB sections of 1, 8, 16, 24 and 32 bits, monochrome device bitmaps), rectangles partly
// outside, empty or negative, source and destination in one bitmap (overlapping), raster
// operations (the four the module uses and arbitrary codes) and DC colours. The same blit
// runs on two identical sets of bitmaps, once through the fast paths and once through the
// reference; every pixel of every bitmap must then agree, and so must the result. Often a
// second blit follows onto the same destination from a third bitmap, at the same place or
// elsewhere (a masked draw's AND and OR, which the fast side may run as one pass).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/soft/controls/softwin.h"
#include "platform/win32.h"

namespace {

// What make() needs to build the same bitmap twice, once for each pass. The content must not be
// empty there, because make() repeats it by taking indices modulo its size.
struct Recipe {
    int bits;  // 0: monochrome device bitmap (CreateBitmap)
    int width, height;
    std::vector<uint8_t> content;
};

// The bitmap stays selected in dc until release() puts the previous object back. When the bitmap
// can't be created, all three handles stay null, so callers test dc before they draw.
struct Made {
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    HGDIOBJ previous = nullptr;
};

Made make(const Recipe& recipe) {
    Made m;
    if (recipe.bits == 0) {
        // CreateBitmap takes rows padded to 16 bits: a width of 17 gives (17 + 15) / 16 * 2 = 4
        // bytes.
        const size_t rowBytes = size_t((recipe.width + 15) / 16 * 2);
        std::vector<uint8_t> init(rowBytes * recipe.height);
        for (size_t i = 0; i < init.size(); ++i) init[i] = recipe.content[i % recipe.content.size()];
        m.bitmap = CreateBitmap(recipe.width, recipe.height, 1, 1, init.data());
    } else {
        // Room for a full table of 256 colours whatever the depth, as an 8-bit DIB with biClrUsed
        // 0 reads that many.
        std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
        auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
        header->biSize = sizeof(BITMAPINFOHEADER);
        header->biWidth = recipe.width;
        header->biHeight = -recipe.height;
        header->biPlanes = 1;
        header->biBitCount = WORD(recipe.bits);
        header->biCompression = BI_RGB;
        auto* colours = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
        for (int i = 0; i < 256; ++i) {
            colours[i].rgbRed = recipe.content[(3 * i) % recipe.content.size()];
            colours[i].rgbGreen = recipe.content[(3 * i + 1) % recipe.content.size()];
            colours[i].rgbBlue = recipe.content[(3 * i + 2) % recipe.content.size()];
        }
        void* pixels = nullptr;
        m.bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &pixels,
                                    nullptr, 0);
        if (m.bitmap != nullptr) {
            // DIB rows are padded to 32 bits: 3 pixels of 24 bits give (72 + 31) / 32 * 4 = 12
            // bytes. The fill below covers the padding too.
            const size_t rowBytes = size_t((recipe.width * recipe.bits + 31) / 32 * 4);
            auto* p = static_cast<uint8_t*>(pixels);
            for (size_t i = 0; i < rowBytes * recipe.height; ++i) p[i] = recipe.content[(i * 7 + 3) % recipe.content.size()];
        }
    }
    if (m.bitmap == nullptr) return m;
    m.dc = CreateCompatibleDC(nullptr);
    m.previous = SelectObject(m.dc, m.bitmap);
    return m;
}

// A bitmap can't be deleted while a DC holds it, so the previous object is selected back first. A
// Made whose creation failed passes through untouched.
void release(Made& m) {
    if (m.dc != nullptr) {
        SelectObject(m.dc, m.previous);
        DeleteDC(m.dc);
    }
    if (m.bitmap != nullptr) DeleteObject(m.bitmap);
}

// Reading through GetPixel compares colours rather than storage, so row padding takes no part in
// the comparison.
std::vector<COLORREF> pixels(const Made& m, const Recipe& recipe) {
    std::vector<COLORREF> out;
    for (int y = 0; y < recipe.height; ++y)
        for (int x = 0; x < recipe.width; ++x) out.push_back(GetPixel(m.dc, x, y));
    return out;
}

Recipe recipe(FuzzedDataProvider& in) {
    static constexpr int kBits[] = {0, 1, 8, 16, 24, 32};
    Recipe s;
    s.bits = kBits[in.ConsumeIntegralInRange<size_t>(0, std::size(kBits) - 1)];
    s.width = in.ConsumeIntegralInRange<int>(1, 70);
    s.height = in.ConsumeIntegralInRange<int>(1, 40);
    const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 64));
    // ConsumeBytes returns fewer bytes than asked once the input runs out, possibly none; the
    // single byte keeps make()'s modulo from dividing by zero.
    s.content = bytes.empty() ? std::vector<uint8_t>{0x5A} : bytes;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const Recipe source = recipe(in);
    const bool oneBitmap = in.ConsumeBool();
    const Recipe destination = oneBitmap ? source : recipe(in);
    static constexpr DWORD kRops[] = {SRCCOPY, SRCAND, SRCPAINT, NOTSRCCOPY};
    // Seven draws in eight take a listed operation, the eighth an arbitrary 32-bit code.
    const DWORD rop = in.ConsumeIntegralInRange<int>(0, 7) < 7 ? kRops[in.ConsumeIntegralInRange<size_t>(0, 3)]
                                                              : in.ConsumeIntegral<uint32_t>();
    // Bitmaps are at most 70 x 40, so these ranges reach past every edge: x = -90 with w = 110
    // still covers columns 0 to 19.
    const int x = in.ConsumeIntegralInRange<int>(-90, 120), y = in.ConsumeIntegralInRange<int>(-60, 80);
    const int w = in.ConsumeIntegralInRange<int>(-10, 110), h = in.ConsumeIntegralInRange<int>(-10, 70);
    const int sx = in.ConsumeIntegralInRange<int>(-90, 120), sy = in.ConsumeIntegralInRange<int>(-60, 80);
    const COLORREF text = in.ConsumeIntegral<uint32_t>() & 0x00FFFFFF, back = in.ConsumeIntegral<uint32_t>() & 0x00FFFFFF;
    const bool setColours = in.ConsumeBool();
    const bool second = in.ConsumeBool();
    // Without a second blit this recipe has empty content and must not reach make().
    const Recipe third = second ? recipe(in) : Recipe{};
    const bool samePlace = in.ConsumeBool();
    const DWORD rop2 = kRops[in.ConsumeIntegralInRange<size_t>(0, 3)];
    const int x2 = samePlace ? x : in.ConsumeIntegralInRange<int>(-90, 120);
    const int y2 = samePlace ? y : in.ConsumeIntegralInRange<int>(-60, 80);
    const int w2 = samePlace ? w : in.ConsumeIntegralInRange<int>(-10, 110);
    const int h2 = samePlace ? h : in.ConsumeIntegralInRange<int>(-10, 70);
    const int sx2 = in.ConsumeIntegralInRange<int>(-10, 20), sy2 = in.ConsumeIntegralInRange<int>(-10, 20);

    // Taken before any make(), so that the check at the end sees whatever this input left behind.
    const int dcsBefore = SoftLiveDCs(), bitmapsBefore = SoftLiveBitmaps();
    std::vector<COLORREF> results[2][2];
    BOOL answers[2] = {FALSE, FALSE};
    for (int pass = 0; pass < 2; ++pass) {
        // Pass 0 runs the fast paths, pass 1 the reference.
        SoftUseReferenceBlits(pass);
        Made src = make(source);
        // With one bitmap, dst is a copy of src's handles, so only src is released below.
        Made dst = oneBitmap ? src : make(destination);
        if (src.dc != nullptr && dst.dc != nullptr) {
            // The two DCs get opposite colours, so taking them from the wrong DC changes a blit
            // that converts from monochrome. With one bitmap both pairs go to the same DC and the
            // later one holds.
            if (setColours) {
                SetTextColor(dst.dc, text);
                SetBkColor(dst.dc, back);
                SetTextColor(src.dc, back);
                SetBkColor(src.dc, text);
            }
            answers[pass] = BitBlt(dst.dc, x, y, w, h, src.dc, sx, sy, rop);
            if (second) {
                Made colour = make(third);
                if (colour.dc != nullptr)
                    answers[pass] |= BitBlt(dst.dc, x2, y2, w2, h2, colour.dc, sx2, sy2, rop2) << 1;
                // The third bitmap is gone before dst is read, so the pixels must come out right
                // without it.
                release(colour);
            }
            // The source is compared as well, which shows writes that landed in the wrong bitmap.
            // If creation fails in one pass only, that pass's lists stay empty and the comparison
            // fails.
            results[pass][0] = pixels(src, source);
            results[pass][1] = pixels(dst, destination);
        }
        if (!oneBitmap) release(dst);
        release(src);
    }
    // The switch outlasts this call, and the last pass left it on the reference.
    SoftUseReferenceBlits(0);
    if (answers[0] != answers[1] || results[0][0] != results[1][0] || results[0][1] != results[1][1]) {
        std::fprintf(stderr, "blit_fuzzer: fast path and reference differ: %d-bit %dx%d -> %d-bit %dx%d%s, rop %08x, "
                             "(%d,%d %dx%d) from (%d,%d)\n",
                     source.bits, source.width, source.height, destination.bits, destination.width,
                     destination.height, oneBitmap ? " (one bitmap)" : "", unsigned(rop), x, y, w, h, sx, sy);
        std::abort();
    }
    if (SoftLiveDCs() != dcsBefore || SoftLiveBitmaps() != bitmapsBefore) {
        std::fprintf(stderr, "blit_fuzzer: platform objects left behind\n");
        std::abort();
    }
    return 0;
}
