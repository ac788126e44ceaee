// The collision pair test, pixel by pixel and word by word.
#include "module/collision/pair_test.h"

#include <algorithm>
#include <vector>

#include "module/bitmap/packed_mask.h"
#include "module/wrap.h"

// Settles whether two sprites' opaque pixels meet in two stages: pairGeometry reduces their
// rectangles to an overlap with a starting offset into each bitmap, then a test looks for one
// position opaque in both. One test asks the bitmaps pixel by pixel, the other ANDs packed rows,
// and both stop at the first hit. The packed test passes the pair to the pixel test when either
// bitmap has no packed mask.
bool pairGeometry(const SpriteState* a, const SpriteState* b, PairGeometry& g) {
    if (a->Bitmap == nullptr || b->Bitmap == nullptr) return false;
    const Rect16 ra = currentRect(a), rb = currentRect(b);
    // Touching edges pass this first step; the overlap they leave is empty (overlapH below).
    if (!meetsOrTouches(ra, rb)) return false;
    const int16_t ax = ra.left, ay = ra.top, aRight = ra.right, aBottom = ra.bottom;
    const int16_t bx = rb.left, by = rb.top, bRight = rb.right, bBottom = rb.bottom;
    // The later left edge starts the overlap. With A spanning 10 to 30 and B 25 to 40, offAX is
    // 15, offBX is 0 and overlapW is min(30, 40) - 25 = 5.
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
    // Only the height is judged here, so a true result can still carry an empty width; each caller
    // copes with that itself.
    return g.overlapH > 0;
}

bool testPairPerPixel(SpriteState* a, SpriteState* b) {
    PairGeometry g;
    if (!pairGeometry(a, b, g)) return false;
    for (int32_t r = 0; r < g.overlapH; ++r) {
        for (int32_t c = 0; c < g.overlapW; ++c) {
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
    // The width must be positive before the unsigned casts below, where a negative one would
    // become a huge word count.
    if (!pairGeometry(a, b, g) || g.overlapW <= 0) return false;
    const PackedMask* packedA = a->Bitmap->opacity();
    const PackedMask* packedB = b->Bitmap->opacity();
    if (packedA == nullptr || packedB == nullptr) return testPairPerPixel(a, b);
    const PackedMask& maskA = *packedA;
    const PackedMask& maskB = *packedB;
    // A row whose columns wrap past 32767 leaves the word path: pixel by pixel, as wrapped.
    const bool rowsWrap = int32_t{g.offAX} + g.overlapW - 1 > INT16_MAX || int32_t{g.offBX} + g.overlapW - 1 > INT16_MAX;
    if (rowsWrap) {
        for (int32_t r = 0; r < g.overlapH; ++r) {
            for (int32_t c = 0; c < g.overlapW; ++c) {
                if (maskA.opaqueAt(wrap::add16(g.offAX, c), wrap::add16(g.offAY, r)) &&
                    maskB.opaqueAt(wrap::add16(g.offBX, c), wrap::add16(g.offBY, r))) {
                    return true;
                }
            }
        }
        return false;
    }
    // Rounds up to whole words: a width of 64 needs one, 70 needs two.
    const uint32_t words = (uint32_t(g.overlapW) + 63) / 64;
    thread_local std::vector<uint64_t> rowA, rowB;
    rowA.resize(words);
    rowB.resize(words);
    for (int32_t r = 0; r < g.overlapH; ++r) {
        maskA.extract(wrap::add16(g.offAY, r), g.offAX, g.overlapW, rowA.data());
        maskB.extract(wrap::add16(g.offBY, r), g.offBX, g.overlapW, rowB.data());
        const uint32_t tail = uint32_t(g.overlapW) % 64;
        for (uint32_t k = 0; k < words; ++k) {
            uint64_t both = rowA[k] & rowB[k];
            // Drops bits past the overlap in the last word: width 70 leaves a tail of 6, so the
            // mask keeps bits 0 to 5. A tail of 0 means a full word, which this mask would clear
            // entirely.
            if (k + 1 == words && tail != 0) both &= (uint64_t{1} << tail) - 1;
            if (both != 0) return true;
        }
    }
    return false;
}
