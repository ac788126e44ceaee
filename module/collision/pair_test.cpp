// The collision pair test, pixel by pixel and word by word.
#include "module/collision/pair_test.h"

#include <algorithm>

#include "module/bitmap/packed_mask.h"
#include "module/wrap.h"

bool pairGeometry(const SpriteState* a, const SpriteState* b, PairGeometry& g) {
    if (a->Bitmap == nullptr || b->Bitmap == nullptr) return false;
    const Rect16 ra = currentRect(a), rb = currentRect(b);
    // Touching edges pass this first step; the overlap they leave is empty (overlapH below).
    if (!meetsOrTouches(ra, rb)) return false;
    const int16_t ax = ra.left, ay = ra.top, aRight = ra.right, aBottom = ra.bottom;
    const int16_t bx = rb.left, by = rb.top, bRight = rb.right, bBottom = rb.bottom;
    // The sprite further left gets the non-zero offset, and the overlap runs from the larger left
    // edge to the smaller right edge. With A spanning 10 to 42 and B 30 to 62, offAX = 20, offBX =
    // 0 and overlapW = 42 - 30 = 12.
    if (ax < bx) {
        g.offAX = wrap::sub16(bx, ax), g.offBX = 0, g.overlapW = wrap::sub16(std::min(aRight, bRight), bx);
    } else {
        g.offAX = 0, g.offBX = wrap::sub16(ax, bx), g.overlapW = wrap::sub16(std::min(aRight, bRight), ax);
    }
    if (ay < by) {
        g.offAY = wrap::sub16(by, ay), g.offBY = 0, g.overlapH = wrap::sub16(std::min(aBottom, bBottom), by);
    } else {
        g.offAY = 0, g.offBY = wrap::sub16(ay, by), g.overlapH = wrap::sub16(std::min(aBottom, bBottom), ay);
    }
    // Only the height decides here: boxes that touch side by side return true with overlapW 0, so
    // callers must cope with an empty width.
    return g.overlapH > 0;
}

bool testPairPerPixel(SpriteState* a, SpriteState* b) {
    PairGeometry g;
    if (!pairGeometry(a, b, g)) return false;
    for (int32_t r = 0; r < g.overlapH; ++r) {
        for (int32_t c = 0; c < g.overlapW; ++c) {
            // B's pixel is read only where A's is opaque, which saves a read for each clear pixel
            // of A.
            if (a->Bitmap->isOpaqueAt(wrap::add16(g.offAX, c), wrap::add16(g.offAY, r)) &&
                b->Bitmap->isOpaqueAt(wrap::add16(g.offBX, c), wrap::add16(g.offBY, r))) {
                return true;
            }
        }
    }
    return false;
}

bool testPairPacked(SpriteState* a, SpriteState* b) {
    PairGeometry g;
    // The width is tested before either mask is requested.
    if (!pairGeometry(a, b, g) || g.overlapW <= 0) return false;
    const PackedMask* packedA = a->Bitmap->opacity();
    const PackedMask* packedB = b->Bitmap->opacity();
    // If either packed mask is null, the slower test decides, working out the geometry again.
    if (packedA == nullptr || packedB == nullptr) return testPairPerPixel(a, b);
    return packedOverlap(*packedA, *packedB, g);
}
