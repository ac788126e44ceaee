// The SpriteSurface control: the routines named by its behaviour, property and method
// records.
#pragma once

#include "module/plugin/host_interface.h"

// Behaviour slots.
void MIRQ_CDECL SurfaceConstruct(HostRef control);
void MIRQ_CDECL SurfacePaint(HostRef control);
void MIRQ_CDECL SurfaceOpen(HostRef control);
// Closes the attached sprites as well. Afterwards SurfaceNewSprite returns null and SurfaceAttach
// does nothing.
void MIRQ_CDECL SurfaceClose(HostRef control);

// Property routines.
void MIRQ_CDECL SurfaceSetDepth(HostRef control, int32_t param, int32_t value);
// A null picture removes the backdrop. The param argument is ignored.
void MIRQ_CDECL SurfaceSetBackdrop(HostRef control, int32_t param, HostRef picture);
// Codes, shared with SurfaceSetBounds: 0 left, 1 top, 2 width, 3 height. Any other code reads as
// 0.
int32_t MIRQ_CDECL SurfaceGetBounds(HostRef control, int32_t code);
void MIRQ_CDECL SurfaceSetBounds(HostRef control, int32_t code, int32_t value);

// Methods.
void MIRQ_CDECL SurfaceRun(HostRef control);
void MIRQ_CDECL SurfaceStop(HostRef control);
// Null when the surface is closed or no instance could be made.
HostRef MIRQ_CDECL SurfaceNewSprite(HostRef control, HostRef picture, int32_t x, int32_t y);
// Moves a sprite that is on another surface; a null sprite is ignored.
void MIRQ_CDECL SurfaceAttach(HostRef control, HostRef sprite);
uint8_t MIRQ_CDECL SurfaceKeyTest(HostRef control, int32_t keyCode);
void MIRQ_CDECL SurfaceScroll(HostRef control, int32_t dx, int32_t dy);
void MIRQ_CDECL SurfaceUpdate(HostRef control);
void MIRQ_CDECL SurfacePaintTile(HostRef control, int32_t xpos, int32_t ypos);
