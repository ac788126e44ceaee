// The registration records of the module's two script-visible types, and the instance
// data lookups that every routine named in them begins with.
#pragma once

#include "module/plugin/host_interface.h"

struct SpriteState;
struct SurfaceState;

extern ClassDefinition gSpriteClass;
extern ControlDefinition gSurfaceControl;

// The SpriteSurface events, by their record.
enum SurfaceEvent { kEventPaintTile = 0, kEventNextFrame = 1, kEventCollision = 2 };

// The token the host wrote into an event's record at registration.
int32_t surfaceEventToken(SurfaceEvent event);
// The script's handler of an event of this control, or null.
void* surfaceEventHandler(HostRef control, SurfaceEvent event);

// Instance data: the object's address plus the definition's instanceOffset, read afresh.
SpriteState* spriteStateOf(HostRef object);
SurfaceState* surfaceStateOf(HostRef object);
