// EraseUnion: the copies of one erasing phase of an update, gathered and made as few
// rectangles that cover their union exactly, each frame pixel once, when the erased
// rectangles overlap much; otherwise the copies as they were asked for.
//
// Why the union gives the same pixels: every erase copies from the tile buffer to the frame
// buffer with one and the same shift (the tile origin), the tile buffer does not change
// during the phase, and no drawing comes between two erases, so a frame pixel inside several
// erased rectangles gets the same tile-buffer pixel from each of them, and the order of the
// copies does not matter. The platform clips a copy pixel by pixel (a pixel is written when
// it lies inside the destination and its source inside the source bitmap), so copying the
// union's pieces writes exactly the pixels that the separate copies write.
//
// Rectangles are in view (frame-buffer) coordinates, right and bottom exclusive:
//
//   (0, 0) ------------------- frame width
//     |   the union's pieces lie inside the frame and do not overlap
//   frame height
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

class EraseUnion {
public:
    // One copy of the erasing phase as the engine would make it: x, y, width, height of
    // the frame rectangle (its source lies at the tile origin's shift).
    struct Copy {
        int32_t x, y, width, height;
    };

    // Starts a phase over a frame of this size; what the last phase gathered is forgotten.
    // With `always`, the union is made whenever two or more gathered rectangles have
    // pixels in the frame and the masks fit (the tests' way to reach it on small scenes).
    void begin(int32_t frameWidth, int32_t frameHeight, bool always = false);
    // Gathers one copy, as the engine would make it.
    void add(int32_t x, int32_t y, int32_t width, int32_t height);
    // Calls copy(const Copy&) for each copy to make: the gathered ones in the order they
    // came, or, when they overlap enough for it to pay, the pieces of their union (inside
    // the frame) and, before them, the gathered copies with a negative extent, as they came
    // (such an extent covers the pixels left of x, or above y: mirrored, not empty).
    template <typename CopyFn>
    void copyAll(CopyFn copy);

    // The way the last copyAll took: true when it copied the union's pieces.
    bool copiedUnion() const { return copiedUnion_; }

    // When the union is made: the pixels of the frame inside the gathered rectangles, summed
    // over all of them, are at least this many times the pixels of their bounding box.
    static constexpr int32_t kLeastOverlap = 2;
    // The row masks' most 64-bit words (2 MiB): a larger frame is copied as asked.
    static constexpr uint64_t kMostMaskWords = uint64_t{1} << 18;

private:
    struct Run {
        int32_t left, right, top;  // a run of the row mask, open since row `top`
    };
    bool unionPays() const;
    void buildMask();
    template <typename CopyFn>
    void copyPieces(CopyFn& copy);
    void rowRuns(int32_t row, std::vector<Run>& into) const;

    int32_t frameWidth_ = 0, frameHeight_ = 0;
    std::vector<Copy> copies_;  // as gathered
    std::vector<Copy> inside_;  // their parts inside the frame, the empty and outside ones left out
    uint64_t coveredArea_ = 0;  // pixels of the frame inside the gathered rectangles, summed
    int32_t boxLeft_ = 0, boxTop_ = 0, boxRight_ = 0, boxBottom_ = 0;  // their bounding box
    // One bit per pixel of the bounding box, row by row, wordsPerRow_ words a row; bit b
    // of word k of a row is column boxLeft_ + 64k + b.
    std::vector<uint64_t> mask_;
    int32_t wordsPerRow_ = 0;
    std::vector<Run> open_, next_;
    bool copiedUnion_ = false;
    bool always_ = false;
};

template <typename CopyFn>
void EraseUnion::copyAll(CopyFn copy) {
    copiedUnion_ = unionPays();
    if (!copiedUnion_) {
        for (const Copy& c : copies_) copy(c);
        return;
    }
    // The others outside the union are empty or lie off the frame: they change no pixel.
    for (const Copy& c : copies_) {
        if (c.width < 0 || c.height < 0) copy(c);
    }
    buildMask();
    copyPieces(copy);
}

// Rows top to bottom; each row's runs of set bits, left to right. A run that the row above
// had exactly (same left and right) grows the rectangle open above it; the others start
// rectangles, and a rectangle whose run the row does not have is complete and copied.
template <typename CopyFn>
void EraseUnion::copyPieces(CopyFn& copy) {
    open_.clear();
    const uint64_t* previous = nullptr;
    for (int32_t row = boxTop_; row <= boxBottom_; ++row) {
        const bool last = row == boxBottom_;
        const uint64_t* words = last ? nullptr : &mask_[size_t(row - boxTop_) * size_t(wordsPerRow_)];
        if (previous != nullptr && words != nullptr &&
            std::equal(words, words + wordsPerRow_, previous)) {
            continue;  // the same runs: every open rectangle grows
        }
        next_.clear();
        if (!last) rowRuns(row, next_);
        size_t i = 0, j = 0;
        while (i < open_.size() || j < next_.size()) {
            if (j == next_.size() || (i < open_.size() && (open_[i].left < next_[j].left ||
                                                           (open_[i].left == next_[j].left &&
                                                            open_[i].right < next_[j].right)))) {
                const Run& r = open_[i++];
                copy(Copy{r.left, r.top, r.right - r.left, row - r.top});
            } else if (i < open_.size() && open_[i].left == next_[j].left && open_[i].right == next_[j].right) {
                next_[j++].top = open_[i++].top;
            } else {
                ++j;  // starts at this row, as rowRuns set it
            }
        }
        open_.swap(next_);
        previous = words;
    }
}
