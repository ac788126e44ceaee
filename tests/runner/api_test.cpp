// Tests of spritehost --api: the script API printed from the registration records.
//
// spritehost --api: the script API printed from the registration records, every line of it
// as a scene's author reads it (types, access, parameters, results, events, the runner's
// own API, key codes).
#include <gtest/gtest.h>

#include <string>

#include "tests/runner/harness.h"

namespace {

// Holds the script API listing as one expected text and checks that the program, run with --api,
// prints exactly that and nothing on its error stream. The one test below starts the program,
// takes its exit status and both streams, and compares them with this literal. The raw string ends
// only at its api delimiter, so quotes, backslashes and parentheses stand in it just as printed.
// It starts right after the opening parenthesis and ends with a newline after the last key code,
// so the output has to begin without a blank line and end with one line break.
const char* kApi = R"api(The scene's API, as the module registers it

Sprite  (class)
  properties (fields):
    sprite.Group  Integer  -- 0: no collisions; see SpriteSurface.CollisionPairs
    sprite.Priority  Integer  -- lower drawn first; equal ones in the order they got it; NewSprite gives a new sprite the Priority of the last sprite in the list plus 1 (above all) unless its table says otherwise
    sprite.Image  Picture
    sprite.Y  Integer  -- as X
    sprite.X  Integer  -- a number, fractions kept: the module draws at the nearest pixel, ties upwards (math.floor(x + 0.5))
    sprite.ScreenY  Integer  -- as ScreenX
    sprite.ScreenX  Integer  -- X less the view's whole-pixel scroll (ScrollX rounded); fractions kept as X's
  methods:
    sprite:Close()
      (off its surface; writing its properties is then an error until surface:Attach(sprite))

SpriteSurface  (control: win:SpriteSurface{left = 0, top = 0, width = 256, height = 192, ...})
  placed by spritehost with Depth = 32, FrameSpeed = 1, ClickToStop = false
  properties (fields):
    surface.FrameSpeed  Integer  -- frame period in 1/60 s (1: 16 ms, 62.5 frames a second), 0 to 21474
    surface.ClickToStop  Boolean
    surface.ClickToClose  Boolean
    surface.Backdrop  Picture
    surface.Depth  Integer
    surface.SurfaceWidth  Integer
    surface.SurfaceHeight  Integer
    surface.SurfaceLeft  Integer
    surface.SurfaceTop  Integer
    surface.ScrollY  Integer  -- as ScrollX
    surface.ScrollX  Integer  -- assigning scrolls by the difference (as Scroll); fractions kept, the view at the nearest pixel
    surface.CollisionPairs  list of group pairs, spritehost's own: {{1, 2}, {2, 3}} lets only sprites of groups 1 and 2, or 2 and 3, raise Collision (as the groups are when the pair is raised); nil (the start): every pair the module finds
  methods:
    surface:Run()
    surface:Close()
    surface:Stop()
    surface:NewSprite(Image, X, Y) -> Sprite    -- Image As Picture, X As Integer, Y As Integer
      (optional 4th argument, a table of the sprite's properties set before it is first drawn: s:NewSprite(pic, x, y, {Priority = 5, Group = 2}); x, y keep fractions)
    surface:Attach(s)    -- s As Sprite
    surface:KeyTest(KeyCode) -> Boolean    -- KeyCode As Integer
    surface:Scroll(dx, dy)    -- dx As Integer, dy As Integer
    surface:Update()
    surface:PaintTile(XPos, YPos)    -- XPos As Integer, YPos As Integer
  events (assign a function):
    function surface.PaintTile(s, g, xpos, ypos) end    -- g As Graphics, xpos As Integer, ypos As Integer
      (a handler set after tiles were painted without one repaints them at once)
    function surface.NextFrame(s) end
    function surface.Collision(s, s1, s2) end    -- s1 As Sprite, s2 As Sprite

The host's side (colours 0xRRGGBB; white is transparent in sprites; g: a Picture or PaintTile's g)
  Window
    win = Window{width = 640, height = 480 [, fill = 0xRRGGBB] [, title = "text"]}    -- a window; the first one made is the one shown and written (its title on the live window)
    win.width, win.height, win.title    -- its size in pixels, its title
    win:pixel(x, y) -> c    -- the pixel shown at (x, y), nil outside
    win:capture() -> Picture    -- a new Picture of the pixels the window shows now
    win:SpriteSurface{left, top, width, height, <fields>, <events>}    -- places a surface on the window, fields and event handlers set from the table
  Picture
    Picture.new(width, height [, colour])    -- a new picture, white (transparent in a sprite) unless coloured
    Picture.load("file.png")    -- a PNG, found beside the scene or in the current folder
    pic.width, pic.height    -- its size in pixels
    pic:save("file.png")    -- writes it as a PNG (the name must end in .png)
    Picture.sheet("sheet.png" or pic, w, h [, {margin = 0, spacing = 0}]) -> {Picture, ...}    -- the w x h frames of a sprite sheet in reading order, margin pixels from its edges and spacing between them
    pic:flipped(h [, v]) -> Picture    -- mirrored left to right (h) and top to bottom (v); like the turns and scales, a new picture made once (the same call gives it again until the picture is drawn on)
    pic:rotated(degrees) -> Picture    -- turned clockwise: quarter turns exact, other angles by the nearest pixel onto white (transparent)
    pic:scaled(sx [, sy]) -> Picture    -- scaled by the nearest pixel to round(width * sx) x round(height * sy)
  Sprite
    sprite:play(frames, fps [, {loop = true, pingpong = false}])    -- animates Image through the list of pictures, fps frames a second of the frame clock (FrameSpeed / 60 s a frame)
    sprite:stop()    -- ends the animation; Image keeps the frame it shows
  Drawing
    x, y, w, h below    -- numbers; each is taken at the nearest pixel, ties upwards (math.floor(v + 0.5))
    g:fillRect(x, y, w, h, c)    -- a filled rectangle
    g:fillOval(x, y, w, h, c)    -- a filled ellipse inside the rectangle
    g:line(x0, y0, x1, y1, c)    -- a line, both ends included
    g:clear(c)    -- fills everything
    g:pixel(x, y) -> c    -- the colour at (x, y), nil outside
    g:pixel(x, y, c)    -- sets one pixel
    g:drawPicture(pic, x, y [, skipWhite])    -- copies a picture; skipWhite leaves white pixels out
    g:text(x, y, s, c [, size [, fontfile]]) -> width    -- text with its top-left at (x, y), size pixels high (16), in DejaVu Sans or a TrueType file; returns the width it took
  Sound
    snd = Sound.load("file.wav")    -- a sound decoded from a .wav or .ogg file, found beside the scene or in the current folder
    snd = Sound.fromSamples(samples, rate)    -- a sound from a table of numbers -1 to 1, rate of them a second
    snd:play([volume [, pan]])    -- plays it from its start at this frame's time (volume 0 to 1, pan -1 left to 1 right, clamped); plays overlap
    snd:stop()    -- ends every play of it
    snd.duration    -- its length in seconds (read only)
  Music
    music = Music.load("file.ogg"), Music.fromSamples(samples, rate)    -- a music track, made as a sound is
    music:play([volume])    -- plays it in a loop, in place of any music before
    music:stop()    -- ends it, if it is the music playing
  Map
    map = Map.load("level.tmx")    -- an orthogonal map of the Tiled editor, its XML form (.tmx) or JSON form (.tmj, .json), with its tilesets and their images; a bad map is an error saying what is wrong
    map.width, map.height, map.tileWidth, map.tileHeight, map.pixelWidth, map.pixelHeight    -- its size in cells, a cell's size, its size in pixels
    map.layers, map.properties, map.backgroundColor    -- its layers' names (bottom first), its properties, its background colour 0xRRGGBB (nil: none)
    map:draw(surface)    -- the map's shown tile layers on the surface's tile plane from world (0, 0): the map becomes its PaintTile handler, and the tiles it holds are painted again
    map:paint(g, col, row)    -- paints plane tile (col, row) of the map on a PaintTile handler's g, for a handler of the scene's own
    map:tileAt(layer, x, y) -> gid, h, v, d    -- the tile at world pixel (x, y) of a tile layer (by name or number, shown or hidden) with its flips, or nil
    map:property(x, y, name)    -- the property of the topmost tile at world pixel (x, y) that has it, or nil
    map:tileProperties(gid)    -- a tile's properties as a table
    map:objects(layer)    -- an object layer's objects: tables of id, name, type (and class), x, y, width, height, rotation, visible, properties, and gid for tile objects
    map:tilePicture(gid)    -- the tile as a Picture, flips applied, its transparent pixels white (transparent in a sprite)
    map:newSprite(surface, object) -> sprite    -- a tile object as a sprite where the map shows it
  host
    host.args    -- the strings after -- on the command line
    host.frame    -- frames so far
    host.time    -- seconds of the scene's clock at this frame (live, the clock starts when the first frame is shown: 0 at it)
    host.dt    -- seconds from the frame before to this one (0 at the first); live, a stall (a debugger, a busy machine) counts as 0.1 s at most
    host.mouse.x, host.mouse.y    -- the mouse over the window, in its own pixels whatever the scale or letterbox (headless: the script sets them)
    host.mouse.left, host.mouse.right    -- whether the button is held at this frame
    host.mouse.presses, host.mouse.releases    -- every press and every release of a mouse button since the frame before, in order, each {button = 1 left, 2 right, 3 middle, x = , y = } with the place it happened, however short the click and wherever the mouse went after
    host.pad(n)    -- gamepad n (1 to 4) as at this frame: buttons a, b, x, y, back, guide, start, leftstick, rightstick, leftshoulder, rightshoulder, up, down, left, right (booleans), axes leftx, lefty, rightx, righty (-1 to 1), lefttrigger, righttrigger (0 to 1), connected (headless: the script sets them)
    host.pressed(key, "pad1.a" or "mouse1") -> boolean, count    -- whether the key, the button of a pad or the mouse button (mouse1 left, mouse2 right, mouse3 middle) went down since the frame before, and how many times, however briefly
    host.press(key, "pad1.a" or "mouse1" [, x, y])    -- a tap of the key or button, seen by host.pressed at the next frame (a scene testing itself); a mouse button's is a click at (x, y), host.mouse's place unless given, in host.mouse.presses and releases
    host.headless    -- true unless --window
    host.replaying    -- true while --replay (or --check) gives the scene the input of a recorded session
    host.rgb(r, g, b) -> c    -- the colour 0xRRGGBB of three components 0 to 255 (others are an error)

Key codes (Key.<name>)
  Escape=53 F1=122 F2=120 F3=99 F4=118 F5=96 F6=97 F7=98 F8=100 F9=101 F10=109 F11=103 F12=111
  F13=105 F14=107 F15=113 D1=18 D2=19 D3=20 D4=21 D5=23 D6=22 D7=26 D8=28 D9=25 D0=29 Space=49
  Minus=27 Equals=24 Backspace=51 Tab=48 Q=12 W=13 E=14 R=15 T=17 Y=16 U=32 I=34 O=31 P=35
  LeftBracket=33 RightBracket=30 Backslash=42 CapsLock=57 A=0 S=1 D=2 F=3 G=5 H=4 J=38 K=40 L=37
  Semicolon=41 Quote=39 Return=36 Shift=56 Z=6 X=7 C=8 V=9 B=11 N=45 M=46 Comma=43 Period=47
  Slash=44 Control=59 Alt=58 Up=126 Down=125 Left=123 Right=124 Insert=114 Home=115 Delete=117
  End=119 PageDown=121 NumLock=71 KeypadDivide=75 KeypadMultiply=67 Keypad7=89 Keypad8=91
  Keypad9=92 KeypadMinus=78 Keypad4=86 Keypad5=87 Keypad6=88 KeypadPlus=69 Keypad1=83 Keypad2=84
  Keypad3=85 Enter=76 Keypad0=82 KeypadDecimal=65
)api";

// The whole listing is compared at once, so wording, spacing, the order of members and the
// wrapping of the key table all count. A member added, a note reworded or a key code changed fails
// this test until the literal above is edited to match, and that edit shows what a scene's author
// will read differently. One key added to a full row, for example, can move the later names to
// other rows, and those rows then differ too, though their codes stay the same. The type words and
// the notes after them are held together: X stays listed as Integer beside the note that fractions
// are kept.
TEST(SpritehostOptions, ApiIsPrintedFromTheRegistrationRecords) {
    // A workspace of the test's own, as the other runner tests take one each. Nothing is written
    // into it here, since the listing needs no scene; it only starts the program, and so has to be
    // made before the run.
    runner_test::Workspace w;
    // The option is the only argument: no scene file is named, so the listing has to come without
    // one, and no script of the test's can add to the output. The remaining parameters of run keep
    // their defaults, where the event handler tests pass an empty string and 60. The outcome holds
    // the exit status and the two streams apart, so text that goes to the wrong stream is noticed
    // by the checks below.
    const runner_test::Outcome o = w.run({"--api"});
    // An ASSERT rather than an EXPECT: when the program fails, its output is likely empty or cut
    // short, and comparing that with the long literal would bury the cause. The test stops here
    // instead and shows what the program wrote to its error stream.
    ASSERT_EQ(o.status, 0) << o.err;
    // The output is a std::string, so this compares characters and not addresses, although the
    // expected side is a plain pointer. The match is exact in both directions: a missing line, an
    // extra one at the end or a single trailing space is a failure, where the scene tests that
    // search with find would let additional output pass. As an EXPECT it lets the check of the
    // error stream run as well, so one run reports both differences.
    EXPECT_EQ(o.out, kApi);
    // Status 0 alone would let a warning through, so the error stream has to be empty to the last
    // character; even a lone newline fails. Together with the line above this fixes where the
    // listing goes: all of it to standard output, so that it can be piped or saved whole. A notice
    // added to the program's start, printed whatever the options are, would show up here.
    EXPECT_EQ(o.err, "");
}

}  // namespace
