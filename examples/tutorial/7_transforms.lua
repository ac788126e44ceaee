-- Step 7: pictures flipped, turned and scaled. The ship faces the way it flies (its frames
-- mirrored), a star spins (one picture turned), and a big sun is a small disc scaled.
-- Headless, the ship flies right, then turns back.

local win = Window{width = 320, height = 240}
local surface = win:SpriteSurface{left = 0, top = 0, width = 320, height = 240, FrameSpeed = 1}
surface.Backdrop = Picture.new(8, 8, 0x66CCFF)

local sheet = Picture.new(4 * 32, 16)
for i = 0, 3 do
  local x = i * 32
  sheet:fillOval(x + 8, 4, 24, 12, 0x3366FF)
  sheet:fillOval(x + 14, 0, 12, 10, 0x99CCFF)
  sheet:fillRect(x + 6 - 2 * i, 8, 2 + 2 * i, 4, 0xFF8800)
end
local right = Picture.sheet(sheet, 32, 16)
local left = {}
for i, frame in ipairs(right) do left[i] = frame:flipped(true) end   -- mirrored, made once

local star = Picture.new(15, 15)
star:fillRect(6, 0, 3, 15, 0xFFCC00)
star:fillRect(0, 6, 15, 3, 0xFFCC00)
local spin = {star, star:rotated(30), star:rotated(60)}             -- 90 would be star again
local sparkle = surface:NewSprite(star, 150, 60)
sparkle:play(spin, 10, {pingpong = true})

local disc = Picture.new(8, 8)
disc:fillOval(0, 0, 8, 8, 0xFFEE66)
surface:NewSprite(disc:scaled(4), 250, 16)                          -- 32 x 32, every pixel 4 x 4

local ground = 176
local ship = surface:NewSprite(right[1], 20, ground)
ship:play(right, 12)

local x, facing = 20, 1
function surface.NextFrame(s)
  local step = 0
  if s:KeyTest(Key.Right) then step = 1 end
  if s:KeyTest(Key.Left) then step = -1 end
  if host.headless then step = host.frame <= 100 and 1 or -1 end
  if step ~= 0 and step ~= facing then
    facing = step
    ship:play(facing > 0 and right or left, 12)
  end
  x = x + step * 120 * host.dt
  if x > 320 then x = -32 elseif x < -32 then x = 320 end
  ship.X = math.floor(x)
end

surface:Run()
print(string.format("facing %s", facing > 0 and "right" or "left"))
