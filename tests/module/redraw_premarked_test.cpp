// A sprite marked between two updates that moves under a higher one stays below it.
//
// A tile repaint marks the sprites over the tile; when one of them then moves under a
// sprite of higher priority, the next update must draw the higher one again, or the lower
// one ends up drawn over it. Both redraw modes.
#include "module/fast_paths.h"
#include "tests/module/linked_module.h"
#include "tests/support/module_fixture.h"

namespace {

using host::Value;

class RedrawPremarked : public ModuleTest, public ::testing::WithParamInterface<RedrawMode> {
protected:
    RedrawPremarked() : ModuleTest(linkedModule()) {}
    void move(HostRef s, int x, int y) {
        host().set(s, "X", Value::of(x));
        host().set(s, "Y", Value::of(y));
    }

private:
    const PathSwitch mode_{GetParam()};
};

TEST_P(RedrawPremarked, AMarkedSpriteMovingUnderAHigherOneStaysBelowIt) {
    HostRef control = newSurface(0, 0, 256, 192);
    HostRef low = newSprite(control, picture(20, 20, 0x00FF0000), 10, 100);
    HostRef high = newSprite(control, picture(20, 20, 0x000000FF), 100, 100);
    host().set(high, "Priority", Value::of(1));
    host().call(control, "Update");
    ASSERT_EQ(window().pixel(15, 105) & 0xFFFFFF, 0x00FF0000u);

    host().call(control, "PaintTile", {Value::of(0), Value::of(1)});  // tile x 0..63, y 64..127
    ASSERT_TRUE(sprite(low)->Marked) << "the repaint marks the sprite over the tile";
    move(low, 95, 100);
    host().call(control, "Update");
    EXPECT_EQ(window().pixel(105, 105) & 0xFFFFFF, 0x000000FFu) << "the higher sprite stays on top";
    EXPECT_EQ(window().pixel(97, 105) & 0xFFFFFF, 0x00FF0000u);
    EXPECT_NE(window().pixel(15, 105) & 0xFFFFFF, 0x00FF0000u) << "erased where it was";
    host().unlock(low);
    host().unlock(high);
}

INSTANTIATE_TEST_SUITE_P(Modes, RedrawPremarked, ::testing::Values(RedrawMode::Plain, RedrawMode::Indexed),
                         [](const auto& info) { return info.param == RedrawMode::Plain ? "Plain" : "Indexed"; });

}  // namespace
