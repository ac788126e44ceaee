// Fuzzer: the packed and pruned collision passes against the per-pixel pass.
//
// The packed and pruned collision passes against the per-pixel pass: sprites of decoded
// shapes (widths across every 64-bit word edge), positions (16-bit wrap included), groups
// and missing pictures, and handlers that move and regroup sprites in the middle of a
// pass. All three modes must raise the same events in the same order, and give back every
// lock they took.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "host/host.h"
#include "module/bitmap/offscreen_bitmap.h"
#include "module/collision/collision_set.h"
#include "module/fast_paths.h"
#include "module/plugin/services.h"
#include "module/sprite/sprite_state.h"
#include "module/surface/surface_state.h"

namespace {

struct Action {
    size_t atEvent;
    size_t sprite;
    int kind;  // 0 move, 1 regroup
    int32_t a, b;
};

struct Pass {
    CollisionSet* set = nullptr;
    std::vector<SpriteState>* sprites = nullptr;
    const std::vector<Action>* actions = nullptr;
    std::vector<std::pair<HostRef, HostRef>> events;
};
Pass* gPass = nullptr;

void MIRQ_CDECL onCollision(HostRef, HostRef s1, HostRef s2) {
    Pass& p = *gPass;
    const size_t index = p.events.size();
    p.events.push_back({s1, s2});
    for (const Action& action : *p.actions) {
        if (action.atEvent != index) continue;
        SpriteState& s = (*p.sprites)[action.sprite];
        if (action.kind == 0) {
            s.X = action.a;
            s.Y = action.b;
        } else {
            s.Group = action.a;
            p.set->refile(&s);
        }
    }
}

host::Host& theHost() {
    static host::Host* gHost = [] {
        host::HostOptions options;
        options.loadModule = false;
        auto* made = new host::Host(options);
        svc::setResolver(host::Host::resolver());
        return made;
    }();
    return *gHost;
}

int32_t position(FuzzedDataProvider& in) {
    if (in.ConsumeIntegralInRange<int>(0, 9) == 0) return in.ConsumeIntegral<int32_t>();  // 16-bit wrap
    return in.ConsumeIntegralInRange<int32_t>(-40, 200);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::Host& h = theHost();
    FuzzedDataProvider in(data, size);

    // Shapes: opacity from the input, row by row.
    std::vector<HostRef> pictures;
    std::vector<std::unique_ptr<OffscreenBitmap>> bitmaps;
    const int shapes = in.ConsumeIntegralInRange<int>(1, 4);
    for (int i = 0; i < shapes; ++i) {
        const int width = in.ConsumeIntegralInRange<int>(1, 130), height = in.ConsumeIntegralInRange<int>(1, 24);
        HostRef picture = h.newPicture(width, height, 0x00FF0000);
        uint32_t* bits = h.pictureBits(picture);
        const int style = in.ConsumeIntegralInRange<int>(0, 3);
        for (int p = 0; p < width * height; ++p) {
            const bool transparent = style == 0   ? false
                                     : style == 1 ? in.ConsumeBool()
                                     : style == 2 ? (p % width) % 3 == 0
                                                  : (p / width + p % width) % 5 != 0;
            if (transparent) bits[p] = 0x00FFFFFF;
        }
        pictures.push_back(picture);
        bitmaps.push_back(std::make_unique<OffscreenBitmap>(picture, 24, 1));
    }

    // Sprites: their HostObject is a picture of their own, so the locks can be counted.
    const size_t count = in.ConsumeIntegralInRange<size_t>(2, 10);
    std::vector<HostRef> identities;
    std::vector<SpriteState> initial(count);
    for (size_t i = 0; i < count; ++i) {
        identities.push_back(h.newPicture(1, 1));
        SpriteState& s = initial[i];
        s.HostObject = identities[i];
        s.X = position(in);
        s.Y = position(in);
        s.Group = in.ConsumeIntegralInRange<int32_t>(-2, 3);
        const size_t shape = in.ConsumeIntegralInRange<size_t>(0, bitmaps.size());
        s.Bitmap = shape < bitmaps.size() ? bitmaps[shape].get() : nullptr;
    }
    std::vector<Action> actions(in.ConsumeIntegralInRange<size_t>(0, 4));
    for (Action& a : actions) {
        a.atEvent = in.ConsumeIntegralInRange<size_t>(0, 8);
        a.sprite = in.ConsumeIntegralInRange<size_t>(0, count - 1);
        a.kind = in.ConsumeIntegralInRange<int>(0, 1);
        a.a = a.kind == 0 ? position(in) : in.ConsumeIntegralInRange<int32_t>(-2, 3);
        a.b = position(in);
    }

    std::vector<std::pair<HostRef, HostRef>> reference;
    const int64_t locksBefore = h.moduleLockBalance();
    for (CollisionMode mode : {CollisionMode::PerPixel, CollisionMode::Packed, CollisionMode::Pruned, CollisionMode::Adaptive}) {
        const PathSwitch way(mode);
        std::vector<SpriteState> sprites = initial;
        SurfaceState owner{};
        CollisionSet* set = new CollisionSet(&owner);
        for (SpriteState& s : sprites) set->add(&s);
        Pass pass{set, &sprites, &actions, {}};
        gPass = &pass;
        set->checkAll(reinterpret_cast<void*>(&onCollision));
        gPass = nullptr;
        for (SpriteState& s : sprites) set->remove(&s);  // as the surface's close does, sprite by sprite
        CollisionSet::release(set);
        if (mode == CollisionMode::PerPixel) {
            reference = pass.events;
        } else if (pass.events != reference) {
            std::fprintf(stderr, "collision_fuzzer: mode %d raised %zu events, the per-pixel pass %zu (or in another order)\n",
                         int(mode), pass.events.size(), reference.size());
            std::abort();
        }
        if (h.moduleLockBalance() != locksBefore) {
            std::fprintf(stderr, "collision_fuzzer: mode %d left locks behind\n", int(mode));
            std::abort();
        }
    }
    bitmaps.clear();
    for (HostRef p : pictures) h.unlock(p);
    for (HostRef p : identities) h.unlock(p);
    h.takeDebugOutput();
    return 0;
}
