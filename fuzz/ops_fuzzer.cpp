// Fuzzer: script operations played on surfaces through the host, with bookkeeping checked.
//
// Script operations decoded from the input, played on up to three surfaces through the
// host: sprites made, attached across surfaces, closed and dropped; every property set to
// extreme values; depth, backdrop and size changes; Scroll, Update, PaintTile, KeyTest; and
// Run, whose NextFrame, Collision and PaintTile handlers perform decoded operations
// themselves (close, create, regroup, Update, Stop, Close, a nested Run, a script error),
// also while Run or Update builds the buffers (the first paint). A script error does
// what the runner does: every surface is stopped and no handler runs again, so a loop that
// only its handlers could end must have ended by itself (one that polls the clock past a
// bound is a finding, as is an input past the time limit).
//
// After each top-level operation the bookkeeping holds: every sprite list in ascending
// Priority, each listed sprite on its surface exactly once, cache use counts equal to the
// sprites holding a use, and each object and picture locked exactly as often as the module
// keeps it. After closing everything every lock is given back and no platform object or
// host object is left. A broken invariant aborts with its description.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "host/host.h"
#include "host/input.h"
#include "host/platform_faults.h"
#include "module/collision/collision_set.h"
#include "module/sprite/sprite_state.h"
#include "module/surface/registry.h"
#include "module/surface/surface_state.h"
#include "platform/win32.h"

namespace {

using host::Value;
using host::ValueType;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "ops_fuzzer: invariant broken: %s\n", what);
    std::abort();
}
#define CHECK(cond)                \
    do {                           \
        if (!(cond)) fail(#cond);  \
    } while (0)

constexpr int32_t kExtremes[] = {0, 1, -1, 2, INT32_MIN, INT32_MAX, 32767, -32768, 32768, 65535, 65536,
                                 64, -64, 128, -129, 100, 200, -1000, 1 << 20};

// Polls of the tick counter within one input: a frame loop polls it once per pass. A loop
// that nothing can end polls for ever; past this many polls the input is a finding (the
// per-input time limit would find it too, but its report can deadlock inside the
// sanitizer's allocator, which the spinning loop keeps busy).
constexpr long kMostPollsPerInput = 50000;
long gPolls = 0;
void onePoll() {
    if (++gPolls <= kMostPollsPerInput) return;
    std::fprintf(stderr, "ops_fuzzer: a frame loop polled %ld times in one input: nothing ends it\n", gPolls);
    std::abort();
}

struct World {
    std::unique_ptr<host::Host> host;
    host::Window* window = nullptr;
    std::vector<HostRef> pictures;  // the pool, made once
    int baseDCs = 0, baseBitmaps = 0;
    size_t baseObjects = 0;
};

World& world() {
    static World* gWorld = [] {
        auto* made = new World;
        made->host = std::make_unique<host::Host>();
        if (!made->host->loaded()) {
            std::fprintf(stderr, "ops_fuzzer: %s\n", made->host->loadError().c_str());
            std::abort();
        }
        host::input::useManualClock(true, 1000);
        host::input::onTick([](void*) { onePoll(); }, nullptr);
        made->window = &made->host->newWindow(640, 480);
        struct Shape {
            int w, h;
            uint32_t colour;
            bool banded;
        };
        for (Shape s : {Shape{1, 1, 0x00FF0000, false}, Shape{20, 20, 0x0000FF00, true}, Shape{64, 64, 0x000000FF, false},
                        Shape{3, 100, 0x00FFFFFF, false}, Shape{130, 5, 0x00123456, true}, Shape{90, 60, 0x00808080, true}}) {
            HostRef p = made->host->newPicture(s.w, s.h, s.colour);
            if (s.banded) {
                uint32_t* bits = made->host->pictureBits(p);
                for (int i = 0; i < s.w * (s.h / 3); ++i) bits[i] = 0x00FFFFFF;
            }
            made->pictures.push_back(p);
        }
        made->baseDCs = host::platform::liveDCs();
        made->baseBitmaps = host::platform::liveBitmaps();
        made->baseObjects = made->host->liveObjects();
        return made;
    }();
    return *gWorld;
}

class Session {
public:
    explicit Session(FuzzedDataProvider& in) : in_(in), w_(world()), h_(*w_.host) {}

    void playAll() {
        while (in_.remaining_bytes() > 0 && steps_ < 80 && !failed_) {
            ++steps_;
            op(0);
            checkInvariants();
        }
        closeAll();
    }

private:
    int32_t value() {
        if (in_.ConsumeBool()) return kExtremes[in_.ConsumeIntegralInRange<size_t>(0, std::size(kExtremes) - 1)];
        return in_.ConsumeIntegral<int32_t>();
    }
    int32_t small() { return in_.ConsumeIntegralInRange<int32_t>(-300, 300); }
    HostRef picture() {
        const size_t i = in_.ConsumeIntegralInRange<size_t>(0, w_.pictures.size());
        return i == w_.pictures.size() ? nullptr : w_.pictures[i];
    }
    HostRef liveSurface() {
        std::vector<HostRef> open;
        for (HostRef c : surfaces_)
            if (h_.alive(c) && h_.windowOf(c) != nullptr) open.push_back(c);
        if (open.empty()) return nullptr;
        return open[in_.ConsumeIntegralInRange<size_t>(0, open.size() - 1)];
    }
    HostRef heldSprite() {
        if (sprites_.empty()) return nullptr;
        return sprites_[in_.ConsumeIntegralInRange<size_t>(0, sprites_.size() - 1)];
    }
    void keep(HostRef sprite) {
        if (sprite == nullptr) return;
        sprites_.push_back(sprite);
        everySprite_.insert(sprite);
    }

    void addSurface() {
        if (surfaces_.size() >= 6) return;
        static constexpr int kSizes[] = {1, 2, 7, 63, 64, 65, 129, 200, 256};
        const int width = kSizes[in_.ConsumeIntegralInRange<size_t>(0, std::size(kSizes) - 1)];
        const int height = kSizes[in_.ConsumeIntegralInRange<size_t>(0, std::size(kSizes) - 1)];
        std::map<std::string, host::EventHandler> handlers;
        const uint8_t which = in_.ConsumeIntegral<uint8_t>();
        if (which & 1) {
            handlers["NextFrame"] = [this](HostRef control, const std::vector<Value>&) {
                if (failed_) return;
                if (++framesInRun_[control] >= 3 && isOpen(control)) h_.call(control, "Stop");
                handlerOps();
            };
        }
        if (which & 2) handlers["Collision"] = [this](HostRef, const std::vector<Value>&) { handlerOps(); };
        if (which & 4) {
            handlers["PaintTile"] = [this](HostRef, const std::vector<Value>& args) {
                if (failed_) return;
                HDC dc = h_.graphicsDC(args[0].ref);
                if (dc != nullptr) BitBlt(dc, 0, 0, 64, 64, h_.pictureDC(w_.pictures[2]), 0, 0, SRCCOPY);
                handlerOps();
            };
        }
        HostRef control = h_.addControl(*w_.window, "SpriteSurface", small(), small(), width, height, handlers);
        surfaces_.push_back(control);
        if (which & 1) withNextFrame_.insert(control);
    }

    // Handlers run a few decoded operations, to a bounded depth.
    // After a script error none runs: the error unwinds every handler under way.
    void handlerOps() {
        if (failed_ || depth_ >= 3 || in_.remaining_bytes() == 0) return;
        ++depth_;
        const int n = in_.ConsumeIntegralInRange<int>(0, 2);
        for (int i = 0; i < n && !failed_; ++i) op(depth_);
        --depth_;
    }

    // What the runner does on an error in a handler: Stop on every surface, once.
    void scriptError() {
        failed_ = true;
        for (HostRef c : surfaces_) {
            if (h_.alive(c) && h_.windowOf(c) != nullptr) h_.call(c, "Stop");
        }
    }

    void op(int depth) {
        HostRef s = nullptr, c = nullptr;
        switch (in_.ConsumeIntegralInRange<int>(0, 19)) {
            case 0: addSurface(); break;
            case 1:
                if ((c = liveSurface())) {
                    keep(h_.call(c, "NewSprite", {Value::object(picture(), ValueType::Picture), Value::of(value()),
                                                  Value::of(value())})
                             .ref);
                }
                break;
            case 2: keep(h_.newInstance("Sprite")); break;
            case 3:
                if ((c = liveSurface()) && (s = heldSprite())) h_.call(c, "Attach", {Value::object(s, ValueType::Sprite)});
                break;
            case 4:
                if ((s = heldSprite())) h_.call(s, "Close");
                break;
            case 5:
            case 6:
                if ((c = liveSurface())) closeSurface(c);  // also from inside its own handlers
                break;
            case 7:
                if ((s = heldSprite())) {
                    static const char* const kProps[] = {"X", "Y", "Priority", "Group", "ScreenX", "ScreenY"};
                    h_.set(s, kProps[in_.ConsumeIntegralInRange<size_t>(0, 5)], Value::of(value()));
                }
                break;
            case 8:
                if ((s = heldSprite())) h_.set(s, "Image", Value::object(picture(), ValueType::Picture));
                break;
            case 9:
                if ((c = liveSurface())) {
                    static const char* const kProps[] = {"Depth", "FrameSpeed", "ScrollX", "ScrollY", "ClickToStop",
                                                         "SurfaceLeft", "SurfaceTop"};
                    const char* name = kProps[in_.ConsumeIntegralInRange<size_t>(0, std::size(kProps) - 1)];
                    int32_t v = value();
                    if (std::string(name) == "FrameSpeed") v = 0;  // the manual clock does not run in handlers
                    if (std::string(name) == "ClickToStop") v = depth == 0 ? (v & 1) : 1;  // a loop must stay stoppable
                    h_.set(c, name, Value::of(v));
                }
                break;
            case 10:
                if ((c = liveSurface())) {
                    // Sizes stay within what a window can hold; 16-bit wrap is reached through
                    // the position and scroll properties.
                    const bool width = in_.ConsumeBool();
                    const int32_t v = in_.ConsumeIntegralInRange<int32_t>(-2, 300);
                    h_.set(c, width ? "SurfaceWidth" : "SurfaceHeight", Value::of(v));
                }
                break;
            case 11:
                if ((c = liveSurface())) h_.set(c, "Backdrop", Value::object(picture(), ValueType::Picture));
                break;
            case 12:
                if ((c = liveSurface())) h_.call(c, "Scroll", {Value::of(in_.ConsumeBool() ? value() : small()), Value::of(small())});
                break;
            case 13:
                if ((c = liveSurface())) h_.call(c, "Update");
                break;
            case 14:
                if ((c = liveSurface())) h_.call(c, "PaintTile", {Value::of(value()), Value::of(value())});
                break;
            case 15:
                if ((c = liveSurface())) {
                    host::input::setKey(in_.ConsumeIntegral<uint8_t>(), in_.ConsumeBool());
                    h_.call(c, "KeyTest", {Value::of(value())});
                }
                break;
            case 16:
                if ((c = liveSurface())) {
                    // Painted first, or left for Run to build (its first paint).
                    if (in_.ConsumeBool()) h_.paint(c);  // its PaintTile handler may close it, or fail
                    if (!isOpen(c) || failed_) break;
                    framesInRun_[c] = 0;
                    h_.set(c, "FrameSpeed", Value::of(0));
                    // Without a NextFrame handler nothing stops the loop: a click does, and
                    // the button stays down until the outermost Run has returned.
                    if (runs_ < 8) {
                        ++runs_;
                        h_.set(c, "ClickToStop", Value::of(1));
                        if (withNextFrame_.count(c) == 0) host::input::setLeftButton(true);
                        ++runDepth_;
                        h_.call(c, "Run");
                        if (--runDepth_ == 0) host::input::setLeftButton(false);
                    }
                }
                break;
            case 17:
                // The script drops its reference; an attached sprite lives on in its surface.
                if (!sprites_.empty()) {
                    const size_t i = in_.ConsumeIntegralInRange<size_t>(0, sprites_.size() - 1);
                    SpriteState* state = spriteState(sprites_[i]);
                    if (state->Surface != nullptr) {
                        h_.unlock(sprites_[i]);
                        sprites_.erase(sprites_.begin() + long(i));
                    }
                }
                break;
            case 18:
                if ((c = liveSurface())) h_.call(c, in_.ConsumeBool() ? "Stop" : "Close");
                break;
            case 19:
                if (depth > 0) scriptError();
                break;
        }
    }

    bool isOpen(HostRef c) const { return std::find(surfaces_.begin(), surfaces_.end(), c) != surfaces_.end(); }
    void closeSurface(HostRef c) {
        std::erase(surfaces_, c);
        withNextFrame_.erase(c);
        h_.closeControl(c);
    }
    bool isSprite(HostRef s) {
        const host::TypeInfo* t = h_.alive(s) ? h_.typeOf(s) : nullptr;
        return t != nullptr && t->name == "Sprite";
    }

    SpriteState* spriteState(HostRef s) { return reinterpret_cast<SpriteState*>(h_.instanceData(s)); }
    SurfaceState* surfaceState(HostRef c) { return reinterpret_cast<SurfaceState*>(h_.instanceData(c)); }

    void checkInvariants() {
        std::map<HostRef, int64_t> expected;  // locks the module should hold on each object
        std::map<HostRef, int64_t> cacheUses;  // surface-and-picture keyed below
        for (HostRef c : surfaces_) {
            if (!h_.alive(c)) continue;
            SurfaceState* st = surfaceState(c);
            if (st->Closed) {
                CHECK(st->Sprites.Count == 0 && st->ImageCache.Count == 0 && st->FrameBuffer == nullptr);
                continue;
            }
            CHECK(st->Sprites.Count <= st->Sprites.Capacity);
            CHECK(!st->Running);
            std::set<const SpriteState*> seen;
            std::map<HostRef, int32_t> uses;
            for (uint32_t i = 0; i < st->Sprites.Count; ++i) {
                const SpriteState* sp = st->Sprites.Item<SpriteState>(i);
                CHECK(seen.insert(sp).second);  // listed once
                CHECK(sp->Surface == st);
                if (i > 0) CHECK(st->Sprites.Item<SpriteState>(i - 1)->Priority <= sp->Priority);
                expected[sp->HostObject] += 1;
                if (sp->HoldsCacheUse) uses[sp->Image] += 1;
                if (sp->Bitmap != nullptr) CHECK(sp->HoldsCacheUse);
            }
            for (uint32_t i = 0; i < st->ImageCache.Count; ++i) {
                const ImageCacheEntry* e = st->ImageCache.Item<ImageCacheEntry>(i);
                CHECK(e->UseCount >= 1);
                CHECK(uses[e->SourcePicture] == e->UseCount);
                uses.erase(e->SourcePicture);
                expected[e->SourcePicture] += 1;
            }
            CHECK(uses.empty());  // no sprite holds a use of a picture without an entry
            if (st->Collisions != nullptr) {
                const PointerArray& m = st->Collisions->members;
                std::set<const void*> members;
                for (uint32_t i = 0; i < m.Count; ++i) {
                    const SpriteState* sp = m.Item<SpriteState>(i);
                    CHECK(members.insert(sp).second);
                    CHECK(sp->Surface == st && sp->Group != 0 && seen.count(sp) == 1);
                    expected[sp->HostObject] += 1;
                }
                CHECK(st->Collisions->snapshot.Count == 0);
            }
            if (st->Backdrop != nullptr) expected[st->Backdrop] += 1;
        }
        for (HostRef s : everySprite_) {
            if (!isSprite(s)) continue;
            const SpriteState* sp = spriteState(s);
            if (sp->Image != nullptr) expected[sp->Image] += 1;
            if (sp->Surface == nullptr) CHECK(sp->Bitmap == nullptr && !sp->HoldsCacheUse);
        }
        for (HostRef made : h_.moduleMadePictures()) expected[made] += 1;  // the tile picture
        int64_t total = 0;
        for (auto& [object, locks] : expected) {
            CHECK(h_.moduleLocks(object) == locks);
            total += locks;
        }
        CHECK(h_.moduleLockBalance() == total);
        CHECK(h_.doubleUnlocks() == 0 && h_.staleReferences() == 0);
        CHECK(h_.takeHandlerErrors().empty());
    }

    void closeAll() {
        while (!surfaces_.empty()) closeSurface(surfaces_.back());
        for (HostRef s : sprites_) {
            h_.call(s, "Close");
            h_.unlock(s);
        }
        sprites_.clear();
        for (HostRef s : everySprite_) CHECK(!isSprite(s));
        int64_t tile = 0;
        for (HostRef made : h_.moduleMadePictures()) tile += h_.moduleLocks(made);
        CHECK(h_.moduleLockBalance() == tile);
        CHECK(h_.doubleUnlocks() == 0 && h_.staleReferences() == 0);
        CHECK(h_.liveObjects() == w_.baseObjects + h_.moduleMadePictures().size());
        CHECK(host::platform::liveDCs() == w_.baseDCs + int(h_.moduleMadePictures().size()));
        CHECK(host::platform::liveBitmaps() == w_.baseBitmaps + int(h_.moduleMadePictures().size()));
        h_.takeDebugOutput();
        host::input::releaseAllKeys();
        host::input::drainMessages();
    }

    FuzzedDataProvider& in_;
    World& w_;
    host::Host& h_;
    std::vector<HostRef> surfaces_;
    std::vector<HostRef> sprites_;      // the script's references
    std::set<HostRef> everySprite_;     // every sprite made (checked for leaks at the end)
    std::set<HostRef> withNextFrame_;
    std::map<HostRef, int> framesInRun_;
    int depth_ = 0, steps_ = 0, runs_ = 0, runDepth_ = 0;
    bool failed_ = false;  // a handler raised a script error
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    gPolls = 0;
    Session session(in);
    try {
        session.playAll();
    } catch (const host::CallError& e) {
        std::fprintf(stderr, "ops_fuzzer: host API misuse by the fuzzer itself: %s\n", e.what());
        std::abort();
    }
    return 0;
}
