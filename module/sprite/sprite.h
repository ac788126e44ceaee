// The Sprite class: constructor, Close and the property routines named by its records,
// and the image operations the surface shares.
#pragma once

#include "module/plugin/host_interface.h"

struct SpriteState;

void MIRQ_CDECL SpriteConstruct(HostRef object);
void MIRQ_CDECL SpriteClose(HostRef object);
void MIRQ_CDECL SpriteSetGroup(HostRef object, int32_t param, int32_t value);
void MIRQ_CDECL SpriteSetPriority(HostRef object, int32_t param, int32_t value);
void MIRQ_CDECL SpriteSetImage(HostRef object, int32_t param, HostRef picture);
int32_t MIRQ_CDECL SpriteGetScreenX(HostRef object, int32_t param);
int32_t MIRQ_CDECL SpriteGetScreenY(HostRef object, int32_t param);
void MIRQ_CDECL SpriteSetScreenX(HostRef object, int32_t param, int32_t value);
void MIRQ_CDECL SpriteSetScreenY(HostRef object, int32_t param, int32_t value);

// Gives the sprite a new picture (nil allowed): the old one is let go first.
void ChangeImage(SpriteState* sprite, HostRef picture);
// Lets go of the sprite's cached bitmap and its picture.
void DropImage(SpriteState* sprite);
