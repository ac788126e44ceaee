// The redraw engine: frames are composed offscreen in the frame buffer and only the
// 128 x 128 cells that changed are copied to the control.
//
// Per sprite, five flags decide the work of an update (UpdateFrame):
//   1 visibility   WasVisible = Visible; Visible = rectangle touches the frame;
//                  NeedsRedraw when position or bitmap size differ from the drawn rectangle
//   2 erase        ErasePending for sprites that need redrawing and were visible
//   3 damage       sprites whose drawn rectangle meets an erased one need redrawing
//   4 marking      MarkSprite for visible sprites that need drawing, and transitively every
//                  visible sprite drawn above them (later in the list) that overlaps
//   5 erasing      drawn areas restored from the tile buffer
//   6 drawing      marked sprites drawn through their masks, in list order
//   7 presentation dirty cells (or the whole frame) copied onto the control
//
// DirtyGrid cell (c, r) covers view x 128c .. 128c + 127 and y 128r .. 128r + 127.
//
// Passes 3 and 4 find overlapping sprites through an index of the drawn rectangles kept
// between updates (drawn_rect_index.h), starting from the sprites the walk of passes 1 and
// 2 found changed, and passes 5 and 6 visit only the sprites they touched; or, when a
// PathSwitch forces RedrawMode::Plain, every sprite against every other (fast_paths.h).
// Pass 5 marks the cells of each erased rectangle and copies them from the tile buffer as
// pieces of their union when they overlap much (erase_union.h), or, when a PathSwitch forces
// EraseMode::EachRect, one copy per rectangle.
#pragma once

#include <cstdint>

struct SpriteState;
struct SurfaceState;

void UpdateFrame(SurfaceState* surface);     // one composed and presented frame
// UpdateFrame's three steps: the flags and marks (1-4), erasing and drawing (5, 6), and
// the presentation (7).
void DecideRedraw(SurfaceState* surface);
void RedrawMarked(SurfaceState* surface);
void PresentDirtyCells(SurfaceState* surface);
void MarkSprite(SurfaceState* surface, SpriteState* sprite);
void EraseSprite(SurfaceState* surface, SpriteState* sprite);
void DrawSprite(SurfaceState* surface, SpriteState* sprite);
// Marks the cells that the view rectangle touches (signed 16-bit, sums wrap).
void MarkDirtyCells(SurfaceState* surface, int16_t x, int16_t y, int16_t width, int16_t height);
// Strict overlap of current (X, Y, bitmap size) or drawn rectangles, in 16-bit arithmetic.
bool PositionsOverlap(const SpriteState* a, const SpriteState* b);
bool DrawnRectsOverlap(const SpriteState* a, const SpriteState* b);
