// Masked draws (a mask's SRCAND, then a colour source's SRCPAINT over the same pixels) of
// every width from 1 to 130 pixels, which crosses each step the row loops work in, from
// every bit of the mask's bytes, partly clipped, with the usual and unusual mask colours.
// Each pixel must be (destination & keep) | colour, keep being the destination's raw text
// colour under a mask 0 and its bk colour under a 1. The first test checks that against
// the values measured on the real system, so it runs under Wine too; natively, every
// instruction-set level is also compared with the reference blit.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/gdi_fixture.h"
#include "platform/reference_twin.h"

using namespace platform_test;

namespace {

int bytesPerPixel(Depth d) { return d == Depth::Cube8 ? 1 : d == Depth::Rgb555 ? 2 : d == Depth::Rgb24 ? 3 : 4; }

// The raw bytes of every row, top first, read and written directly after GdiFlush.
std::vector<uint8_t> rawRows(const TestBitmap& b) {
    GdiFlush();
    const size_t row = size_t(b.width()) * size_t(bytesPerPixel(b.depth()));
    std::vector<uint8_t> out(row * size_t(b.height()));
    for (int y = 0; y < b.height(); ++y) std::memcpy(&out[row * size_t(y)], b.bits() + ptrdiff_t(y) * b.stride(), row);
    return out;
}

void setRawRows(TestBitmap& b, const std::vector<uint8_t>& bytes) {
    GdiFlush();
    const size_t row = size_t(b.width()) * size_t(bytesPerPixel(b.depth()));
    for (int y = 0; y < b.height(); ++y) std::memcpy(b.bits() + ptrdiff_t(y) * b.stride(), &bytes[row * size_t(y)], row);
}

uint32_t rawAt(const std::vector<uint8_t>& rows, int width, Depth d, int x, int y) {
    const int n = bytesPerPixel(d);
    const size_t at = (size_t(y) * size_t(width) + size_t(x)) * size_t(n);
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(rows[at + size_t(i)]) << (8 * i);
    return v;
}

void setRawAt(std::vector<uint8_t>& rows, int width, Depth d, int x, int y, uint32_t v) {
    const int n = bytesPerPixel(d);
    const size_t at = (size_t(y) * size_t(width) + size_t(x)) * size_t(n);
    for (int i = 0; i < n; ++i) rows[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The colour and frame formats of the module's masked draws at each surface depth.
struct Pair {
    Depth colour, frame;
};
constexpr Pair kPairs[] = {{Depth::Cube8, Depth::Cube8},
                           {Depth::Rgb555, Depth::Rgb555},
                           {Depth::Rgb24, Depth::Rgb24},
                           {Depth::Argb32, Depth::Rgb24},
                           {Depth::Argb32, Depth::Argb32}};

// A mask with long runs of both values (whole transparent and opaque bytes) and stretches
// of random pixels, so that every kind of mask byte occurs at every offset.
std::vector<int> maskPixels(int width, int height, std::mt19937& random) {
    std::vector<int> m;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int stretch = (x / 11 + 3 * y) % 4;
            m.push_back(stretch == 0 ? 1 : stretch == 1 ? 0 : int(random() & 1));
        }
    return m;
}

std::vector<uint8_t> randomBytes(size_t n, std::mt19937& random) {
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = uint8_t(random());
    return bytes;
}

// The bitmaps of one pair: a frame, a mask and a colour source wide enough for a row of
// 130 pixels from any of the mask's first 8 pixels, and their first contents.
struct Scene {
    // Rows with no padding at their ends (mono rows are whole 16-bit words), so that a read
    // past the last row's end is past the bitmap's memory.
    static constexpr int kFrameWidth = 136, kFrameHeight = 4, kSourceWidth = 144, kSourceHeight = 2;

    Scene(Pair pair, std::mt19937& random)
        : pair(pair),
          frame(pair.frame, kFrameWidth, kFrameHeight),
          colour(pair.colour, kSourceWidth, kSourceHeight),
          maskBits(maskPixels(kSourceWidth, kSourceHeight, random)),
          mask(TestBitmap::mono(kSourceWidth, kSourceHeight, maskBits)),
          frameBefore(randomBytes(size_t(kFrameWidth * kFrameHeight * bytesPerPixel(pair.frame)), random)) {
        setRawRows(colour, randomBytes(size_t(kSourceWidth * kSourceHeight * bytesPerPixel(pair.colour)), random));
        colourPixels = rawRows(colour);
    }

    // The masked draw of width x height at (dx, dy), the mask read from (mx, 0) and the
    // colour from (cx, 0), onto the first contents; gives the frame's rows after it.
    std::vector<uint8_t> draw(int dx, int dy, int width, int height, int mx, int cx) {
        setRawRows(frame, frameBefore);
        EXPECT_TRUE(BitBlt(frame.dc(), dx, dy, width, height, mask.dc(), mx, 0, SRCAND));
        EXPECT_TRUE(BitBlt(frame.dc(), dx, dy, width, height, colour.dc(), cx, 0, SRCPAINT));
        return rawRows(frame);
    }

    Pair pair;
    TestBitmap frame, colour;
    std::vector<int> maskBits;
    TestBitmap mask;
    std::vector<uint8_t> frameBefore, colourPixels;
};

// The destination's raw values of a mask 0 and 1 under each pair of DC colours, as
// measured on the real system, by frame format (8, 555, 24, 32).
struct MaskColours {
    const char* name;
    COLORREF text, bk;
    uint32_t keep[4][2];
};
const MaskColours kMaskColours[] = {
    {"default", RGB(0, 0, 0), RGB(255, 255, 255), {{0, 215}, {0, 0x7FFF}, {0, 0xFFFFFF}, {0, 0x00FFFFFF}}},
    {"DIBINDEX", DIBINDEX(0), DIBINDEX(255), {{0, 255}, {0, 0}, {0, 0}, {0, 0}}},
    {"red text, blue bk",
     RGB(255, 0, 0),
     RGB(0, 0, 255),
     {{180, 5}, {0x7C00, 0x001F}, {0xFF0000, 0x0000FF}, {0x00FF0000, 0x000000FF}}},
};

}  // namespace

TEST(BlitMaskedRows, EachPixelIsTheDestinationAndKeepOrColour) {
    std::mt19937 random(1302);
    for (const Pair& pair : kPairs) {
        Scene scene(pair, random);
        for (const MaskColours& colours : kMaskColours) {
            SetTextColor(scene.frame.dc(), colours.text);
            SetBkColor(scene.frame.dc(), colours.bk);
            const uint32_t* keep = colours.keep[int(pair.frame) - int(Depth::Cube8)];
            const uint32_t colourBits = fullMask(pair.frame);
            for (int width = 1; width <= 130; ++width) {
                // From each of the mask's first 8 pixels, from 7 pixels left of the frame
                // (clipped) to past its right edge; then from where the sources end at
                // their right edge into the frame's bottom right corner.
                for (int k = 0; k <= 8; ++k) {
                    const bool corner = k == 8;
                    const int mx = corner ? Scene::kSourceWidth - width : k, cx = corner ? mx : (k + 1) % 8;
                    const int dx = corner ? Scene::kFrameWidth - width : (width + 3 * k) % 11 - (k == 7 ? 7 : 0);
                    const int dy = corner ? Scene::kFrameHeight - 2 : 1;
                    SCOPED_TRACE(testing::Message() << depthName(pair.colour) << " -> " << depthName(pair.frame) << ", "
                                                    << colours.name << ", width " << width << " at " << dx << ", "
                                                    << dy << ", mask from " << mx);
                    const std::vector<uint8_t> after = scene.draw(dx, dy, width, 2, mx, cx);
                    std::vector<uint8_t> expected = scene.frameBefore;
                    for (int y = 0; y < 2; ++y)
                        for (int i = 0; i < width; ++i) {
                            const int x = dx + i;
                            if (x < 0 || x >= Scene::kFrameWidth) continue;
                            const int bit = scene.maskBits[size_t(y * Scene::kSourceWidth + mx + i)];
                            const uint32_t c = rawAt(scene.colourPixels, Scene::kSourceWidth, pair.colour, cx + i, y);
                            const uint32_t d = rawAt(expected, Scene::kFrameWidth, pair.frame, x, y + dy);
                            setRawAt(expected, Scene::kFrameWidth, pair.frame, x, y + dy,
                                     (d & keep[bit]) | (c & colourBits));
                        }
                    ASSERT_EQ(after, expected);
                }
            }
        }
    }
}

#if !defined(_WIN32)
// Every level of the row loops against the reference blit, which runs each call on its own
// pixel by pixel: DC colours of every kind (DIBINDEX and PALETTEINDEX with any index, any
// RGB), 8-bit colour sources with the frame's table and with another one, heights from 1
// to 3, and rectangles partly above, below, left and right of the frame.
TEST(BlitMaskedRows, EveryInstructionSetLevelMatchesTheReference) {
    std::mt19937 random(2613);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto anyColour = [&]() -> COLORREF {
        switch (pick(0, 3)) {
            case 0: return DIBINDEX(pick(0, 300));
            case 1: return PALETTEINDEX(pick(0, 25));
            case 2: return RGB(255, 255, 255);
            default: return COLORREF(random() & 0x00FFFFFF);
        }
    };
    ColourTable256 otherTable = cubeColours();
    for (int i = 0; i < 256; ++i) otherTable.entries[i].rgbRed = BYTE(255 - i);
    for (InstructionSets level : runnableInstructionSets()) {
        InstructionSetsLimit limit(level);
        for (int p = 0; p <= int(std::size(kPairs)); ++p) {
            // The last round: 8 bits from a colour source of another table.
            const bool otherTableRound = p == int(std::size(kPairs));
            const Pair pair = otherTableRound ? kPairs[0] : kPairs[p];
            Scene scene(pair, random);
            if (otherTableRound) {
                scene.colour = TestBitmap(Depth::Cube8, Scene::kSourceWidth, Scene::kSourceHeight, false, &otherTable);
                setRawRows(scene.colour, scene.colourPixels);
            }
            for (int round = 0; round < 4; ++round) {
                const COLORREF text = round == 0 ? RGB(0, 0, 0) : anyColour();
                const COLORREF bk = round == 0 ? RGB(255, 255, 255) : anyColour();
                SetTextColor(scene.frame.dc(), text);
                SetBkColor(scene.frame.dc(), bk);
                for (int width = 1; width <= 130; ++width) {
                    // Two offsets into the mask, then the sources' right edge.
                    for (int mx : {width % 8, (5 * width + 3) % 8, Scene::kSourceWidth - width}) {
                        const bool edge = mx == Scene::kSourceWidth - width;
                        const int dx = edge ? Scene::kFrameWidth - width : pick(-9, 12), dy = pick(-1, 2);
                        const int height = pick(1, 3), cx = edge ? mx : pick(0, 9);
                        SCOPED_TRACE(testing::Message()
                                     << instructionSetsName(level) << ": " << depthName(pair.colour)
                                     << (otherTableRound ? " (other table)" : "") << " -> " << depthName(pair.frame)
                                     << ", text " << std::hex << text << " bk " << bk << std::dec << ", " << width
                                     << " x " << height << " at " << dx << ", " << dy << ", mask from " << mx);
                        const std::vector<uint8_t> fast = scene.draw(dx, dy, width, height, mx, cx);
                        ReferenceBlits reference(true);
                        ASSERT_EQ(fast, scene.draw(dx, dy, width, height, mx, cx));
                    }
                }
            }
        }
    }
}

// Each level test above leaves the limit as it found it, nested limits included.
TEST(BlitMaskedRows, AnInstructionSetLimitLastsAsLongAsItsObject) {
    auto limitInForce = [] {
        const int limit = SoftLimitInstructionSets(0);
        SoftLimitInstructionSets(limit);
        return limit;
    };
    const int outside = limitInForce();
    {
        InstructionSetsLimit plain(InstructionSets::Plain);
        EXPECT_EQ(limitInForce(), int(InstructionSets::Plain));
        {
            InstructionSetsLimit wider(InstructionSets::Avx2);
            EXPECT_EQ(limitInForce(), int(InstructionSets::Avx2));
        }
        EXPECT_EQ(limitInForce(), int(InstructionSets::Plain));
    }
    EXPECT_EQ(limitInForce(), outside);
}
#endif
