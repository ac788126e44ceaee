// Two packed masks compared over their overlap, a row of 64 pixels at a time.
#include "module/collision/mask_overlap.h"

#include <algorithm>
#include <vector>

#include "module/bitmap/packed_mask.h"
#include "module/wrap.h"

bool packedOverlap(const PackedMask& maskA, const PackedMask& maskB, const PairGeometry& g) {
    if (g.overlapW <= 0 || g.overlapH <= 0) return false;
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
    // Both masks at most a word wide and the overlap inside both: each row of the overlap
    // is one shifted word of each mask.
    if (maskA.rowsInOneWord() && maskB.rowsInOneWord() && g.offAX >= 0 && g.offBX >= 0 && g.offAY >= 0 &&
        g.offBY >= 0 && g.offAX + g.overlapW <= maskA.width() && g.offBX + g.overlapW <= maskB.width() &&
        g.offAY + g.overlapH <= maskA.height() && g.offBY + g.overlapH <= maskB.height()) {
        const uint64_t inOverlap = g.overlapW < 64 ? (uint64_t{1} << g.overlapW) - 1 : ~uint64_t{0};
        const int shiftA = g.offAX, shiftB = g.offBX;
        for (int32_t r = 0; r < g.overlapH; ++r) {
            const uint64_t a = maskA.rowWord(g.offAY + r) >> shiftA, b = maskB.rowWord(g.offBY + r) >> shiftB;
            if ((a & b & inOverlap) != 0) return true;
        }
        return false;
    }
    const uint32_t words = (uint32_t(g.overlapW) + 63) / 64;
    const uint32_t tail = uint32_t(g.overlapW) % 64;
    if (words == 1) {  // most overlaps: a row in one word each
        const uint64_t inOverlap = tail != 0 ? (uint64_t{1} << tail) - 1 : ~uint64_t{0};
        for (int32_t r = 0; r < g.overlapH; ++r) {
            uint64_t a = 0, b = 0;
            maskA.extract(wrap::add16(g.offAY, r), g.offAX, g.overlapW, &a);
            maskB.extract(wrap::add16(g.offBY, r), g.offBX, g.overlapW, &b);
            if ((a & b & inOverlap) != 0) return true;
        }
        return false;
    }
    thread_local std::vector<uint64_t> rowA, rowB;
    rowA.resize(words);
    rowB.resize(words);
    for (int32_t r = 0; r < g.overlapH; ++r) {
        maskA.extract(wrap::add16(g.offAY, r), g.offAX, g.overlapW, rowA.data());
        maskB.extract(wrap::add16(g.offBY, r), g.offBX, g.overlapW, rowB.data());
        for (uint32_t k = 0; k < words; ++k) {
            uint64_t both = rowA[k] & rowB[k];
            if (k + 1 == words && tail != 0) both &= (uint64_t{1} << tail) - 1;
            if (both != 0) return true;
        }
    }
    return false;
}

bool packedOverlap(const PackedMask& maskA, const PackedMask& maskB, int32_t dx, int32_t dy) {
    const int64_t offAX = std::max<int64_t>(dx, 0), offBX = std::max<int64_t>(-int64_t{dx}, 0);
    const int64_t offAY = std::max<int64_t>(dy, 0), offBY = std::max<int64_t>(-int64_t{dy}, 0);
    const int64_t w = std::min<int64_t>(maskA.width() - offAX, maskB.width() - offBX);
    const int64_t h = std::min<int64_t>(maskA.height() - offAY, maskB.height() - offBY);
    if (w <= 0 || h <= 0) return false;  // also every offset past a mask's edge
    return packedOverlap(maskA, maskB,
                         PairGeometry{int16_t(offAX), int16_t(offAY), int16_t(offBX), int16_t(offBY), int16_t(w), int16_t(h)});
}
