// The pruned collision pass's candidates and its window rule.
#include "module/collision/pruned_pass.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "module/bitmap/offscreen_bitmap.h"
#include "module/rect16.h"
#include "module/sprite/sprite_state.h"

namespace {

uint64_t positionOf(const SpriteState* s) {
    static_assert(offsetof(SpriteState, Y) == offsetof(SpriteState, X) + 4);
    uint64_t xy;
    std::memcpy(&xy, &s->X, sizeof xy);  // X in the low word on a little-endian machine
    return xy;
}

}  // namespace

int windowSpans(int32_t ei, int32_t ej, int32_t qi, int32_t qj, MemberSpan out[2]) {
    if (qi == ei) {  // the rest of row ei up to qj: ei and its partners between
        out[0] = {qj + 1, ej - 1};
        out[1] = {ei, ei};
        return 2;
    }
    if (qi == ei - 1 && qi >= 0) {  // the rest of row ei, then row qi down to qj
        // Row ei's partners 0 .. ej - 1; row qi's qj + 1 .. qi - 1, with qi and ei above.
        if (ej - 1 >= qj + 1) {
            out[0] = {0, ei};
            return 1;
        }
        out[0] = {0, ej - 1};
        out[1] = {qj + 1, ei};
        return 2;
    }
    out[0] = {0, ei};  // whole rows between: every member up to ei
    return 1;
}

bool PrunedPass::choose(const PointerArray& members, int32_t count, size_t mostPairs) {
    members_ = &members;
    bitmapsMade_ = OffscreenBitmap::constructions();
    bitmapChanges_ = gSpriteBitmapChanges;
    try {
        positions_.resize(size_t(count));
        shapes_.resize(size_t(count));
        std::vector<Rect16>& boxes = boxes_;
        std::vector<int32_t>& byLeft = byLeft_;
        std::vector<int32_t>& wrapped = wrapped_;
        boxes.resize(static_cast<size_t>(count));
        byLeft.clear();
        wrapped.clear();
        for (int32_t k = 0; k < count; ++k) {
            const SpriteState* s = members.Item<SpriteState>(uint32_t(k));
            const OffscreenBitmap* b = s->Bitmap;
            positions_[k] = positionOf(s);
            shapes_[k] = {b, b != nullptr ? b->width : 0, b != nullptr ? b->height : 0};
            boxes[k] = rect16(s->X, s->Y, shapes_[k].width, shapes_[k].height);
            if (b == nullptr) continue;
            (boxes[k].wraps() ? wrapped : byLeft).push_back(k);
        }
        sortByLeft();

        // Pairs (an earlier box's index << 32 | a later box's) in the order found; which of
        // the two is the higher index is sorted out with the rows. The boxes in the order of
        // their left edges are held side by side, edge by edge: each box is compared with the
        // boxes after it whose left edges lie within its right edge (none of these boxes
        // wraps, so they meet in x), and a slot is written for each and kept where they meet
        // in y, without branches: which boxes meet follows no pattern.
        const size_t sorted = byLeft.size();
        std::vector<int16_t>& lefts = lefts_;
        std::vector<int16_t>& rights = rights_;
        std::vector<int16_t>& tops = tops_;
        std::vector<int16_t>& bottoms = bottoms_;
        lefts.resize(sorted), rights.resize(sorted), tops.resize(sorted), bottoms.resize(sorted);
        for (size_t m = 0; m < sorted; ++m) {
            const Rect16 box = boxes[byLeft[m]];
            lefts[m] = box.left, rights[m] = box.right, tops[m] = box.top, bottoms[m] = box.bottom;
        }
        std::vector<uint64_t>& found = found_;
        if (found.size() < 64) found.resize(64);
        size_t pairs = 0;
        auto room = [&](size_t more) {
            if (pairs + more > found.size()) found.resize(std::max(found.size() * 2, pairs + more));
        };
        for (size_t m = 0; m < sorted; ++m) {
            const int16_t right = rights[m], top = tops[m], bottom = bottoms[m];
            size_t end = m + 1;
            while (end < sorted && lefts[end] <= right) ++end;
            room(end - m);
            uint64_t* slot = found.data();
            const uint64_t earlier = uint64_t{uint32_t(byLeft[m])} << 32;
            for (size_t q = m + 1; q < end; ++q) {
                slot[pairs] = earlier | uint32_t(byLeft[q]);
                pairs += (top <= bottoms[q]) & (tops[q] <= bottom);
            }
            if (pairs > mostPairs) return false;
        }
        for (int32_t w : wrapped) {
            room(size_t(count));
            for (int32_t k = 0; k < count; ++k) {
                if (k == w || shapes_[k].bitmap == nullptr) continue;
                if (boxes[k].wraps() && k < w) continue;  // each wrapped pair once
                found[pairs++] = uint64_t{uint32_t(w)} << 32 | uint32_t(k);
            }
            if (pairs > mostPairs) return false;
        }
        for (size_t p = 0; p < pairs; ++p) {
            const auto a = uint32_t(found[p] >> 32), b = uint32_t(found[p]);
            found[p] = uint64_t{std::max(a, b)} << 32 | std::min(a, b);  // (higher << 32) | lower
        }

        // Into rows by counting twice: first by the lower index, from high to low, then,
        // keeping that order, by the higher; each row's partners come out from high to low.
        std::vector<int32_t>& next = next_;
        std::vector<uint64_t>& byLower = byLower_;
        next.assign(size_t(count) + 1, 0);
        for (size_t p = 0; p < pairs; ++p) ++next[size_t(count) - uint32_t(found[p])];
        for (int32_t k = 0; k < count; ++k) next[k + 1] += next[k];
        byLower.resize(pairs);
        for (size_t p = 0; p < pairs; ++p) byLower[next[size_t(count - 1) - uint32_t(found[p])]++] = found[p];
        first_.assign(size_t(count) + 1, 0);
        for (size_t p = 0; p < pairs; ++p) ++first_[(byLower[p] >> 32) + 1];
        for (int32_t i = 0; i < count; ++i) first_[i + 1] += first_[i];
        partners_.resize(pairs);
        next.assign(first_.begin(), first_.end() - 1);
        for (size_t p = 0; p < pairs; ++p) partners_[next[byLower[p] >> 32]++] = int32_t(uint32_t(byLower[p]));
        return true;
    } catch (const std::bad_alloc&) {
        return false;  // no memory for the candidates: the pairwise order needs none
    }
}

void PrunedPass::sortByLeft() {
    std::vector<int32_t>& byLeft = byLeft_;
    const std::vector<Rect16>& boxes = boxes_;
    auto byEdge = [&](int32_t a, int32_t b) { return boxes[a].left < boxes[b].left || (boxes[a].left == boxes[b].left && a < b); };
    // The same indices to sort as in the last pass: the last pass's order is a permutation
    // of them, put right by insertion (sprites move a little from frame to frame), unless
    // that takes more moves than a sort would.
    const bool same = lastSorted_.size() == byLeft.size() && std::equal(lastSorted_.begin(), lastSorted_.end(), byLeft.begin());
    lastSorted_.assign(byLeft.begin(), byLeft.end());
    bool sorted = false;
    if (same) {
        byLeft.assign(lastOrder_.begin(), lastOrder_.end());
        size_t moves = 0;
        const size_t mostMoves = 8 * byLeft.size() + 64;
        for (size_t m = 1; m < byLeft.size() && moves <= mostMoves; ++m) {
            const int32_t v = byLeft[m];
            size_t q = m;
            for (; q > 0 && byEdge(v, byLeft[q - 1]); --q) byLeft[q] = byLeft[q - 1];
            byLeft[q] = v;
            moves += m - q;
        }
        sorted = moves <= mostMoves;
        if (!sorted) byLeft.assign(lastSorted_.begin(), lastSorted_.end());
    }
    if (!sorted) std::sort(byLeft.begin(), byLeft.end(), byEdge);
    lastOrder_.assign(byLeft.begin(), byLeft.end());
}

bool PrunedPass::unchanged(MemberSpan span) const {
    void* const* items = members_->Items;
    if (OffscreenBitmap::constructions() != bitmapsMade_ || gSpriteBitmapChanges != bitmapChanges_) {
        for (int32_t k = span.lo; k <= span.hi; ++k) {
            const auto* s = static_cast<const SpriteState*>(items[k]);
            const OffscreenBitmap* b = s->Bitmap;
            if (positionOf(s) != positions_[k] || b != shapes_[k].bitmap ||
                (b != nullptr && (b->width != shapes_[k].width || b->height != shapes_[k].height))) {
                return false;
            }
        }
        return true;
    }
    // Every bitmap as it was: only X and Y, 8 bytes of each sprite, without branches within
    // a block (sprites rarely move here, and a move is found a block late).
    constexpr int32_t kBlock = 32;
    const uint64_t* positions = positions_.data();
    for (int32_t k = span.lo; k <= span.hi;) {
        const int32_t end = std::min(span.hi + 1, k + kBlock);
        uint64_t moved = 0;
        for (; k < end; ++k) moved |= positionOf(static_cast<const SpriteState*>(items[k])) ^ positions[k];
        if (moved != 0) return false;
    }
    return true;
}

bool PrunedPass::windowUnchanged(int32_t ei, int32_t ej, int32_t qi, int32_t qj) const {
    MemberSpan spans[2];
    const int n = windowSpans(ei, ej, qi, qj, spans);
    for (int k = 0; k < n; ++k) {
        if (!unchanged(spans[k])) return false;
    }
    return true;
}
