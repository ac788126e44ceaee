#include "module/collision/collision_set.h"

#include <algorithm>

#include "module/bitmap/offscreen_bitmap.h"
#include "module/plugin/host_interface.h"
#include "module/plugin/services.h"
#include "module/sprite/sprite_state.h"
#include "module/surface/surface_state.h"
#include "module/wrap.h"

CollisionSet::CollisionSet(SurfaceState* owner) : owner(owner), members{}, snapshot{} {}

CollisionSet::~CollisionSet() {
    snapshot.Release();
    members.Release();
}

void CollisionSet::release(CollisionSet* set) {
    if (set == nullptr) return;
    if (set->passRunning_) {
        set->released_ = true;
        return;
    }
    delete set;
}

void CollisionSet::add(SpriteState* sprite) {
    if (sprite->Group == 0) return;
    for (uint32_t i = 0; i < members.Count; ++i) {
        if (members.at(i) == sprite) return;
    }
    if (!members.Append(sprite)) return;
    svc::lockObject(sprite->HostObject);
}

void CollisionSet::remove(SpriteState* sprite) {
    for (uint32_t i = members.Count; i > 0; --i) {
        if (members.at(i - 1) == sprite) {
            members.RemoveAt(i - 1);
            svc::unlockObject(sprite->HostObject);
            return;
        }
    }
}

void CollisionSet::refile(SpriteState* sprite) {
    if (sprite->Group != 0) {
        add(sprite);
    } else {
        remove(sprite);
    }
}

void CollisionSet::checkAll(void* handler) {
    if (handler == nullptr || members.Count < 2 || passRunning_) return;
    const uint32_t n = members.Count;
    if (snapshot.Count < n) {
        snapshot.Release();
        if (!snapshot.Resize(n + members.GrowthStep)) return;
        snapshot.Count = n;
    }
    std::copy(members.Items, members.Items + n, snapshot.Items);
    // The pass counts members with signed 16-bit indices.
    const int32_t count = std::min<uint32_t>(n, 32767);

    passRunning_ = true;
    for (uint32_t i = 0; i < n; ++i) svc::lockObject(snapshot.item<SpriteState>(i)->HostObject);

    auto call = reinterpret_cast<CollisionHandler>(handler);
    HostRef control = owner->HostObject;
    for (int32_t i = count - 1; i >= 0 && !released_; --i) {
        SpriteState* a = snapshot.item<SpriteState>(static_cast<uint32_t>(i));
        const int32_t groupA = a->Group;
        if (groupA == 0 || a->Bitmap == nullptr) continue;
        for (int32_t j = i - 1; j >= 0; --j) {
            SpriteState* b = snapshot.item<SpriteState>(static_cast<uint32_t>(j));
            if (b->Bitmap == nullptr) continue;
            const int32_t groupB = b->Group;
            if (groupA >= 0 && groupB >= 0 && groupA == groupB) continue;
            if (!testPair(a, b)) continue;
            call(control, a->HostObject, b->HostObject);
            if (released_ || a->Bitmap == nullptr) break;
        }
    }

    for (uint32_t i = 0; i < n; ++i) svc::unlockObject(snapshot.item<SpriteState>(i)->HostObject);
    passRunning_ = false;
    if (released_) delete this;
}

bool CollisionSet::testPair(SpriteState* a, SpriteState* b) {
    OffscreenBitmap* bitmapA = a->Bitmap;
    OffscreenBitmap* bitmapB = b->Bitmap;
    if (bitmapA == nullptr || bitmapB == nullptr) return false;
    const int16_t ax = wrap::low16(a->X), ay = wrap::low16(a->Y);
    const int16_t aRight = wrap::add16(ax, wrap::low16(bitmapA->width));
    const int16_t aBottom = wrap::add16(ay, wrap::low16(bitmapA->height));
    const int16_t bx = wrap::low16(b->X), by = wrap::low16(b->Y);
    const int16_t bRight = wrap::add16(bx, wrap::low16(bitmapB->width));
    const int16_t bBottom = wrap::add16(by, wrap::low16(bitmapB->height));
    if (aRight < bx || bRight < ax || aBottom < by || bBottom < ay) return false;

    int16_t offAX, offBX, offAY, offBY, overlapW, overlapH;
    if (ax < bx) {
        offAX = wrap::sub16(bx, ax);
        offBX = 0;
        overlapW = wrap::sub16(std::min(aRight, bRight), bx);
    } else {
        offAX = 0;
        offBX = wrap::sub16(ax, bx);
        overlapW = wrap::sub16(std::min(aRight, bRight), ax);
    }
    if (ay < by) {
        offAY = wrap::sub16(by, ay);
        offBY = 0;
        overlapH = wrap::sub16(std::min(aBottom, bBottom), by);
    } else {
        offAY = 0;
        offBY = wrap::sub16(ay, by);
        overlapH = wrap::sub16(std::min(aBottom, bBottom), ay);
    }
    if (overlapH <= 0) return false;
    for (int16_t r = 0; r < overlapH; r = wrap::add16(r, 1)) {
        for (int16_t c = 0; c < overlapW; c = wrap::add16(c, 1)) {
            if (bitmapA->isOpaqueAt(wrap::add16(offAX, c), wrap::add16(offAY, r)) &&
                bitmapB->isOpaqueAt(wrap::add16(offBX, c), wrap::add16(offBY, r))) {
                return true;
            }
        }
    }
    return false;
}
