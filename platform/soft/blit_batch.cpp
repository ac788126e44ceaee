// The one blit held back: a mask's AND, waiting for the OR of the colour source that
// follows it in a masked draw.
#include "platform/soft/blit.h"

namespace soft {

namespace {

// The context and the clipped rectangle mean something only while dst is set; dst and mask are set
// and cleared together.
struct HeldMaskAnd {
    Bitmap* dst = nullptr;  // null: nothing held
    Bitmap* mask = nullptr;
    ClippedBlit b{};
    BlitContext context{};
};

constinit HeldMaskAnd gHeld;  // under gdiLock()

HeldMaskAnd& held() { return gHeld; }

}  // namespace

bool holdMaskAnd(Bitmap& dst, const DeviceContext& dstDC, Bitmap& src, const DeviceContext& srcDC,
                 const BlitRequest& r) {
    if (r.op != RasterOp::And || src.format != PixelFormat::Mono || dst.format == PixelFormat::Mono || &dst == &src)
        return false;
    HeldMaskAnd& h = held();
    // There is one slot, so an older AND must go on before clipBlit writes the new rectangle into
    // h.b.
    flushHeldBlit();
    // Clipped to nothing, the call is done with nothing to draw: dst is still null after the
    // flush, so the slot counts as empty.
    if (!clipBlit(r, dst.width, dst.height, src.width, src.height, h.b)) return true;
    buildBlitContext(dst, dstDC, src, srcDC, h.context);
    h.dst = &dst;
    h.mask = &src;
    return true;
}

bool paintOverHeldMask(Bitmap& dst, const DeviceContext& dstDC, Bitmap& src, const DeviceContext& srcDC,
                       const BlitRequest& r) {
    HeldMaskAnd& h = held();
    // This also covers an empty slot, since a null h.dst never equals &dst.
    if (h.dst != &dst || r.op != RasterOp::Paint || &src == &dst) return false;
    ClippedBlit b;
    if (!clipBlit(r, dst.width, dst.height, src.width, src.height, b)) return false;
    // Only an identical clipped rectangle can merge: an AND 32 pixels wide and an OR 31 wide stay
    // separate. Returning false leaves the AND held.
    if (b.dx != h.b.dx || b.dy != h.b.dy || b.width != h.b.width || b.height != h.b.height) return false;
    BlitContext paint;
    buildBlitContext(dst, dstDC, src, srcDC, paint);
    maskPaintRectFunction(src.format, dst.format)(h.context, paint, dst.row(b.dy), dst.rowStep(), b.dx,
                                                 h.mask->row(h.b.sy), h.mask->rowStep(), h.b.sx, src.row(b.sy),
                                                 src.rowStep(), b.sx, b.width, b.height);
    // The AND went on with the paint, so the slot is emptied without a flush, which would apply it
    // again.
    h.dst = nullptr;
    h.mask = nullptr;
    return true;
}

void flushHeldBlit() {
    HeldMaskAnd& h = held();
    if (h.dst == nullptr) return;
    Bitmap& dst = *h.dst;
    const Bitmap& mask = *h.mask;
    h.dst = nullptr;
    h.mask = nullptr;
    fastRectFunction(PixelFormat::Mono, dst.format, RasterOp::And)(h.context, dst.row(h.b.dy), dst.rowStep(), h.b.dx,
                                                                  mask.row(h.b.sy), mask.rowStep(), h.b.sx, h.b.width,
                                                                  h.b.height);
}

// The mask counts as well as the destination, because its pixels are read only when the AND is
// issued.
void flushHeldBlitOf(const Bitmap* bitmap) {
    const HeldMaskAnd& h = held();
    if (h.dst != nullptr && (h.dst == bitmap || h.mask == bitmap)) flushHeldBlit();
}

}  // namespace soft
