// Tests of the GIF frames' palettes: exact, quantised, and kept across frames.
//
// GIF frames: exact palettes while 256 colours do, libimagequant's quantisation past
// them, and one palette kept across frames while it fits.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <set>
#include <string>

#include "runner/media/gif_writer.h"
#include "tests/runner/harness.h"

namespace {

using Frame = std::vector<uint32_t>;

// Each frame's own colour map, as written.
std::vector<std::set<uint32_t>> palettes(const std::string& path) {
    std::vector<std::set<uint32_t>> out;
    int error = 0;
    GifFileType* file = DGifOpenFileName(path.c_str(), &error);
    if (file == nullptr) return out;
    if (DGifSlurp(file) == GIF_OK) {
        for (int i = 0; i < file->ImageCount; ++i) {
            std::set<uint32_t> colours;
            const ColorMapObject* map = file->SavedImages[i].ImageDesc.ColorMap;
            for (int k = 0; map != nullptr && k < map->ColorCount; ++k) {
                const GifColorType c = map->Colors[k];
                colours.insert(uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue);
            }
            out.push_back(colours);
        }
    }
    DGifCloseFile(file, &error);
    return out;
}

runner_test::Gif write(const std::string& path, int w, int h, const std::vector<Frame>& frames, int* palettesMade = nullptr) {
    runner::media::GifWriter gif;
    std::string error;
    EXPECT_TRUE(gif.open(path, w, h, error)) << error;
    for (const Frame& f : frames) EXPECT_TRUE(gif.addFrame(f.data(), 40, error)) << error;
    EXPECT_TRUE(gif.close(error)) << error;
    if (palettesMade != nullptr) *palettesMade = gif.palettesMade();
    runner_test::Gif decoded;
    EXPECT_TRUE(runner_test::decodeGif(path, decoded));
    return decoded;
}

// Mean squared error per channel.
double mse(const Frame& a, const Frame& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int s : {16, 8, 0}) {
            const double d = double((a[i] >> s) & 0xFF) - double((b[i] >> s) & 0xFF);
            sum += d * d;
        }
    return sum / (3.0 * double(a.size()));
}

// How far 8 x 8 blocks' mean colours are from the source's, on average per channel.
double blockError(const Frame& a, const Frame& b) {
    double sum = 0;
    int count = 0;
    for (int by = 0; by < 64; by += 8)
        for (int bx = 0; bx < 256; bx += 8)
            for (int s : {16, 8, 0}) {
                double d = 0;
                for (int y = by; y < by + 8; ++y)
                    for (int x = bx; x < bx + 8; ++x)
                        d += double(a[size_t(y) * 256 + x] >> s & 0xFF) - double(b[size_t(y) * 256 + x] >> s & 0xFF);
                sum += std::abs(d) / 64;
                ++count;
            }
    return sum / count;
}

// What the fixed 6 x 7 x 6 cube made of a frame: each channel at its nearest level.
Frame cube(const Frame& f) {
    Frame out(f.size());
    const auto level = [](uint32_t v, int levels) {
        const uint32_t step = (v * uint32_t(levels - 1) + 127) / 255;
        return step * 255 / uint32_t(levels - 1);
    };
    for (size_t i = 0; i < f.size(); ++i)
        out[i] = level(f[i] >> 16 & 0xFF, 6) << 16 | level(f[i] >> 8 & 0xFF, 7) << 8 | level(f[i] & 0xFF, 6);
    return out;
}

// A 256 x 64 gradient (red across, green down) with a 16 x 16 white sprite at sx.
Frame gradient(int sx, bool blue = false) {
    Frame f(256 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x)
            f[size_t(y) * 256 + x] = blue ? uint32_t(y * 2) << 8 | uint32_t(x) : uint32_t(x) << 16 | uint32_t(y * 4) << 8 | 0x40;
    for (int y = 40; y < 56; ++y)
        for (int x = sx; x < sx + 16; ++x) f[size_t(y) * 256 + x] = 0xFFFFFF;
    return f;
}

TEST(MediaGif, FramesOfAtMost256ColoursStayExact) {
    runner_test::Workspace w;
    Frame full(32 * 16), two(32 * 16, 0x123456);
    for (size_t i = 0; i < full.size(); i += 2) {
        const uint32_t k = uint32_t(i / 2);
        full[i] = full[i + 1] = k << 16 | (255 - k) << 8 | k / 2;
    }
    two[7] = 0xFEDCBA;
    const runner_test::Gif gif = write(w.path("exact.gif"), 32, 16, {full, two, full});
    ASSERT_EQ(gif.frames.size(), 3u);
    EXPECT_EQ(std::set<uint32_t>(full.begin(), full.end()).size(), 256u);
    EXPECT_EQ(gif.frames[0], full);
    EXPECT_EQ(gif.frames[1], two);
    EXPECT_EQ(gif.frames[2], full);
}

// A colour map holds a power of two of entries: those past a frame's own colours are
// black, not whatever memory held.
TEST(MediaGif, AColourMapIsPaddedWithBlack) {
    runner_test::Workspace w;
    const uint32_t colours[] = {0x123456, 0xFEDCBA, 0x00FF80, 0x808080, 0x0000FF};
    for (size_t n : {size_t(1), size_t(3), size_t(5)}) {
        SCOPED_TRACE(n);
        Frame f(8 * 4);
        for (size_t i = 0; i < f.size(); ++i) f[i] = colours[i % n];
        const std::string path = w.path("padded" + std::to_string(n) + ".gif");
        const runner_test::Gif gif = write(path, 8, 4, {f});
        ASSERT_EQ(gif.frames.size(), 1u);
        EXPECT_EQ(gif.frames[0], f);
        std::set<uint32_t> expected(colours, colours + n);
        expected.insert(0x000000);
        const std::vector<std::set<uint32_t>> maps = palettes(path);
        ASSERT_EQ(maps.size(), 1u);
        EXPECT_EQ(maps[0], expected);
    }
}

// 256 colours is where exact palettes end: a frame of 256 gets one of its own, a frame of
// 257 is quantised.
TEST(MediaGif, TwoHundredFiftySevenColoursAreQuantised) {
    runner_test::Workspace w;
    for (const size_t colours : {size_t{256}, size_t{257}}) {
        const auto colour = [](uint32_t i) { return i < 256 ? i << 16 | (i * 3 & 0xFF) << 8 | 0x40 : 0xFFFFFFu; };
        Frame f(32 * 16, colour(0));
        for (size_t i = 0; i < colours; ++i) f[i] = colour(uint32_t(i));
        int made = -1;
        const runner_test::Gif gif = write(w.path("edge.gif"), 32, 16, {f}, &made);
        ASSERT_EQ(gif.frames.size(), 1u) << colours;
        EXPECT_EQ(std::set<uint32_t>(f.begin(), f.end()).size(), colours);
        EXPECT_EQ(made, colours == 256 ? 0 : 1) << colours << " colours: palettes made by quantising";
        if (colours == 256) {
            EXPECT_EQ(gif.frames[0], f);
        }
    }
}

TEST(MediaGif, RichFramesAreQuantisedFarCloserThanTheCube) {
    runner_test::Workspace w;
    const Frame f = gradient(100);
    const runner_test::Gif gif = write(w.path("rich.gif"), 256, 64, {f});
    ASSERT_EQ(gif.frames.size(), 1u);
    const Frame& out = gif.frames[0];
    const Frame banded = cube(f);
    const double ours = mse(out, f), cubes = mse(banded, f);
    EXPECT_LT(ours, cubes / 4) << "mean squared error " << ours << " against the cube's " << cubes;
    const size_t colours = std::set<uint32_t>(out.begin(), out.end()).size();
    EXPECT_GT(colours, 200u) << "the cube gives " << std::set<uint32_t>(banded.begin(), banded.end()).size();
    // Dithering keeps the gradient's local average where the cube bands it (about 0.3
    // here; undithered, libimagequant's palette alone gives about 0.9, the cube 9).
    const double ourBlocks = blockError(out, f), cubeBlocks = blockError(banded, f);
    EXPECT_LT(ourBlocks, 0.6);
    EXPECT_LT(ourBlocks, cubeBlocks / 4) << "the cube's: " << cubeBlocks;
}

// A sprite moving over the gradient keeps the first frame's palette, so nothing away from
// it changes; a frame of other colours gets a palette of its own.
TEST(MediaGif, OnePaletteServesWhileItFitsSoStillPartsStayStill) {
    runner_test::Workspace w;
    const std::vector<Frame> frames = {gradient(20), gradient(60), gradient(100), gradient(100, true), gradient(120, true)};
    int made = 0;
    const runner_test::Gif gif = write(w.path("moving.gif"), 256, 64, frames, &made);
    ASSERT_EQ(gif.frames.size(), 5u);
    EXPECT_EQ(made, 2);
    const auto maps = palettes(w.path("moving.gif"));
    ASSERT_EQ(maps.size(), 5u);
    EXPECT_EQ(maps[1], maps[0]);
    EXPECT_EQ(maps[2], maps[0]);
    EXPECT_NE(maps[3], maps[0]);
    EXPECT_EQ(maps[4], maps[3]);
    // Above the sprite's rows nothing moved, so nothing flickers there.
    for (int k : {1, 2, 4}) {
        const Frame& a = gif.frames[size_t(k - 1)];
        const Frame& b = gif.frames[size_t(k)];
        EXPECT_TRUE(std::equal(a.begin(), a.begin() + 36 * 256, b.begin())) << "frames " << k - 1 << " and " << k;
    }
    EXPECT_LT(mse(gif.frames[3], frames[3]), mse(cube(frames[3]), frames[3]) / 4) << "the new palette fits its frame";
}

}  // namespace
