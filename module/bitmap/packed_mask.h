// PackedMask: a bitmap's opacity, 1 bit per pixel (1 = opaque), rows padded to whole
// 64-bit words, made once from the bitmap's mask so that collision tests can compare rows
// a word at a time. It answers exactly what OffscreenBitmap::isOpaqueAt answers, also
// outside the bitmap, where the platform's pixel read fails and so counts as opaque.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32.h"

class PackedMask {
public:
    // Reads a bitmap's monochrome mask (white = transparent) through the platform, one
    // context for the whole read. Without a mask (null) it is opaque everywhere.
    static PackedMask fromMask(HBITMAP mask, int32_t width, int32_t height);
    // The same read through a context that holds the mask; null: not complete.
    static PackedMask fromMaskContext(HDC maskDC, int32_t width, int32_t height);
    // Directly from rows of 0/1 values (tests).
    static PackedMask fromBits(int32_t width, int32_t height, const std::vector<uint8_t>& opaque);

    // False when the platform lent no context to read the mask through: nothing is known
    // of the pixels, and the caller must not cache the result.
    bool complete() const { return complete_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool opaqueAt(int32_t x, int32_t y) const;
    // Bits start .. start + count - 1 of row y into out (bit i of out[i / 64] is pixel
    // start + i); pixels outside the bitmap read as opaque.
    void extract(int32_t y, int32_t start, int32_t count, uint64_t* out) const;
    // A mask at most 64 pixels wide keeps each row in one word: row y's word (y in range).
    bool rowsInOneWord() const { return wordsPerRow_ == 1; }
    uint64_t rowWord(int32_t y) const { return words_[size_t(y)]; }

private:
    int32_t width_ = 0, height_ = 0;
    uint32_t wordsPerRow_ = 0;
    std::vector<uint64_t> words_;  // the padding bits past the width are 1
    bool complete_ = true;
};
