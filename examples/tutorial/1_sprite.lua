-- Step 1 of the tutorial (docs/TUTORIAL.md): a window, a surface on it, a picture, and a
-- sprite that shows the picture and moves across.
--
--   spritehost examples/tutorial/1_sprite.lua --window --scale 2

local win = Window{width = 320, height = 240}
local surface = win:SpriteSurface{left = 0, top = 0, width = 320, height = 240, FrameSpeed = 1}
surface.Backdrop = Picture.new(8, 8, 0x66CCFF)   -- the sky, repeated

local shipPicture = Picture.new(24, 16)            -- white is transparent in a sprite
shipPicture:fillOval(0, 4, 24, 12, 0x3366FF)
shipPicture:fillOval(6, 0, 12, 10, 0x99CCFF)
local ship = surface:NewSprite(shipPicture, 0, 176)

local x = 0
function surface.NextFrame(s)                      -- once a frame
  x = x + 60 * host.dt                             -- 60 pixels a second
  if x > 320 then x = -24 end
  ship.X = math.floor(x)
end

surface:Run()                                      -- until the window is closed
print(string.format("the ship reached x = %d", ship.X))
