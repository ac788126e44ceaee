-- Step 6: a sprite sheet and an animation. The ship of step 2 gets a flickering flame: four
-- frames side by side on one sheet, cut by Picture.sheet and played by ship:play. Headless,
-- the ship runs right by itself.

local win = Window{width = 320, height = 240}
local surface = win:SpriteSurface{left = 0, top = 0, width = 320, height = 240, FrameSpeed = 1}
surface.Backdrop = Picture.new(8, 8, 0x66CCFF)

-- The sheet: four 32 x 16 frames in a row, the flame (left of the ship) longer in each.
local sheet = Picture.new(4 * 32, 16)
for i = 0, 3 do
  local x = i * 32
  sheet:fillOval(x + 8, 4, 24, 12, 0x3366FF)
  sheet:fillOval(x + 14, 0, 12, 10, 0x99CCFF)
  sheet:fillRect(x + 6 - 2 * i, 8, 2 + 2 * i, 4, 0xFF8800)
end
local flying = Picture.sheet(sheet, 32, 16)       -- {frame 1, frame 2, frame 3, frame 4}

local ground = 176
local ship = surface:NewSprite(flying[1], 20, ground)
ship:play(flying, 12)                             -- 12 frames a second, round and round

local x = 20
function surface.NextFrame(s)
  if s:KeyTest(Key.Left) then x = x - 120 * host.dt end
  if s:KeyTest(Key.Right) or host.headless then x = x + 120 * host.dt end
  if x > 320 then x = -32 elseif x < -32 then x = 320 end
  ship.X = math.floor(x)
end

surface:Run()
print(string.format("%d frames cut from the sheet", #flying))
