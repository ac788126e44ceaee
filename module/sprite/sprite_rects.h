// A sprite's rectangles in the 16-bit arithmetic of the overlap tests (rect16.h): where it
// stands now, at X and Y with its bitmap's size, and where it was last drawn.
#pragma once

#include "module/bitmap/offscreen_bitmap.h"
#include "module/rect16.h"
#include "module/sprite/sprite_state.h"

// Requires the sprite's Bitmap.
inline Rect16 currentRect(const SpriteState* s) { return rect16(s->X, s->Y, s->Bitmap->width, s->Bitmap->height); }
inline Rect16 drawnRect(const SpriteState* s) { return rect16(s->DrawnX, s->DrawnY, s->DrawnWidth, s->DrawnHeight); }
