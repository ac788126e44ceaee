// Which way the module's fast paths run. Each has a plain twin, written for clarity, that
// gives the same flags, marks, cells, events and pixels: the redraw passes that find
// overlapping sprites through a RectGrid, the erasing phase that copies the union of the
// erased rectangles, the collision pass that reads packed masks and prunes pairs by their
// rectangles, and the backdrop repeated to a tile's size before it is tiled. Tests,
// fuzzers and benchmarks compare the two by forcing a way for as long as a PathSwitch
// lives; without one the fast paths run.
//
// The switch is the process's, not a surface's: it chooses an implementation, and a
// surface keeps no state of it.
#pragma once

// How the damage and marking passes of an update find overlapping sprites.
enum class RedrawMode {
    Plain,    // every sprite against every other (the plain twin, quadratic)
    Indexed,  // candidates from an index of the drawn rectangles kept between updates (drawn_rect_index.h)
};

// How a collision pass finds colliding pairs; all four raise the same events in the same order.
enum class CollisionMode {
    PerPixel,  // every pair, each pixel read through the platform (the plain twin)
    Packed,    // every pair, rows of packed masks compared a word at a time
    Pruned,    // only pairs whose rectangles can meet (sort and sweep), packed masks
    Adaptive,  // Pruned, or Packed when the rectangles meet in more than an eighth of all pairs
};

// How an update's erasing phase copies the drawn rectangles back from the tile buffer.
enum class EraseMode {
    EachRect,  // one copy per erased rectangle (the plain twin)
    Union,     // the union of the erased rectangles, whenever two or more reach the frame
    Adaptive,  // the union when the rectangles overlap much, else one copy each (erase_union.h)
};

// What bitmap a surface tiles its backdrop from. A tiled copy costs a blit per piece, and
// a piece is at most the source's size: a 1 x 1 backdrop would cost one blit per pixel.
enum class BackdropMode {
    AsGiven,   // the picture's own size (the plain twin)
    Repeated,  // the picture repeated to at least a tile in each direction (same pixels)
};

struct PathModes {
    RedrawMode redraw = RedrawMode::Indexed;
    CollisionMode collision = CollisionMode::Adaptive;
    BackdropMode backdrop = BackdropMode::Repeated;
    EraseMode erase = EraseMode::Adaptive;
};

inline PathModes gPathModes;  // changed only by PathSwitch

inline const PathModes& pathModes() { return gPathModes; }

// Forces one way for its life; dropping it restores the ways in force before, so switches
// nest.
class PathSwitch {
public:
    explicit PathSwitch(RedrawMode redraw) : previous_(gPathModes) { gPathModes.redraw = redraw; }
    explicit PathSwitch(CollisionMode collision) : previous_(gPathModes) { gPathModes.collision = collision; }
    explicit PathSwitch(BackdropMode backdrop) : previous_(gPathModes) { gPathModes.backdrop = backdrop; }
    explicit PathSwitch(EraseMode erase) : previous_(gPathModes) { gPathModes.erase = erase; }
    ~PathSwitch() { gPathModes = previous_; }
    PathSwitch(const PathSwitch&) = delete;
    PathSwitch& operator=(const PathSwitch&) = delete;

private:
    PathModes previous_;
};
