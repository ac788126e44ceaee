// The grid-indexed damage and marking passes against their plain quadratic twin.
//
// Two surfaces get the same random scenes (sprites of many sizes, far and wrapping
// positions, priority and image changes, closes, tile repaints that mark sprites between
// updates, scrolls), one updated through each; after the passes every sprite's flags must
// agree, after erasing and drawing the dirty grids, and after presentation the pixels.
#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "module/fast_paths.h"
#include "module/surface/redraw.h"
#include "tests/module/linked_module.h"
#include "tests/support/module_fixture.h"

namespace {

using host::Value;
using host::ValueType;

// Two surfaces receive the same random operations, the one at index 0 in plain mode and the one at
// index 1 in indexed mode, and these snapshots of their sprites must then be equal. A random
// scene's first frame is an ordinary Update; later frames call DecideRedraw, RedrawMarked and
// PresentDirtyCells directly, in that order, so that flags, grid and pixels can be compared in
// between. Random values are drawn once, before either surface acts, because a draw made per
// surface would let the scenes drift apart.
struct Flags {
    int32_t x, y, drawnX, drawnY, drawnWidth, drawnHeight;
    uint8_t needsRedraw, wasVisible, visible, erasePending, marked;
    bool operator==(const Flags&) const = default;
};

// Lets a failed comparison print the sprite. The int casts matter for the uint8_t fields, which a
// stream would otherwise write as characters, unreadable for 0 and 1.
std::ostream& operator<<(std::ostream& out, const Flags& f) {
    return out << "at " << f.x << "," << f.y << " drawn " << f.drawnX << "," << f.drawnY << " " << f.drawnWidth << "x"
               << f.drawnHeight << " flags N" << int(f.needsRedraw) << " W" << int(f.wasVisible) << " V"
               << int(f.visible) << " E" << int(f.erasePending) << " M" << int(f.marked);
}

class RedrawTwin : public ModuleTest {
protected:
    RedrawTwin() : ModuleTest(linkedModule()) {}  // the switch reaches the module in this program

    static constexpr int kWidth = 300, kHeight = 220;

    std::vector<Flags> flags(HostRef control) {
        std::vector<Flags> out;
        const PointerArray& list = surface(control)->Sprites;
        for (uint32_t i = 0; i < list.Count; ++i) {
            const SpriteState* t = list.Item<SpriteState>(i);
            // The order must follow the members of Flags. Two fields of one type could be swapped
            // here without a compile error, and a failure would then print them under wrong
            // labels.
            out.push_back({t->X, t->Y, t->DrawnX, t->DrawnY, t->DrawnWidth, t->DrawnHeight, t->NeedsRedraw,
                           t->WasVisible, t->Visible, t->ErasePending, t->Marked});
        }
        return out;
    }
    std::vector<uint8_t> grid(HostRef control) {
        const SurfaceState* s = surface(control);
        // Needs a grid that has been built, so it is read after the first Update. At 300x220 it
        // holds 3 by 2 cells.
        return std::vector<uint8_t>(s->GridCells, s->GridCells + s->GridColumns * s->GridRows);
    }
    std::vector<uint32_t> pixels(int left) {
        std::vector<uint32_t> out;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) out.push_back(window().pixel(left + x, y));
        return out;
    }

    // Runs `frames` frames of random operations on both surfaces; `dense` packs many
    // sprites of one size into a small area; with `massCloses`, every tenth frame closes
    // about half of the sprites at random first (runs of closes between two updates
    // mark what they damage through a grid of drawn rectangles), the flags compared then.
    // With `populate`, the scene first fills with that many sprites and then changes only
    // one to three things a frame: updates with few changes, where the indexed passes keep
    // their index of drawn rectangles from one update to the next.
    void runScenes(uint32_t seed, int frames, bool dense, bool massCloses = false, size_t populate = 0) {
        std::mt19937 random(seed);
        const HostRef controls[2] = {newSurface(0, 0, kWidth, kHeight), newSurface(320, 0, kWidth, kHeight)};
        const RedrawMode modes[2] = {RedrawMode::Plain, RedrawMode::Indexed};
        HostRef backdrop = picture(40, 24, 0);
        uint32_t* bits = host().pictureBits(backdrop);
        for (int i = 0; i < 40 * 24; ++i) bits[i] = (i * 2654435761u) & 0x00FFFFFF;
        for (HostRef c : controls) host().set(c, "Backdrop", Value::object(backdrop, ValueType::Picture));

        std::vector<HostRef> pictures;
        for (int i = 0; i < 7; ++i) {
            const int w = dense ? 32 : (i == 6 ? 150 : 1 + int(random() % 60));
            const int h = dense ? 32 : (i == 6 ? 120 : 1 + int(random() % 60));
            HostRef pic = picture(w, h, 0x00FFFFFF);
            uint32_t* p = host().pictureBits(pic);
            for (int k = 0; k < w * h; ++k) p[k] = random() % 4 == 0 ? 0x00FFFFFF : (random() & 0x00FFFFFF);
            pictures.push_back(pic);
        }
        std::vector<HostRef> sprites[2];
        auto position = [&](int range, int margin) -> int32_t {
            switch (random() % 12) {
                case 0: return 32767 - int32_t(random() % 60);   // right or bottom edge wraps
                case 1: return -32768 + int32_t(random() % 60);
                case 2: return 65536 + int32_t(random() % range);  // the same place in 16 bits
                default: return int32_t(random() % (range + 2 * margin)) - margin;
            }
        };
        auto both = [&](auto&& action) {
            for (int k = 0; k < 2; ++k) {
                const PathSwitch mode(modes[k]);
                // The plain surface erases rectangle by rectangle, the other as it chooses.
                const PathSwitch erase(k == 0 ? EraseMode::EachRect : pathModes().erase);
                ASSERT_EQ(pathModes().redraw, modes[k]);
                action(k);
            }
        };

        std::mt19937 closing(seed + 100);  // a stream of its own: the other operations stay as they were
        for (int frame = 0; frame < frames; ++frame) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " frame " << frame);
            if (massCloses && frame % 10 == 9) {
                std::vector<size_t> order(sprites[0].size());
                for (size_t i = 0; i < order.size(); ++i) order[i] = i;
                std::shuffle(order.begin(), order.end(), closing);
                order.resize(order.size() / 2);
                both([&](int k) {
                    for (size_t i : order) host().call(sprites[k][i], "Close");
                });
                std::sort(order.begin(), order.end(), std::greater<size_t>());
                for (int k = 0; k < 2; ++k) {
                    for (size_t i : order) {
                        host().unlock(sprites[k][i]);
                        sprites[k].erase(sprites[k].begin() + ptrdiff_t(i));
                    }
                }
                const std::vector<Flags> plain = flags(controls[0]), indexed = flags(controls[1]);
                ASSERT_EQ(plain.size(), indexed.size());
                for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(plain[i], indexed[i]) << "after the closes, slot " << i;
            }
            const int ops = dense ? 40 : populate > 0 ? (sprites[0].size() < populate ? 60 : 1 + int(random() % 3))
                                                      : 1 + int(random() % 8);
            for (int n = 0; n < ops; ++n) {
                const int op = int(random() % 12);
                const size_t count = sprites[0].size();
                const size_t which = count ? random() % count : 0;
                if (op < 2 || count == 0 || (dense && count < 400) || count < populate) {
                    const HostRef pic = pictures[random() % pictures.size()];
                    const int32_t x = dense ? int32_t(random() % 120) : position(kWidth, 60);
                    const int32_t y = dense ? int32_t(random() % 90) : position(kHeight, 60);
                    const int32_t priority = int32_t(random() % 6) - 1;
                    both([&](int k) {
                        HostRef s = newSprite(controls[k], pic, x, y);
                        host().set(s, "Priority", Value::of(priority));
                        sprites[k].push_back(s);
                    });
                } else if (op < 6) {
                    const int32_t dx = int32_t(random() % 15) - 7, dy = int32_t(random() % 15) - 7;
                    both([&](int k) {
                        HostRef s = sprites[k][which];
                        host().set(s, "X", Value::of(sprite(s)->X + dx));
                        host().set(s, "Y", Value::of(sprite(s)->Y + dy));
                    });
                } else if (op == 6) {
                    const int32_t x = position(kWidth, 100), y = position(kHeight, 100);
                    both([&](int k) {
                        host().set(sprites[k][which], "X", Value::of(x));
                        host().set(sprites[k][which], "Y", Value::of(y));
                    });
                } else if (op == 7) {
                    const int32_t priority = int32_t(random() % 6) - 1;
                    both([&](int k) { host().set(sprites[k][which], "Priority", Value::of(priority)); });
                } else if (op == 8) {
                    const HostRef pic = random() % 5 == 0 ? nullptr : pictures[random() % pictures.size()];
                    both([&](int k) { host().set(sprites[k][which], "Image", Value::object(pic, ValueType::Picture)); });
                } else if (op == 9 && !dense) {
                    both([&](int k) {
                        host().call(sprites[k][which], "Close");
                        host().unlock(sprites[k][which]);
                        sprites[k].erase(sprites[k].begin() + ptrdiff_t(which));
                    });
                } else if (op == 10 && frame > 0) {
                    const int32_t column = int32_t(random() % 7) - 1, row = int32_t(random() % 6) - 1;
                    both([&](int k) { host().call(controls[k], "PaintTile", {Value::of(column), Value::of(row)}); });
                } else if (op == 11 && frame > 0 && random() % 3 == 0) {
                    const int32_t dx = int32_t(random() % 21) - 10, dy = int32_t(random() % 21) - 10;
                    both([&](int k) { host().call(controls[k], "Scroll", {Value::of(dx), Value::of(dy)}); });
                }
            }
            if (frame == 0) {
                both([&](int k) { host().call(controls[k], "Update"); });
                continue;
            }
            both([&](int k) { DecideRedraw(surface(controls[k])); });
            const std::vector<Flags> plain = flags(controls[0]), indexed = flags(controls[1]);
            ASSERT_EQ(plain.size(), indexed.size());
            for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(plain[i], indexed[i]) << "sprite in slot " << i;
            both([&](int k) { RedrawMarked(surface(controls[k])); });
            ASSERT_EQ(grid(controls[0]), grid(controls[1]));
            both([&](int k) { PresentDirtyCells(surface(controls[k])); });
            ASSERT_EQ(pixels(0), pixels(320));
        }
        for (int k = 0; k < 2; ++k)
            for (HostRef s : sprites[k]) host().unlock(s);
    }
};

TEST_F(RedrawTwin, IndexedPassesGiveThePlainFlagsMarksAndCells) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        runScenes(seed, 150, false);
        // A fatal assertion inside runScenes leaves just that function, so the remaining seeds
        // have to be stopped here.
        if (HasFatalFailure()) return;
    }
}

TEST_F(RedrawTwin, DenseScenesOfEqualSpritesAgree) { runScenes(9, 25, true); }

// Many sprites, few changes a frame (moves, priorities, images, closes, tile repaints and
// scrolls): the index kept between updates must answer as the plain passes do.
TEST_F(RedrawTwin, FewChangesAmongManySpritesAgree) {
    for (uint32_t seed : {4u, 5u}) {
        runScenes(seed, 200, false, false, 150);
        if (HasFatalFailure()) return;
    }
}

// Two runs of closes with an update between them that moves every sprite: the second run
// must mark what the sprites damage where they were drawn since, not before.
TEST_F(RedrawTwin, ARunOfClosesAfterAnUpdateSeesWhereTheSpritesWereDrawnSince) {
    const HostRef controls[2] = {newSurface(0, 0, kWidth, kHeight), newSurface(320, 0, kWidth, kHeight)};
    const RedrawMode modes[2] = {RedrawMode::Plain, RedrawMode::Indexed};
    HostRef pic = picture(20, 20, 0x00FF0000);
    std::vector<HostRef> sprites[2];
    std::mt19937 random(12);
    for (int i = 0; i < 40; ++i) {
        const int32_t x = int32_t(random() % 120), y = int32_t(random() % 90);
        for (int k = 0; k < 2; ++k) sprites[k].push_back(newSprite(controls[k], pic, x, y));
    }
    auto inEachMode = [&](auto&& action) {
        for (int k = 0; k < 2; ++k) {
            const PathSwitch mode(modes[k]);
            action(k);
        }
    };
    auto closeEvery = [&](size_t from, size_t step) {
        inEachMode([&](int k) {
            // The handles stay in the vectors, so indices keep their meaning between the runs: the
            // first closes 0, 3, ..., 39 and the second 1, 4, ..., 37, with no sprite in both.
            for (size_t i = from; i < sprites[k].size(); i += step) host().call(sprites[k][i], "Close");
        });
    };
    auto expectSameFlags = [&](const char* when) {
        const std::vector<Flags> plain = flags(controls[0]), indexed = flags(controls[1]);
        ASSERT_EQ(plain.size(), indexed.size()) << when;
        for (size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(plain[i], indexed[i]) << when << ", slot " << i;
    };
    inEachMode([&](int k) { host().call(controls[k], "Update"); });
    closeEvery(0, 3);
    expectSameFlags("after the first run");
    inEachMode([&](int k) {
        for (HostRef s : sprites[k]) {
            // A closed sprite has no Surface, which is how those of the first run are left out.
            if (sprite(s)->Surface == nullptr) continue;
            // A step of 30 exceeds the width of 20, so a sprite's old and new rectangles are
            // disjoint, and marks derived from the old places could hit different sprites.
            host().set(s, "X", Value::of(sprite(s)->X + 30));
            host().set(s, "Y", Value::of(sprite(s)->Y + 20));
        }
        // Draws the sprites at their new places, which renews the drawn rectangles that the second
        // run has to work from.
        host().call(controls[k], "Update");
    });
    closeEvery(1, 3);
    expectSameFlags("after the second run");
    for (int k = 0; k < 2; ++k)
        for (HostRef s : sprites[k]) host().unlock(s);
    host().unlock(pic);
}

TEST_F(RedrawTwin, RunsOfClosesBetweenUpdatesAgree) {
    // 120 frames hold twelve mass closes, at frames 9, 19, ..., 119. The dense run below has four;
    // the first finds 360 sprites and closes 180, after which the scene fills up again.
    runScenes(4, 120, false, true);
    if (HasFatalFailure()) return;
    runScenes(5, 40, true, true);
}

}  // namespace
