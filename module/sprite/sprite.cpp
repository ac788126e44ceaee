// The Sprite class: its constructor, Close, its property routines and its image.
#include "module/sprite/sprite.h"

#include "module/collision/collision_set.h"
#include "module/plugin/lookups.h"
#include "module/plugin/services.h"
#include "module/sprite/sprite_state.h"
#include "module/surface/registry.h"
#include "module/surface/surface_state.h"
#include "module/wrap.h"

// Keeps a sprite's instance data in step with the surface it is attached to. The property routines
// find the SpriteState behind the host object, store the new value and, where order, collision
// group or bitmap depends on it, tell the surface. A sprite with no surface just holds its values.
// Image changes and closing both go through DropImage, which gives up the cached bitmap and the
// picture's lock.
void MIRQ_CDECL SpriteConstruct(HostRef object) {
    SpriteState* sprite = spriteStateOf(object);
    sprite->HostObject = object;
    sprite->Group = 0;
    sprite->Priority = 0;
    sprite->Y = 0;
    sprite->X = 0;
    sprite->Image = nullptr;
    sprite->Surface = nullptr;
    sprite->Bitmap = nullptr;
    sprite->NeedsRedraw = 1;
    sprite->Visible = 1;
}

void DropImage(SpriteState* sprite) {
    // The bitmap belongs to the surface's image cache, so an attached sprite hands its use back
    // there; a detached one has only a pointer to clear. Image is still set at this point and is
    // cleared afterwards.
    if (sprite->Surface != nullptr) {
        ReleaseSpriteImage(sprite->Surface, sprite);
    } else {
        sprite->Bitmap = nullptr;
    }
    if (sprite->Image != nullptr) {
        svc::unlockObject(sprite->Image);
        sprite->Image = nullptr;
    }
}

void ChangeImage(SpriteState* sprite, HostRef picture) {
    DropImage(sprite);
    sprite->Image = picture;
    svc::lockObject(sprite->Image);
    // Without a surface there is no cache to ask, so Bitmap stays null as DropImage left it.
    if (sprite->Surface != nullptr) sprite->Bitmap = AcquireImage(sprite->Surface, sprite->Image, sprite);
    sprite->NeedsRedraw = 1;
}

void MIRQ_CDECL SpriteClose(HostRef object) {
    SpriteState* sprite = spriteStateOf(object);
    // Kept in a local so that the closing unlock uses the same reference as the lock.
    HostRef self = sprite->HostObject;
    svc::lockObject(self);  // the surface's locks on the sprite go in the detach
    if (sprite->Surface != nullptr) DetachSprite(sprite->Surface, sprite);
    DropImage(sprite);
    svc::unlockObject(self);
}

void MIRQ_CDECL SpriteSetGroup(HostRef object, int32_t, int32_t value) {
    SpriteState* sprite = spriteStateOf(object);
    sprite->Group = value;
    // Group is stored first, so refile sees the new value. The surface may have no collision set.
    if (sprite->Surface != nullptr && sprite->Surface->Collisions != nullptr) sprite->Surface->Collisions->refile(sprite);
}

void MIRQ_CDECL SpriteSetPriority(HostRef object, int32_t, int32_t value) {
    SpriteState* sprite = spriteStateOf(object);
    sprite->Priority = value;
    // The list is out of order for this sprite until ReorderSprite has run, because Priority has
    // already changed.
    if (sprite->Surface != nullptr) ReorderSprite(sprite->Surface, sprite);
}

void MIRQ_CDECL SpriteSetImage(HostRef object, int32_t, HostRef picture) { ChangeImage(spriteStateOf(object), picture); }

int32_t MIRQ_CDECL SpriteGetScreenX(HostRef object, int32_t) {
    const SpriteState* sprite = spriteStateOf(object);
    // With X at 500 and ScrollX at 120 the script reads 380; X itself stays in surface
    // coordinates.
    return sprite->Surface != nullptr ? wrap::sub32(sprite->X, sprite->Surface->ScrollX) : sprite->X;
}

int32_t MIRQ_CDECL SpriteGetScreenY(HostRef object, int32_t) {
    const SpriteState* sprite = spriteStateOf(object);
    return sprite->Surface != nullptr ? wrap::sub32(sprite->Y, sprite->Surface->ScrollY) : sprite->Y;
}

void MIRQ_CDECL SpriteSetScreenX(HostRef object, int32_t, int32_t value) {
    SpriteState* sprite = spriteStateOf(object);
    // The inverse of the getter: writing 380 with ScrollX at 120 stores 500.
    sprite->X = sprite->Surface != nullptr ? wrap::add32(value, sprite->Surface->ScrollX) : value;
}

void MIRQ_CDECL SpriteSetScreenY(HostRef object, int32_t, int32_t value) {
    SpriteState* sprite = spriteStateOf(object);
    sprite->Y = sprite->Surface != nullptr ? wrap::add32(value, sprite->Surface->ScrollY) : value;
}
