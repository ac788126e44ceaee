// The one blit held back: a mask's AND, waiting for the OR of the colour source that
// follows it in a masked draw.
#include "platform/soft/blit/held_mask.h"

#include "platform/soft/blit/context_cache.h"
#include "platform/soft/queue/blit_queue.h"

namespace soft {

namespace {

struct HeldMaskAnd {
    Bitmap* dst = nullptr;  // null: nothing held
    const Bitmap* mask = nullptr;
    ClippedBlit b{};
    const BlitContext* context = nullptr;
};

constinit HeldMaskAnd gHeld;  // under gdiLock()

void forgetHeld() {
    gHeld.dst = nullptr;
    gHeld.mask = nullptr;
    holdContext(nullptr);
}

}  // namespace

bool holdMaskAnd(Bitmap& dst, const DeviceContext& dstDC, Bitmap& src, const DeviceContext& srcDC, RasterOp op,
                 const ClippedBlit& b) {
    if (op != RasterOp::And || src.format != PixelFormat::Mono || dst.format == PixelFormat::Mono || &dst == &src)
        return false;
    gHeld = {&dst, &src, b, &blitContextFor(dst, dstDC, src, srcDC)};
    holdContext(gHeld.context);
    return true;
}

bool paintOverHeldMask(Bitmap& dst, const DeviceContext& dstDC, Bitmap& src, const DeviceContext& srcDC,
                       RasterOp op, const ClippedBlit& b) {
    const ClippedBlit& h = gHeld.b;
    if (gHeld.dst != &dst || op != RasterOp::Paint || &src == &dst) return false;
    if (b.dx != h.dx || b.dy != h.dy || b.width != h.width || b.height != h.height) return false;
    const Bitmap& mask = *gHeld.mask;
    // The held AND as it would run alone, with the colour source's OR riding along.
    BlitJob q = rectBlit(dst, mask, h, RasterOp::And, *gHeld.context);
    q.kind = BlitJob::Kind::MaskPaint;
    q.srcFormat = src.format;  // the colour source's: the mask's rows are read as 1 bit
    q.cx = b.sx, q.sy = b.sy;
    q.colourRow = src.row(b.sy), q.colourStep = src.rowStep();
    q.paintContext = &blitContextFor(dst, dstDC, src, srcDC);
    forgetHeld();
    issueBlit(q, dst, src, &mask);
    return true;
}

void releaseHeldBlit() {
    if (gHeld.dst == nullptr) return;
    Bitmap& dst = *gHeld.dst;
    const Bitmap& mask = *gHeld.mask;
    const BlitJob q = rectBlit(dst, mask, gHeld.b, RasterOp::And, *gHeld.context);
    forgetHeld();
    issueBlit(q, dst, mask, nullptr);
}

bool heldBlitUses(const Bitmap& bitmap) { return gHeld.dst == &bitmap || gHeld.mask == &bitmap; }

}  // namespace soft
