// The frame and tile buffers' storage is the surface's own affair: at Depth 32 (buffers of
// 32 bits a pixel) the control receives exactly the pixels of Depth 24 (buffers of 24).
#include <algorithm>
#include <random>
#include <vector>

#include "tests/support/module_fixture.h"

namespace {

using host::Value;
using host::ValueType;

class BufferDepth : public ModuleTest {
protected:
    static constexpr int kWidth = 300, kHeight = 220;

    std::vector<uint32_t> pixels(int left) {
        std::vector<uint32_t> out;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) out.push_back(window().pixel(left + x, y));
        return out;
    }
};

// Random sprites (pictures with random alpha bytes, which drawing must not carry) move,
// change priority and scroll the view over a random backdrop; every frame, the two
// controls must hold the same 32-bit values, alpha byte included.
TEST_F(BufferDepth, Depth32ShowsExactlyWhatDepth24Shows) {
    std::mt19937 random(7);
    const HostRef controls[2] = {newSurface(0, 0, kWidth, kHeight), newSurface(320, 0, kWidth, kHeight)};
    host().set(controls[0], "Depth", Value::of(24));
    host().set(controls[1], "Depth", Value::of(32));
    HostRef backdrop = picture(40, 24, 0);
    uint32_t* bits = host().pictureBits(backdrop);
    for (int i = 0; i < 40 * 24; ++i) bits[i] = random();
    for (HostRef c : controls) host().set(c, "Backdrop", Value::object(backdrop, ValueType::Picture));
    std::vector<HostRef> pictures;
    for (int i = 0; i < 5; ++i) {
        const int w = 1 + int(random() % 50), h = 1 + int(random() % 50);
        HostRef pic = picture(w, h);
        uint32_t* p = host().pictureBits(pic);
        for (int k = 0; k < w * h; ++k) p[k] = random() % 4 == 0 ? 0xFFFFFFFFu : uint32_t(random());
        pictures.push_back(pic);
    }
    std::vector<HostRef> sprites[2];
    for (int i = 0; i < 40; ++i) {
        const HostRef pic = pictures[random() % pictures.size()];
        const int x = int(random() % (kWidth + 40)) - 20, y = int(random() % (kHeight + 40)) - 20;
        const int priority = int(random() % 5);
        for (int k = 0; k < 2; ++k) {
            sprites[k].push_back(newSprite(controls[k], pic, x, y));
            host().set(sprites[k].back(), "Priority", Value::of(priority));
        }
    }
    for (int frame = 0; frame < 30; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        for (size_t i = 0; i < sprites[0].size(); ++i) {
            if (random() % 3 != 0) continue;
            const int dx = int(random() % 9) - 4, dy = int(random() % 9) - 4;
            const bool reorder = random() % 8 == 0;
            const int priority = int(random() % 5);
            for (int k = 0; k < 2; ++k) {
                host().set(sprites[k][i], "X", Value::of(sprite(sprites[k][i])->X + dx));
                host().set(sprites[k][i], "Y", Value::of(sprite(sprites[k][i])->Y + dy));
                if (reorder) host().set(sprites[k][i], "Priority", Value::of(priority));
            }
        }
        if (frame % 4 == 3) {
            const int dx = int(random() % 11) - 5, dy = int(random() % 11) - 5;
            for (HostRef c : controls) host().call(c, "Scroll", {Value::of(dx), Value::of(dy)});
        }
        for (HostRef c : controls) host().call(c, "Update");
        const std::vector<uint32_t> at24 = pixels(0), at32 = pixels(320);
        int wrong = 0;
        for (size_t i = 0; i < at24.size(); ++i) wrong += at24[i] != at32[i];
        ASSERT_EQ(wrong, 0) << "first at " << (std::mismatch(at24.begin(), at24.end(), at32.begin()).first -
                                               at24.begin());
    }
}

}  // namespace
