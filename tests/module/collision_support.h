// Shared pieces of the collision tests: a surface whose Collision handler records every
// call (and runs what the test asks of it), members with pictures of given opacity, and
// reads of the CollisionSet's lists.
#pragma once

#include <functional>
#include <ostream>
#include <vector>

#include "module/collision/collision_set.h"
#include "module/fast_paths.h"
#include "module/plugin/host_interface.h"
#include "tests/module/linked_module.h"
#include "tests/support/module_fixture.h"

namespace collision_test {

using host::Value;
using host::ValueType;

constexpr uint32_t kOpaque = 0x00FF0000;
constexpr uint32_t kTransparent = 0x00FFFFFF;  // pure white: transparent in the mask

struct Call {
    HostRef s1, s2;
    bool operator==(const Call& o) const { return s1 == o.s1 && s2 == o.s2; }
};
inline std::ostream& operator<<(std::ostream& out, const Call& c) { return out << "(" << c.s1 << ", " << c.s2 << ")"; }

inline const char* modeName(CollisionMode mode) {
    switch (mode) {
        case CollisionMode::PerPixel: return "PerPixel";
        case CollisionMode::Packed: return "Packed";
        case CollisionMode::Pruned: return "Pruned";
        case CollisionMode::Adaptive: return "Adaptive";
    }
    return "?";
}

// The module linked in, so that the pass's way of finding pairs can be switched; every
// mode must raise the same calls.
class CollisionTest : public ModuleTest, public ::testing::WithParamInterface<CollisionMode> {
protected:
    CollisionTest() : ModuleTest(linkedModule()) {}

    // A surface that handles Collision from the moment it opens, so it has a set.
    HostRef collisionSurface(int width = 256, int height = 192) {
        return host().addControl(window(), "SpriteSurface", 0, 0, width, height,
                                 {{"Collision", [this](HostRef, const std::vector<Value>& args) {
                                       calls.push_back({args.at(0).ref, args.at(1).ref});
                                       if (onCollision) onCollision(args.at(0).ref, args.at(1).ref);
                                   }}});
    }

    // A picture opaque where opaque(x, y) holds, pure white elsewhere.
    HostRef shape(int width, int height, const std::function<bool(int x, int y)>& opaque) {
        HostRef pic = picture(width, height, kTransparent);
        uint32_t* bits = host().pictureBits(pic);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) bits[size_t(y) * width + x] = opaque(x, y) ? kOpaque : kTransparent;
        return pic;
    }
    HostRef solid(int width, int height) { return picture(width, height, kOpaque); }

    HostRef member(HostRef control, HostRef pic, int32_t x, int32_t y, int32_t group) {
        HostRef s = newSprite(control, pic, x, y);
        setGroup(s, group);
        return s;
    }
    void setGroup(HostRef s, int32_t group) { host().set(s, "Group", Value::of(group)); }
    void moveTo(HostRef s, int32_t x, int32_t y) {
        host().set(s, "X", Value::of(x));
        host().set(s, "Y", Value::of(y));
    }
    void setImage(HostRef s, HostRef pic) { host().set(s, "Image", Value::object(pic, ValueType::Picture)); }
    void closeSprite(HostRef s) { host().call(s, "Close"); }
    void update(HostRef control) { host().call(control, "Update"); }

    // One frame through Update; the calls its collision pass made.
    std::vector<Call> pass(HostRef control) {
        calls.clear();
        update(control);
        return calls;
    }

    std::vector<HostRef> members(HostRef control) {
        std::vector<HostRef> out;
        const CollisionSet* set = surface(control)->Collisions;
        if (set == nullptr) return out;
        for (uint32_t i = 0; i < set->members.Count; ++i) out.push_back(set->members.Item<SpriteState>(i)->HostObject);
        return out;
    }

    std::vector<Call> calls;
    std::function<void(HostRef s1, HostRef s2)> onCollision;

private:
    const PathSwitch mode_{GetParam()};  // for the host's whole life, made before it
};

// Runs a suite of these tests once in each mode of the pass.
#define COLLISION_IN_EVERY_MODE(suite)                                                     \
    INSTANTIATE_TEST_SUITE_P(                                                              \
        CollisionModes, suite,                                                             \
        ::testing::Values(CollisionMode::PerPixel, CollisionMode::Packed, CollisionMode::Pruned, CollisionMode::Adaptive), \
        [](const ::testing::TestParamInfo<CollisionMode>& info) { return modeName(info.param); })

}  // namespace collision_test
