// EraseUnion: gathering an erasing phase's copies and the row masks of their union.
#include "module/surface/erase_union.h"

#include <algorithm>
#include <bit>
#include <cstddef>

void EraseUnion::begin(int32_t frameWidth, int32_t frameHeight, bool always) {
    frameWidth_ = frameWidth, frameHeight_ = frameHeight;
    always_ = always;
    copies_.clear();
    inside_.clear();
    coveredArea_ = 0;
    copiedUnion_ = false;
}

void EraseUnion::add(int32_t x, int32_t y, int32_t width, int32_t height) {
    copies_.push_back({x, y, width, height});
    if (width <= 0 || height <= 0) return;
    const int64_t left = std::max<int64_t>(x, 0), right = std::min<int64_t>(int64_t{x} + width, frameWidth_);
    const int64_t top = std::max<int64_t>(y, 0), bottom = std::min<int64_t>(int64_t{y} + height, frameHeight_);
    if (left >= right || top >= bottom) return;
    const auto l = int32_t(left), r = int32_t(right), t = int32_t(top), b = int32_t(bottom);
    if (inside_.empty()) {
        boxLeft_ = l, boxRight_ = r, boxTop_ = t, boxBottom_ = b;
    } else {
        boxLeft_ = std::min(boxLeft_, l), boxRight_ = std::max(boxRight_, r);
        boxTop_ = std::min(boxTop_, t), boxBottom_ = std::max(boxBottom_, b);
    }
    inside_.push_back({l, t, r - l, b - t});
    coveredArea_ += uint64_t(r - l) * uint64_t(b - t);
}

bool EraseUnion::unionPays() const {
    if (inside_.size() < 2) return false;
    const uint64_t boxWidth = uint64_t(boxRight_ - boxLeft_), boxHeight = uint64_t(boxBottom_ - boxTop_);
    if ((boxWidth + 63) / 64 * boxHeight > kMostMaskWords) return false;
    if (always_) return true;
    // The union is no larger than the box: at least half of the pixels gathered are copies
    // of one already made, and their copies are saved. Below that the union's pieces,
    // more and thinner than the rectangles, and the masks cost more than they save: on
    // crowds of 32 x 32 movers over 640 x 480 the union paid from about twice the box with
    // the platform's two threads, from about two and a half with one.
    return coveredArea_ >= uint64_t(kLeastOverlap) * boxWidth * boxHeight;
}

void EraseUnion::buildMask() {
    wordsPerRow_ = (boxRight_ - boxLeft_ + 63) / 64;
    mask_.assign(size_t(wordsPerRow_) * size_t(boxBottom_ - boxTop_), 0);
    for (const Copy& c : inside_) {
        // Columns a .. b - 1 of the box: words ka .. kb, the first and last in part.
        const auto a = c.x - boxLeft_, b = c.x + c.width - boxLeft_;
        const size_t ka = size_t(a) / 64, kb = size_t(b - 1) / 64;
        const uint64_t firstBits = ~uint64_t{0} << (a % 64), lastBits = ~uint64_t{0} >> (63 - (b - 1) % 64);
        uint64_t* words = &mask_[size_t(c.y - boxTop_) * size_t(wordsPerRow_) + ka];
        const size_t stride = size_t(wordsPerRow_), last = kb - ka;
        const int32_t rows = c.height;
        if (last == 0) {
            for (int32_t r = 0; r < rows; ++r, words += stride) words[0] |= firstBits & lastBits;
        } else {
            for (int32_t r = 0; r < rows; ++r, words += stride) {
                words[0] |= firstBits;
                for (size_t k = 1; k < last; ++k) words[k] = ~uint64_t{0};
                words[last] |= lastBits;
            }
        }
    }
}

void EraseUnion::rowRuns(int32_t row, std::vector<Run>& into) const {
    const uint64_t* words = &mask_[size_t(row - boxTop_) * size_t(wordsPerRow_)];
    // A set bit of w ^ (w << 1, the bit before the word shifted in) is an edge: the column
    // where a run starts or, one past its last pixel, ends. Bits past the box are clear,
    // so a run that reaches the box's right edge ends there or after the last word.
    uint64_t before = 0;
    int32_t start = 0;
    bool inRun = false;
    for (int32_t k = 0; k < wordsPerRow_; ++k) {
        const uint64_t w = words[k];
        for (uint64_t edges = w ^ ((w << 1) | before); edges != 0; edges &= edges - 1) {
            const int32_t column = boxLeft_ + 64 * k + std::countr_zero(edges);
            if (inRun) into.push_back({start, column, row});
            start = column;
            inRun = !inRun;
        }
        before = w >> 63;
    }
    if (inRun) into.push_back({start, boxRight_, row});
}
