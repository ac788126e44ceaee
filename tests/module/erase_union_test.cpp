// Erasing the union of the erased rectangles: the pieces cover the union exactly, and a
// surface that erases through them shows, frame after frame, at every depth, what a surface
// erasing rectangle by rectangle shows, with the same cells reaching the control.
#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "module/fast_paths.h"
#include "module/surface/erase_union.h"
#include "module/surface/redraw.h"
#include "module/surface/surface_engine.h"
#include "tests/module/bitmap_test_support.h"
#include "tests/module/linked_module.h"
#include "tests/support/module_fixture.h"

namespace {

using host::Value;
using host::ValueType;
using Copy = EraseUnion::Copy;

std::vector<Copy> copiesOf(EraseUnion& u) {
    std::vector<Copy> out;
    u.copyAll([&](const Copy& c) { out.push_back(c); });
    return out;
}

// Frame pixels inside the rectangles, each clipped to the frame (positive extents only).
std::vector<uint8_t> coverOf(const std::vector<Copy>& rects, int width, int height) {
    std::vector<uint8_t> cover(size_t(width) * height, 0);
    for (const Copy& r : rects) {
        if (r.width <= 0 || r.height <= 0) continue;
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, height); ++y)
            for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, width); ++x) cover[size_t(y) * width + x] = 1;
    }
    return cover;
}

// Random rectangles, many of them crossing the frame's edges and the mask's word edges;
// the pieces lie inside the frame, never overlap, and cover exactly the union.
TEST(EraseUnionPieces, CoverTheUnionExactlyOnceInsideTheFrame) {
    struct Case {
        int width, height, count, most;  // frame, rectangles, their largest side
    };
    const Case cases[] = {{200, 150, 40, 60}, {130, 70, 300, 20}, {64, 64, 12, 70},
                          {1, 1, 5, 3},       {300, 5, 50, 130},  {129, 200, 8, 200}};
    std::mt19937 random(3);
    for (const Case& c : cases) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " round " << round);
            std::vector<Copy> rects;
            for (int i = 0; i < c.count; ++i) {
                const int w = 1 + int(random() % c.most), h = 1 + int(random() % c.most);
                rects.push_back({int(random() % (c.width + w + 20)) - w - 10, int(random() % (c.height + h + 20)) - h - 10,
                                 w, h});
            }
            EraseUnion u;
            u.begin(c.width, c.height, true);
            for (const Copy& r : rects) u.add(r.x, r.y, r.width, r.height);
            const std::vector<Copy> pieces = copiesOf(u);
            const std::vector<uint8_t> want = coverOf(rects, c.width, c.height);
            const bool united = u.copiedUnion();
            if (!united) {
                // Fewer than two reach the frame: the copies as they came.
                int reaching = 0;
                for (const Copy& r : rects) reaching += std::count(want.begin(), want.end(), 1) > 0 &&
                                                        coverOf({r}, c.width, c.height) != std::vector<uint8_t>(want.size(), 0);
                EXPECT_LT(reaching, 2);
                ASSERT_EQ(pieces.size(), rects.size());
                continue;
            }
            std::vector<uint8_t> got(want.size(), 0);
            for (const Copy& p : pieces) {
                ASSERT_GT(p.width, 0);
                ASSERT_GT(p.height, 0);
                ASSERT_GE(p.x, 0);
                ASSERT_GE(p.y, 0);
                ASSERT_LE(p.x + p.width, c.width);
                ASSERT_LE(p.y + p.height, c.height);
                for (int y = p.y; y < p.y + p.height; ++y)
                    for (int x = p.x; x < p.x + p.width; ++x) {
                        ASSERT_EQ(got[size_t(y) * c.width + x], 0) << "pieces overlap at " << x << "," << y;
                        got[size_t(y) * c.width + x] = 1;
                    }
            }
            ASSERT_EQ(got, want);
        }
    }
}

// Widths 1 to 130 at every offset in a 64-bit word, two rows each: every word edge.
TEST(EraseUnionPieces, RunsAcrossEveryWordEdge) {
    for (int x = 0; x < 64; ++x) {
        for (int w = 1; w <= 130; ++w) {
            EraseUnion u;
            u.begin(260, 4, true);
            u.add(x, 0, w, 2);
            u.add(x + 1, 1, w, 3);  // a second rectangle, so that there is a union
            const std::vector<Copy> pieces = copiesOf(u);
            ASSERT_TRUE(u.copiedUnion());
            ASSERT_EQ(coverOf(pieces, 260, 4), coverOf({{x, 0, w, 2}, {x + 1, 1, w, 3}}, 260, 4))
                << "x " << x << " width " << w;
        }
    }
}

// The cases' frame is 100 x 100, or 20,000 x 1,000 for the rectangles wider than that.
TEST(EraseUnionPieces, WhichCopiesAreMade) {
    struct Case {
        const char* name;
        std::vector<Copy> added;
        bool always;
        bool united;
        std::vector<Copy> made;  // in order
    };
    const Case cases[] = {
        {"apart: as they came", {{0, 0, 20, 20}, {50, 50, 20, 20}, {10, 60, 20, 20}}, false, false,
         {{0, 0, 20, 20}, {50, 50, 20, 20}, {10, 60, 20, 20}}},
        {"one on another: once", {{10, 10, 20, 20}, {10, 10, 20, 20}, {10, 10, 20, 20}}, false, true, {{10, 10, 20, 20}}},
        {"overlapping: the union's pieces, top down", {{0, 0, 20, 20}, {10, 10, 20, 20}}, true, true,
         {{0, 0, 20, 10}, {0, 10, 30, 10}, {10, 20, 20, 10}}},
        {"clipped to the frame", {{-10, 90, 20, 20}, {-10, 90, 20, 20}}, false, true, {{0, 90, 10, 10}}},
        {"a negative extent is copied as it came, first; off the frame and empty ones are not",
         {{5, 5, 20, 20}, {40, 40, -3, 5}, {5, 5, 20, 20}, {100, 0, 20, 20}, {30, 30, 0, 9}},
         true, true, {{40, 40, -3, 5}, {5, 5, 20, 20}}},
        {"one in the frame: as they came", {{5, 5, 20, 20}, {-40, 5, 20, 20}}, true, false,
         {{5, 5, 20, 20}, {-40, 5, 20, 20}}},
        {"a box past the masks' limit: as they came", {{0, 0, 20000, 20}, {0, 979, 20000, 20}, {0, 0, 20000, 20}},
         true, false, {{0, 0, 20000, 20}, {0, 979, 20000, 20}, {0, 0, 20000, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EraseUnion u;
        const bool wide = c.added[0].width > 100;
        u.begin(wide ? 20000 : 100, wide ? 1000 : 100, c.always);
        for (const Copy& r : c.added) u.add(r.x, r.y, r.width, r.height);
        const std::vector<Copy> made = copiesOf(u);
        EXPECT_EQ(u.copiedUnion(), c.united);
        ASSERT_EQ(made.size(), c.made.size());
        for (size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i].x, c.made[i].x) << i;
            EXPECT_EQ(made[i].y, c.made[i].y) << i;
            EXPECT_EQ(made[i].width, c.made[i].width) << i;
            EXPECT_EQ(made[i].height, c.made[i].height) << i;
        }
    }
}

class EraseUnionScenes : public ModuleTest {
protected:
    EraseUnionScenes() : ModuleTest(linkedModule()) {}  // the switch reaches the module in this program

    static constexpr int kWidth = 300, kHeight = 220;  // 3 x 2 cells, the last ones cut

    std::vector<uint32_t> pixels(int left) {
        std::vector<uint32_t> out;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) out.push_back(window().pixel(left + x, y));
        return out;
    }
    std::vector<uint8_t> grid(HostRef control) {
        const SurfaceState* s = surface(control);
        return std::vector<uint8_t>(s->GridCells, s->GridCells + s->GridColumns * s->GridRows);
    }
    bool copiedUnion(HostRef control) { return static_cast<SurfaceEngine*>(surface(control)->Factory)->erasing.copiedUnion(); }
};

// A crowd of overlapping movers over a backdrop of random pixels (a size that matches
// neither tiles nor cells), scrolled in every direction, sprites reaching past every edge,
// jumping off and back, losing and regaining their pictures, and new ones joining: the
// surface that erases the union gets the cells and, on the control, the pixels of the one
// that erases each rectangle, after every frame; first what the presentation copies (onto a
// window filled anew), then the whole frame (painted).
TEST_F(EraseUnionScenes, UnionShowsWhatEachRectangleShowsAtEveryDepth) {
    for (int depth : {8, 16, 24, 32}) {
        SCOPED_TRACE(testing::Message() << "depth " << depth);
        std::mt19937 random{uint32_t(depth)};
        const HostRef controls[2] = {newSurface(0, 0, kWidth, kHeight), newSurface(320, 0, kWidth, kHeight)};
        const EraseMode modes[2] = {EraseMode::EachRect, EraseMode::Union};
        HostRef backdrop = picture(37, 23, 0);
        uint32_t* bits = host().pictureBits(backdrop);
        for (int i = 0; i < 37 * 23; ++i) bits[i] = random() & 0x00FFFFFF;
        for (HostRef c : controls) {
            host().set(c, "Depth", Value::of(depth));
            host().set(c, "Backdrop", Value::object(backdrop, ValueType::Picture));
        }
        std::vector<HostRef> pictures;
        for (int i = 0; i < 4; ++i) {
            const int w = 12 + 9 * i, h = 30 - 5 * i;
            HostRef pic = picture(w, h, 0x00FFFFFF);
            uint32_t* p = host().pictureBits(pic);
            for (int k = 0; k < w * h; ++k) p[k] = random() % 5 == 0 ? 0x00FFFFFF : (random() & 0x00FFFFFF);
            pictures.push_back(pic);
        }
        auto both = [&](auto&& action) {
            for (int k = 0; k < 2; ++k) {
                const PathSwitch mode(modes[k]);
                action(k);
            }
        };
        std::vector<HostRef> sprites[2];
        auto join = [&] {
            const HostRef pic = pictures[random() % pictures.size()];
            const int32_t x = int32_t(random() % (kWidth + 80)) - 40, y = int32_t(random() % (kHeight + 80)) - 40;
            const int32_t priority = int32_t(random() % 4);
            both([&](int k) {
                sprites[k].push_back(newSprite(controls[k], pic, x + surface(controls[k])->ScrollX,
                                               y + surface(controls[k])->ScrollY));
                host().set(sprites[k].back(), "Priority", Value::of(priority));
            });
        };
        for (int i = 0; i < 90; ++i) join();
        both([&](int k) { host().call(controls[k], "Update"); });

        int united = 0;
        const int frames = 40;
        for (int frame = 1; frame <= frames; ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            for (size_t i = 0; i < sprites[0].size(); ++i) {
                const uint32_t what = random() % 40;
                int32_t dx = int32_t(random() % 13) - 6, dy = int32_t(random() % 13) - 6;
                if (what < 2) dx = sprite(sprites[0][i])->X > 1000 ? -2000 : 2000;  // off the frame, or back
                if (what == 2 || what == 3) {
                    const HostRef pic = what == 2 ? nullptr : pictures[random() % pictures.size()];
                    both([&](int k) { host().set(sprites[k][i], "Image", Value::object(pic, ValueType::Picture)); });
                    continue;
                }
                if (what > 30) continue;  // stays
                both([&](int k) {
                    const HostRef s = sprites[k][i];
                    host().set(s, "X", Value::of(sprite(s)->X + dx));
                    host().set(s, "Y", Value::of(sprite(s)->Y + dy));
                });
            }
            if (frame % 7 == 0) join();
            if (frame % 3 == 0) {
                const int32_t dx = int32_t(random() % 41) - 20, dy = int32_t(random() % 41) - 20;
                both([&](int k) { host().call(controls[k], "Scroll", {Value::of(dx), Value::of(dy)}); });
            }
            both([&](int k) {
                DecideRedraw(surface(controls[k]));
                RedrawMarked(surface(controls[k]));
            });
            ASSERT_EQ(grid(controls[0]), grid(controls[1]));
            united += copiedUnion(controls[1]);
            window().fill(0x00FF00FF);
            both([&](int k) { PresentDirtyCells(surface(controls[k])); });
            ASSERT_EQ(pixels(0), pixels(320)) << "what the presentation copied";
            both([&](int k) { host().paint(controls[k]); });
            ASSERT_EQ(pixels(0), pixels(320)) << "the whole frame";
        }
        EXPECT_GT(united, frames / 2) << "the union was copied";
        for (int k = 0; k < 2; ++k) {
            for (HostRef s : sprites[k]) host().unlock(s);
            host().closeControl(controls[k]);
        }
        for (HostRef p : pictures) host().unlock(p);
        host().unlock(backdrop);
    }
}

// A crowd that leaves cell (1, 1) for cell (0, 0), a sprite whose right edge lies on the
// boundary at x = 128 and one at the view's left edge whose right edge lies on it (x = 0):
// through the union, the erase marks what each rectangle's erase marks, so exactly the cells
// the crowd left and reached reach the control, and the one right of x = 128 (a rectangle
// ending on a boundary marks the cell that begins there); the one ending at x = 0 marks none.
TEST_F(EraseUnionScenes, TheCellsPresentedAreThoseEachEraseMarks) {
    const PathSwitch unite(EraseMode::Union);
    HostRef control = newSurface(0, 0, kWidth, kHeight);
    HostRef pic = picture(20, 20, 0x000000FF);
    std::vector<HostRef> crowd;
    for (int i = 0; i < 12; ++i) crowd.push_back(newSprite(control, pic, 140 + 6 * i, 140 + 4 * i));
    const HostRef onTheBoundary = newSprite(control, pic, 108, 40);  // right edge at 128
    const HostRef atTheLeftEdge = newSprite(control, pic, -20, 150);  // right edge at 0, row 1
    host().call(control, "Update");
    for (size_t i = 0; i < crowd.size(); ++i) {
        host().set(crowd[i], "X", Value::of(sprite(crowd[i])->X - 130));
        host().set(crowd[i], "Y", Value::of(sprite(crowd[i])->Y - 135));
    }
    host().set(onTheBoundary, "Y", Value::of(41));
    host().set(atTheLeftEdge, "Y", Value::of(151));
    window().fill(0x00FF00FF);
    host().call(control, "Update");
    EXPECT_TRUE(copiedUnion(control));
    std::set<std::pair<int, int>> presented;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if ((window().pixel(x, y) & 0x00FFFFFF) != 0x00FF00FF) presented.insert({x / 128, y / 128});
    EXPECT_EQ(presented, (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}}));
    EXPECT_EQ(window().pixel(150, 150) & 0x00FFFFFF, 0u) << "the crowd's old place erased";
    for (HostRef s : crowd) host().unlock(s);
    for (HostRef r : {onTheBoundary, atTheLeftEdge, pic}) host().unlock(r);
}

// While the tile buffer's context is not held, a copy from it may fail to make one, and
// each failed copy writes its text: the erasing phase then copies rectangle by rectangle,
// so the same copy fails, with the same text and the same pixels left.
TEST_F(EraseUnionScenes, AContextThatCannotBeHadFailsAsInEachRectanglesErase) {
    if (!bitmap_test::canInjectPlatformFaults()) GTEST_SKIP() << "the real system cannot be told to fail";
    const HostRef controls[2] = {newSurface(0, 0, kWidth, kHeight), newSurface(320, 0, kWidth, kHeight)};
    const EraseMode modes[2] = {EraseMode::EachRect, EraseMode::Union};
    HostRef backdrop = picture(16, 16, 0x0000FF00);
    host().pictureBits(backdrop)[0] = 0x00FF0000;
    HostRef pic = picture(24, 24, 0x000000FF);
    std::vector<HostRef> sprites[2];
    std::string texts[2];
    for (int k = 0; k < 2; ++k) {
        const PathSwitch mode(modes[k]);
        host().set(controls[k], "Backdrop", Value::object(backdrop, ValueType::Picture));
        for (int i = 0; i < 20; ++i) sprites[k].push_back(newSprite(controls[k], pic, 30 + 4 * i, 20 + 3 * i));
        host().call(controls[k], "Update");
        for (HostRef s : sprites[k]) host().set(s, "X", Value::of(sprite(s)->X + 90));
        surface(controls[k])->TileBuffer->releaseContexts();
        host().takeDebugOutput();
        bitmap_test::failPlatformCall("CreateCompatibleDC", 1);
        host().call(controls[k], "Update");
        texts[k] = host().takeDebugOutput();
        host().paint(controls[k]);
    }
    EXPECT_EQ(texts[0], "srcDC is nil");
    EXPECT_EQ(texts[1], texts[0]);
    EXPECT_EQ(pixels(0), pixels(320));
    for (int k = 0; k < 2; ++k)
        for (HostRef s : sprites[k]) host().unlock(s);
    for (HostRef r : {backdrop, pic}) host().unlock(r);
}

}  // namespace
