// What every routine the host calls begins with: its object's instance data, and the
// script's handlers of its control's events. Both are read afresh from the definitions the
// host filled in at registration (instanceOffset, the event tokens).
#pragma once

#include "module/plugin/host_interface.h"

struct SpriteState;
struct SurfaceState;

// The definitions the entry registers; every lookup reads them. The entry names them
// before it registers them, so the routines they name never see none.
void useDefinitions(const ClassDefinition* sprite, const ControlDefinition* surface);

// The SpriteSurface events, by their record.
enum SurfaceEvent { kEventPaintTile = 0, kEventNextFrame = 1, kEventCollision = 2 };

// The token the host wrote into an event's record at registration.
int32_t surfaceEventToken(SurfaceEvent event);
// The script's handler of an event of this control, or null.
void* surfaceEventHandler(HostRef control, SurfaceEvent event);

// Instance data: the object's address plus the definition's instanceOffset.
SpriteState* spriteStateOf(HostRef object);
SurfaceState* surfaceStateOf(HostRef object);
