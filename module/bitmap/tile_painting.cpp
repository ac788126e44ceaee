// Tile painting: the PaintTile handler draws a tile through the process-wide tile picture.
//
// The tile goes into a host picture, the handler draws on its graphics, and it comes back.
#include "module/bitmap/tile_painting.h"

#include "module/bitmap/debug_texts.h"
#include "module/bitmap/offscreen_bitmap.h"
#include "module/plugin/services.h"
#include "module/wrap.h"

HostRef sTilePic = nullptr;
int32_t sTilePicDepth = -1;

void releaseTilePicture() {
    svc::unlockObject(sTilePic);
    forgetTilePicture();
}

void forgetTilePicture() {
    sTilePic = nullptr;
    sTilePicDepth = -1;
}

namespace {

// Tile paintings under way: a handler may paint another tile, and that nested painting
// must not touch the picture the outer one is drawing through.
int gTilePaintings = 0;

// The picture one painting works through: the process-wide one for the outermost
// painting, a temporary of its own for a nested one. Null if none could be made.
class TilePicture {
public:
    explicit TilePicture(int32_t depth) : temporary_(gTilePaintings > 0) {
        if (temporary_) {
            picture_ = svc::newPicture(kTileSize, kTileSize, depth);
        } else {
            if (sTilePic == nullptr || sTilePicDepth != depth) {
                if (sTilePic != nullptr) svc::unlockObject(sTilePic);
                sTilePic = svc::newPicture(kTileSize, kTileSize, depth);
                sTilePicDepth = depth;  // also when no picture came
            }
            picture_ = sTilePic;
        }
        if (picture_ == nullptr) debug_text::write(debug_text::kTilePicNil);
    }
    ~TilePicture() {
        if (temporary_) svc::unlockObject(picture_);
    }
    TilePicture(const TilePicture&) = delete;
    TilePicture& operator=(const TilePicture&) = delete;

    HostRef get() const { return picture_; }

private:
    bool temporary_;
    HostRef picture_ = nullptr;
};

struct PaintingScope {
    PaintingScope() { ++gTilePaintings; }
    ~PaintingScope() { --gTilePaintings; }
};

}  // namespace

void OffscreenBitmap::paintTileThroughEvent(void* handler, HostRef control, int32_t xpos, int32_t ypos,
                                            int32_t x, int32_t y) {
    if (handler == nullptr || colourBitmap == nullptr) return;

    TilePicture picture(depth);
    if (picture.get() == nullptr) {
        // A nil picture has no graphics either; neither goes to the host or the script,
        // and the tile keeps what it shows.
        debug_text::write(debug_text::kGraphicsNil);
        return;
    }
    HostRef graphics = svc::pictureGraphics(picture.get());
    if (graphics == nullptr) {
        debug_text::write(debug_text::kGraphicsNil);
        return;
    }
    HDC pictureDC = svc::graphicsDC(graphics);
    // A tile wholly outside the bitmap (far tiles of a large scroll) has no pixels here:
    // its handler runs, and nothing is copied either way (the rectangle the copy back
    // would take cannot hold such a position).
    const bool inside = int64_t{x} < width && int64_t{x} + kTileSize > 0 && int64_t{y} < height &&
                        int64_t{y} + kTileSize > 0;

    // The picture starts as the tile's present pixels, so the handler draws over them.
    // Whatever the handler makes the module draw on this bitmap goes through the same
    // held context.
    if (inside) {
        HDC self = colourDC(debug_text::kSelfDCNil);
        if (self != nullptr) BitBlt(pictureDC, 0, 0, kTileSize, kTileSize, self, x, y, SRCCOPY);
    }

    {
        PaintingScope scope;
        reinterpret_cast<PaintTileHandler>(handler)(control, graphics, xpos, ypos);
    }
    svc::unlockObject(graphics);
    if (!inside) return;

    HDC self = colourDC(debug_text::kSelfDCNil);
    const int16_t top = wrap::low16(y);
    const int16_t left = wrap::low16(x);
    constexpr int16_t size = kTileSize;
    const HostRect target{top, left, wrap::add16(top, size), wrap::add16(left, size)};
    svc::drawPicture(self, picture.get(), target);
}
