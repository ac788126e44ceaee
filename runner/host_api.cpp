// The runner's own part of the script API, as one table.
#include "runner/host_api.h"

namespace runner {

namespace {

// Describes the script API as text, for whoever asks through hostApi. A row holds a group name,
// the way a call or field is written in a script, and a short explanation; square brackets in the
// second part mark what may be left out. Rows of one group stand together and hostApi hands them
// out in the order written here. Nothing in the table ties a row to the code that does the work,
// so a change to a script call has to be carried over here by hand, defaults such as 640, 480 and
// 16 included.
constexpr HostApiEntry kEntries[] = {
    {"Window", "win = Window{width = 640, height = 480 [, fill = 0xRRGGBB] [, title = \"text\"]}",
     "a window; the first one made is the one shown and written (its title on the live window)"},
    {"Window", "win.width, win.height, win.title", "its size in pixels, its title"},
    {"Window", "win:pixel(x, y) -> c", "the pixel shown at (x, y), nil outside"},
    {"Window", "win:capture() -> Picture", "a new Picture of the pixels the window shows now"},
    {"Window", "win:SpriteSurface{left, top, width, height, <fields>, <events>}",
     "places a surface on the window, fields and event handlers set from the table"},
    {"Picture", "Picture.new(width, height [, colour])", "a new picture, white (transparent in a sprite) unless coloured"},
    {"Picture", "Picture.load(\"file.png\")", "a PNG, found beside the scene or in the current folder"},
    {"Picture", "pic.width, pic.height", "its size in pixels"},
    {"Picture", "pic:save(\"file.png\")", "writes it as a PNG"},
    {"Drawing", "g:fillRect(x, y, w, h, c)", "a filled rectangle"},
    {"Drawing", "g:fillOval(x, y, w, h, c)", "a filled ellipse inside the rectangle"},
    {"Drawing", "g:line(x0, y0, x1, y1, c)", "a line, both ends included"},
    {"Drawing", "g:clear(c)", "fills everything"},
    {"Drawing", "g:pixel(x, y) -> c", "the colour at (x, y), nil outside"},
    {"Drawing", "g:pixel(x, y, c)", "sets one pixel"},
    {"Drawing", "g:drawPicture(pic, x, y [, skipWhite])", "copies a picture; skipWhite leaves white pixels out"},
    {"Drawing", "g:text(x, y, s, c [, size [, fontfile]]) -> width",
     "text with its top-left at (x, y), size pixels high (16), in DejaVu Sans or a TrueType file; "
     "returns the width it took"},
    {"host", "host.args", "the strings after -- on the command line"},
    {"host", "host.frame", "frames so far"},
    {"host", "host.time", "seconds from the start of the scene to this frame"},
    {"host", "host.dt", "seconds from the frame before to this one (0 at the first)"},
    {"host", "host.mouse.x, host.mouse.y", "the mouse over the window, in its own pixels whatever the scale or letterbox (headless: the script sets them)"},
    {"host", "host.mouse.left, host.mouse.right", "whether the button is held"},
    {"host", "host.pressed(key) -> boolean, count", "whether the key went down since the frame before, however briefly"},
    {"host", "host.press(key)", "a tap of the key, seen by host.pressed at the next frame (a scene testing itself)"},
    {"host", "host.headless", "true unless --window"},
    {"host", "host.rgb(r, g, b) -> c", "the colour 0xRRGGBB of three components 0 to 255"},
};

}  // namespace

// The span points straight at the table without copying it. The table has static storage, so the
// span stays valid for as long as the program runs, and its length follows the number of rows by
// itself when one is added.
std::span<const HostApiEntry> hostApi() { return kEntries; }

}  // namespace runner
