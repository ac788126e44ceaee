// OffscreenBitmap: made from a picture (with its mask) or blank, scrolled and read.
#include "module/bitmap/offscreen_bitmap.h"

#include <new>

#include "module/bitmap/debug_texts.h"
#include "module/bitmap/packed_mask.h"
#include "module/plugin/services.h"
#include "module/wrap.h"

BitmapBase::~BitmapBase() = default;

namespace {

constexpr COLORREF kWhite = 0x00FFFFFF;

// Monochrome bitmap of the platform: 1 plane, 1 bit per pixel, no initial bits (black).
HBITMAP newMonoBitmap(int32_t width, int32_t height) { return CreateBitmap(width, height, 1, 1, nullptr); }

// What a monochrome AND source needs from an 8-bit destination (see blitBitmaps).
MonoInColour monoAndInto(int32_t depth) { return depth == 8 ? MonoInColour::KeepOrClear : MonoInColour::Default; }

}  // namespace

OffscreenBitmap::OffscreenBitmap(HostRef picture, int16_t depth, uint8_t withMask) {
    ++gConstructions;
    hasMask = withMask;
    const PictureDescription description = svc::lockPictureDescription(picture);
    width = description.width;
    height = description.height;
    this->depth = depth;
    colourBitmap = createDib(width, height, this->depth);

    if (colourBitmap != nullptr) {
        // The host draws into the context that keeps the colour bitmap from now on.
        HDC dc = colourDC(debug_text::kDestDCNil);
        const HostRect target{0, 0, wrap::low16(height), wrap::low16(width)};
        svc::drawPicture(dc, picture, target);

        if (hasMask) makeMask();
    }
    svc::unlockPictureDescription(picture);
}

// Pure white pixels of the drawn picture become transparent: the mask is 1 (white)
// there and the colour bitmap black. T, the inverted mask, is 0 at white and 1 elsewhere.
void OffscreenBitmap::makeMask() {
    HBITMAP inverted = newMonoBitmap(width, height);
    maskBitmap = newMonoBitmap(width, height);
    if (inverted == nullptr || maskBitmap == nullptr) {
        // Without both there is no sound mask; the bitmap then draws nothing through one.
        if (inverted != nullptr) DeleteObject(inverted);
        if (maskBitmap != nullptr) DeleteObject(maskBitmap);
        maskBitmap = nullptr;
        return;
    }
    {
        HeldContext invertedContext(true);  // the temporary's, gone with it
        blitHeld(colourContext_, colourBitmap, 0, 0, width, height, invertedContext, inverted, 0, 0, NOTSRCCOPY);
        blitHeld(colourContext_, colourBitmap, 0, 0, width, height, maskContext_, maskBitmap, 0, 0, SRCCOPY);
        blitHeld(invertedContext, inverted, 0, 0, width, height, colourContext_, colourBitmap, 0, 0, SRCAND,
                 monoAndInto(depth));
    }
    DeleteObject(inverted);
}

OffscreenBitmap::OffscreenBitmap(int16_t width, int16_t height, int16_t depth) {
    ++gConstructions;
    this->width = width;
    this->height = height;
    // At 32 a blank bitmap counts as 24 (the tile picture painted for it is 24-bit) but
    // keeps 32 bits a pixel, as the sprites, the backdrop and the window do, so that no copy
    // between them converts. Their pixels reach it with alpha 00, as a conversion from 24
    // bits would give, so what it passes on is the same.
    this->depth = depth > 24 ? 24 : depth;
    colourBitmap = createDib(this->width, this->height, depth == 32 ? 32 : this->depth);
}

// The first copy comes from the pattern; each further one doubles what is there, first
// along the top band, then that band downwards: about log2(across) + log2(down) blits.
OffscreenBitmap::OffscreenBitmap(OffscreenBitmap& pattern, int32_t across, int32_t down) {
    ++gConstructions;
    width = pattern.width * across;
    height = pattern.height * down;
    depth = pattern.depth;
    complete = false;
    if (pattern.colourBitmap == nullptr || across < 1 || down < 1) return;
    colourBitmap = createDib(width, height, depth);
    if (colourBitmap == nullptr) return;
    HDC from = pattern.colourDC(debug_text::kSrcDCNil);
    HDC dc = colourDC(debug_text::kDestDCNil);
    if (from == nullptr || dc == nullptr) return;
    if (!BitBlt(dc, 0, 0, pattern.width, pattern.height, from, 0, 0, SRCCOPY)) return;
    for (int32_t done = pattern.width; done < width;) {
        const int32_t n = done < width - done ? done : width - done;
        if (!BitBlt(dc, done, 0, n, pattern.height, dc, 0, 0, SRCCOPY)) return;
        done += n;
    }
    for (int32_t done = pattern.height; done < height;) {
        const int32_t n = done < height - done ? done : height - done;
        if (!BitBlt(dc, 0, done, width, n, dc, 0, 0, SRCCOPY)) return;
        done += n;
    }
    complete = true;
}

OffscreenBitmap::~OffscreenBitmap() {
    releaseContexts();  // a bitmap leaves its context before it is deleted
    if (colourBitmap != nullptr) DeleteObject(colourBitmap);
    colourBitmap = nullptr;
    if (maskBitmap != nullptr) DeleteObject(maskBitmap);
    maskBitmap = nullptr;
}

void OffscreenBitmap::scrollContents(int16_t dx, int16_t dy) {
    if (dx == 0 && dy == 0) return;
    if (colourBitmap == nullptr) return;

    const int16_t w = wrap::low16(width);
    const int16_t h = wrap::low16(height);
    const int16_t destinationLeft = dx >= 0 ? dx : int16_t{0};
    const int16_t copyWidth = wrap::sub16(w, dx >= 0 ? dx : wrap::neg16(dx));
    const int16_t sourceLeft = dx >= 0 ? int16_t{0} : wrap::neg16(dx);
    const int16_t destinationTop = dy >= 0 ? dy : int16_t{0};
    const int16_t copyHeight = wrap::sub16(h, dy >= 0 ? dy : wrap::neg16(dy));
    const int16_t sourceTop = dy >= 0 ? int16_t{0} : wrap::neg16(dy);

    // One context as source and destination: the platform copies overlapping rectangles
    // as if through a temporary.
    HDC dc = colourDC(debug_text::kSrcDCNil);
    if (dc != nullptr)
        BitBlt(dc, destinationLeft, destinationTop, copyWidth, copyHeight, dc, sourceLeft, sourceTop, SRCCOPY);
}

const PackedMask* OffscreenBitmap::opacity() {
    if (!opacityTried_) {
        opacityTried_ = true;
        try {
            opacity_ = std::make_unique<PackedMask>(
                maskBitmap == nullptr ? PackedMask::fromMask(nullptr, width, height)
                                      : PackedMask::fromMaskContext(maskDC(debug_text::kSrcDCNil), width, height));
        } catch (const std::bad_alloc&) {
            opacity_.reset();
        }
        // A mask the platform could not lend a context for is read again at the next
        // call; until then the pair test reads the pixels one at a time.
        if (opacity_ != nullptr && !opacity_->complete()) {
            opacity_.reset();
            opacityTried_ = false;
        }
    }
    return opacity_.get();
}

bool OffscreenBitmap::isOpaqueAt(int16_t x, int16_t y) {
    if (maskBitmap == nullptr) return true;

    HDC dc = maskDC(debug_text::kSrcDCNil);
    const COLORREF value = dc != nullptr ? GetPixel(dc, x, y) : CLR_INVALID;
    return value != kWhite;  // black, and a failed read (CLR_INVALID), are opaque
}
