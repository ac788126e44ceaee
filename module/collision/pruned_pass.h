// PrunedPass: what a collision pass that tests only the pairs whose rectangles can meet
// keeps while it runs: the candidate pairs, chosen from where the members stood when the
// pass began, and the rule that keeps its events those of the pairwise pass.
//
// The pairwise order visits (i, j) for i from n - 1 down to 0 and, within row i, j from
// i - 1 down to 0. A handler run at an event may move, re-image, regroup or close sprites.
// A candidate pair is tested as its sprites stand, so it gets the pairwise answer whatever
// happened; a pair left out gets it (no contact) only while both its sprites stand where
// the candidates were chosen. So before the pass raises its next event (or ends), every
// sprite of the pairs the pairwise order visits between the last event and that one must
// stand unchanged; else the pass goes on from the last event in the pairwise order.
//
//   windowSpans(ei, ej, qi, qj): those sprites, for an event at (ei, ej) and the next pair
//   to raise at (qi, qj) (qi < 0: the end of the pass), as at most two disjoint spans of
//   member indices: each sprite is read at most once per window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/rect16.h"
#include "module/surface/pointer_array.h"

class OffscreenBitmap;

struct MemberSpan {
    int32_t lo, hi;  // members lo .. hi, both included; empty when lo > hi
};

// The spans of the window after the event at (ei, ej) up to the pair (qi, qj), which comes
// later in the pairwise order (qi < 0: up to the end of the pass). Returns how many.
int windowSpans(int32_t ei, int32_t ej, int32_t qi, int32_t qj, MemberSpan out[2]);

class PrunedPass {
public:
    // Chooses the candidate pairs among members 0 .. count - 1 as they stand now, by sort
    // and sweep on the left edges; rectangles that wrap in 16 bits are paired with every
    // other. False (nothing chosen) when there are more than mostPairs or memory ran out.
    bool choose(const PointerArray& members, int32_t count, size_t mostPairs);

    // Row i's candidate partners, from high to low, all lower than i.
    const int32_t* partnersBegin(int32_t i) const { return partners_.data() + first_[size_t(i)]; }
    const int32_t* partnersEnd(int32_t i) const { return partners_.data() + first_[size_t(i) + 1]; }

    // Every sprite of the window after the event at (ei, ej) up to (qi, qj) stands as when
    // the candidates were chosen.
    bool windowUnchanged(int32_t ei, int32_t ej, int32_t qi, int32_t qj) const;

private:
    bool unchanged(MemberSpan span) const;
    // byLeft_ (the members with a bitmap whose boxes do not wrap, by index) into the order
    // of their boxes' left edges, ties by index.
    void sortByLeft();

    const PointerArray* members_ = nullptr;
    // What was assumed of each member: X and Y in one word (X low), and the bitmap with its
    // size. While no bitmap has been made or given to a sprite since, an unchanged position
    // is all there is to check.
    std::vector<uint64_t> positions_;
    struct Shape {
        const OffscreenBitmap* bitmap;
        int32_t width, height;
    };
    std::vector<Shape> shapes_;
    uint64_t bitmapsMade_ = 0, bitmapChanges_ = 0;
    std::vector<int32_t> first_, partners_;
    // The sweep's storage, kept from pass to pass so that a pass allocates nothing.
    std::vector<Rect16> boxes_;
    std::vector<int16_t> lefts_, rights_, tops_, bottoms_;  // the boxes in the order of byLeft_
    std::vector<int32_t> byLeft_, wrapped_, next_;
    // What the last pass sorted: which members (by index), and in which order.
    std::vector<int32_t> lastSorted_, lastOrder_;
    std::vector<uint64_t> found_, byLower_;
};
