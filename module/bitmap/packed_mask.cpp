// PackedMask: a mask packed 1 bit per pixel, and the reads of its rows.
#include "module/bitmap/packed_mask.h"

#include <algorithm>

#include "module/bitmap/debug_texts.h"

// Starts with all bits set and clears the transparent ones, so padding needs no separate pass. The
// vector must hold width * height entries, row after row.
PackedMask PackedMask::fromBits(int32_t width, int32_t height, const std::vector<uint8_t>& opaque) {
    PackedMask m;
    m.width_ = std::max(width, 0);
    m.height_ = std::max(height, 0);
    // Rounds up to whole words: a width of 64 gives 1, 65 gives 2, and 0 gives none.
    m.wordsPerRow_ = (uint32_t(m.width_) + 63) / 64;
    m.words_.assign(size_t(m.wordsPerRow_) * m.height_, ~uint64_t{0});
    for (int32_t y = 0; y < m.height_; ++y) {
        for (int32_t x = 0; x < m.width_; ++x) {
            if (!opaque[size_t(y) * m.width_ + x]) m.words_[y * m.wordsPerRow_ + x / 64] &= ~(uint64_t{1} << (x % 64));
        }
    }
    return m;
}

PackedMask PackedMask::fromMask(HBITMAP mask, int32_t maskWidth, int32_t maskHeight) {
    const int32_t width = std::max(maskWidth, 0), height = std::max(maskHeight, 0);
    // These cases need no pixel read, so the result counts as complete even when no context could
    // be had.
    if (mask == nullptr || width == 0 || height == 0)
        return fromBits(width, height, std::vector<uint8_t>(size_t(width) * height, 1));
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) debug_text::write(debug_text::kSrcDCNil);
    HGDIOBJ previous = dc != nullptr ? SelectObject(dc, mask) : nullptr;
    // Selection also fails while another context holds the mask; a held mask is therefore read
    // through fromMaskContext with that context.
    if (previous == nullptr) {  // the mask cannot be read now
        if (dc != nullptr) DeleteDC(dc);
        return fromMaskContext(nullptr, width, height);
    }
    PackedMask read = fromMaskContext(dc, width, height);
    SelectObject(dc, previous);
    DeleteDC(dc);
    return read;
}

PackedMask PackedMask::fromMaskContext(HDC maskDC, int32_t maskWidth, int32_t maskHeight) {
    if (maskDC == nullptr) {  // the mask cannot be read now
        PackedMask unread;
        // This empty mask would answer opaque everywhere, so only the flag tells it from a real
        // one.
        unread.complete_ = false;
        return unread;
    }
    const int32_t width = std::max(maskWidth, 0), height = std::max(maskHeight, 0);
    std::vector<uint8_t> opaque(size_t(width) * height, 1);
    for (int32_t y = 0; y < height; ++y) {
        // A failed GetPixel returns CLR_INVALID, which differs from white and so counts as opaque.
        for (int32_t x = 0; x < width; ++x) opaque[size_t(y) * width + x] = GetPixel(maskDC, x, y) != 0x00FFFFFF;
    }
    return fromBits(width, height, opaque);
}

bool PackedMask::opaqueAt(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return true;
    return (words_[y * wordsPerRow_ + x / 64] >> (x % 64)) & 1;
}

// Writes whole words, so out needs room for count rounded up to 64; bits past count are filled
// too.
void PackedMask::extract(int32_t y, int32_t start, int32_t count, uint64_t* out) const {
    const uint32_t outWords = (uint32_t(count) + 63) / 64;
    if (y < 0 || y >= height_) {
        std::fill(out, out + outWords, ~uint64_t{0});
        return;
    }
    const uint64_t* row = words_.data() + size_t(y) * wordsPerRow_;
    // Word k of the output holds pixels start + 64k .. start + 64k + 63.
    for (uint32_t k = 0; k < outWords; ++k) {
        const int64_t first = int64_t{start} + int64_t{k} * 64;
        uint64_t word = ~uint64_t{0};
        // Skips words wholly beside the row: first = -64 covers -64 to -1 and stays all ones.
        if (first + 64 > 0 && first < width_) {
            // Pixels inside the row come from its words; the others stay 1.
            const int64_t wordIndex = first >= 0 ? first / 64 : -1;
            const int shift = int(((first % 64) + 64) % 64);
            auto rowWord = [&](int64_t i) -> uint64_t {
                return i >= 0 && i < int64_t(wordsPerRow_) ? row[i] : ~uint64_t{0};
            };
            if (first >= 0) {
                const uint64_t lo = rowWord(wordIndex), hi = rowWord(wordIndex + 1);
                // Shift 0 is split off because shifting 64 bits by 64 is undefined. With first =
                // 70, shift is 6: word 1 gives bits 0 to 57, word 2 the top six.
                word = shift == 0 ? lo : (lo >> shift) | (hi << (64 - shift));
            } else {
                // first is negative: the low (-first) bits lie left of the row.
                const int lead = int(-first);
                // The test above keeps lead within 1 to 63. With first = -3, pixel 0 lands in bit
                // 3 and bits 0 to 2 are set as opaque.
                word = (row[0] << lead) | ((uint64_t{1} << lead) - 1);
            }
        }
        out[k] = word;
    }
}
