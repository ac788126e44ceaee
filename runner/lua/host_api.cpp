// The runner's own part of the script API, as one table.
#include "runner/lua/host_api.h"

namespace runner {

namespace {

// Holds the printed description of the script API as plain data: each row pairs a usage line with
// its meaning, and hostApi() hands the whole array to its readers. A row binds nothing in Lua, so
// a change to a function's arguments or result needs its row edited here by hand. Rows of one
// group stand together, and readers get them in this order. Neighbouring literals without a comma
// join into one string, which long meanings rely on; a comma lost between usage and meaning would
// merge the two and leave meaning null. The Drawing rounding is pixelOf's: 2.5 gives 3, -2.5 gives
// -2.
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
    {"Picture", "pic:save(\"file.png\")", "writes it as a PNG (the name must end in .png)"},
    {"Picture", "Picture.sheet(\"sheet.png\" or pic, w, h [, {margin = 0, spacing = 0}]) -> {Picture, ...}",
     "the w x h frames of a sprite sheet in reading order, margin pixels from its edges and spacing between them"},
    {"Picture", "pic:flipped(h [, v]) -> Picture",
     "mirrored left to right (h) and top to bottom (v); like the turns and scales, a new picture made once (the same "
     "call gives it again until the picture is drawn on)"},
    {"Picture", "pic:rotated(degrees) -> Picture",
     "turned clockwise: quarter turns exact, other angles by the nearest pixel onto white (transparent)"},
    {"Picture", "pic:scaled(sx [, sy]) -> Picture", "scaled by the nearest pixel to round(width * sx) x round(height * sy)"},
    {"Sprite", "sprite:play(frames, fps [, {loop = true, pingpong = false}])",
     "animates Image through the list of pictures, fps frames a second of the frame clock (FrameSpeed / 60 s a frame)"},
    {"Sprite", "sprite:stop()", "ends the animation; Image keeps the frame it shows"},
    {"Drawing", "x, y, w, h below", "numbers; each is taken at the nearest pixel, ties upwards (math.floor(v + 0.5))"},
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
    {"Sound", "snd = Sound.load(\"file.wav\")", "a sound decoded from a .wav or .ogg file, found beside the scene or in the current folder"},
    {"Sound", "snd = Sound.fromSamples(samples, rate)", "a sound from a table of numbers -1 to 1, rate of them a second"},
    {"Sound", "snd:play([volume [, pan]])",
     "plays it from its start at this frame's time (volume 0 to 1, pan -1 left to 1 right, clamped); plays overlap"},
    {"Sound", "snd:stop()", "ends every play of it"},
    {"Sound", "snd.duration", "its length in seconds (read only)"},
    {"Music", "music = Music.load(\"file.ogg\"), Music.fromSamples(samples, rate)", "a music track, made as a sound is"},
    {"Music", "music:play([volume])", "plays it in a loop, in place of any music before"},
    {"Music", "music:stop()", "ends it, if it is the music playing"},
    {"Map", "map = Map.load(\"level.tmx\")",
     "an orthogonal map of the Tiled editor, its XML form (.tmx) or JSON form (.tmj, .json), with its tilesets and their images; a bad map is an error saying what is wrong"},
    {"Map", "map.width, map.height, map.tileWidth, map.tileHeight, map.pixelWidth, map.pixelHeight",
     "its size in cells, a cell's size, its size in pixels"},
    {"Map", "map.layers, map.properties, map.backgroundColor", "its layers' names (bottom first), its properties, its background colour 0xRRGGBB (nil: none)"},
    {"Map", "map:draw(surface)",
     "the map's shown tile layers on the surface's tile plane from world (0, 0): the map becomes its PaintTile handler, and the tiles it holds are painted again"},
    {"Map", "map:paint(g, col, row)", "paints plane tile (col, row) of the map on a PaintTile handler's g, for a handler of the scene's own"},
    {"Map", "map:tileAt(layer, x, y) -> gid, h, v, d",
     "the tile at world pixel (x, y) of a tile layer (by name or number, shown or hidden) with its flips, or nil"},
    {"Map", "map:property(x, y, name)", "the property of the topmost tile at world pixel (x, y) that has it, or nil"},
    {"Map", "map:tileProperties(gid)", "a tile's properties as a table"},
    {"Map", "map:objects(layer)",
     "an object layer's objects: tables of id, name, type (and class), x, y, width, height, rotation, visible, properties, and gid for tile objects"},
    {"Map", "map:tilePicture(gid)", "the tile as a Picture, flips applied, its transparent pixels white (transparent in a sprite)"},
    {"Map", "map:newSprite(surface, object) -> sprite", "a tile object as a sprite where the map shows it"},
    {"host", "host.args", "the strings after -- on the command line"},
    {"host", "host.frame", "frames so far"},
    {"host", "host.time", "seconds of the scene's clock at this frame (live, the clock starts when the first frame is shown: 0 at it)"},
    {"host", "host.dt",
     "seconds from the frame before to this one (0 at the first); live, a stall (a debugger, a busy machine) counts as 0.1 s at most"},
    {"host", "host.mouse.x, host.mouse.y", "the mouse over the window, in its own pixels whatever the scale or letterbox (headless: the script sets them)"},
    {"host", "host.mouse.left, host.mouse.right", "whether the button is held at this frame"},
    {"host", "host.mouse.presses, host.mouse.releases",
     "every press and every release of a mouse button since the frame before, in order, each {button = 1 left, 2 right, "
     "3 middle, x = , y = } with the place it happened, however short the click and wherever the mouse went after"},
    {"host", "host.pad(n)",
     "gamepad n (1 to 4) as at this frame: buttons a, b, x, y, back, guide, start, leftstick, rightstick, leftshoulder, "
     "rightshoulder, up, down, left, right (booleans), axes leftx, lefty, rightx, righty (-1 to 1), lefttrigger, "
     "righttrigger (0 to 1), connected (headless: the script sets them)"},
    {"host", "host.pressed(key, \"pad1.a\" or \"mouse1\") -> boolean, count",
     "whether the key, the button of a pad or the mouse button (mouse1 left, mouse2 right, mouse3 middle) went down since "
     "the frame before, and how many times, however briefly"},
    {"host", "host.press(key, \"pad1.a\" or \"mouse1\" [, x, y])",
     "a tap of the key or button, seen by host.pressed at the next frame (a scene testing itself); a mouse button's is a "
     "click at (x, y), host.mouse's place unless given, in host.mouse.presses and releases"},
    {"host", "host.headless", "true unless --window"},
    {"host", "host.replaying", "true while --replay (or --check) gives the scene the input of a recorded session"},
    {"host", "host.rgb(r, g, b) -> c", "the colour 0xRRGGBB of three components 0 to 255 (others are an error)"},
};

}  // namespace

// The span takes its length from the array's bound, so a new row reaches the readers without a
// count to update. It copies nothing: the array and its string literals last as long as the
// program, so a caller may keep the span or any pointer in a row and must free neither. The table
// is a compile-time constant, which lets this be called at any moment, even while other static
// objects are being set up, and from several threads at once.
std::span<const HostApiEntry> hostApi() { return kEntries; }

}  // namespace runner
