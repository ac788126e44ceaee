-- A walker from a sprite sheet: arrows walk, Space jumps, a click drops a spinning coin.
--
-- The sheet (hero.png) has four 16 x 16 frames with a pixel of margin and spacing; the
-- walker faces left through a flipped copy of each frame, made once. The committed
-- walker.replay is a session played live (spritehost walker.lua --window --record
-- walker.replay); `spritehost --check walker.lua --replay walker.replay --expect
-- walker.crc` plays it back headless and compares every frame with walker.crc.
local W, H = 160, 120
local win = Window{width = W, height = H, title = "walker"}
local surface = win:SpriteSurface{width = W, height = H, FrameSpeed = 2}   -- 30 frames a second

local walkRight = Picture.sheet("hero.png", 16, 16, {margin = 1, spacing = 1})
local walkLeft = {}
for i, frame in ipairs(walkRight) do walkLeft[i] = frame:flipped(true) end

local coin = Picture.new(8, 8)
coin:fillOval(0, 0, 8, 8, 0xE0B000)
coin:fillRect(3, 1, 2, 6, 0xFFF080)
local spin = {coin, coin:rotated(45), coin:rotated(90), coin:rotated(135)}
local sun = Picture.new(6, 6)
sun:fillOval(0, 0, 6, 6, 0xFFD020)

-- The sky's clouds come from math.random: the seed (--seed, or the replay's) sets them.
local clouds = {}
for i = 1, 4 do clouds[i] = {math.random(0, W - 24), math.random(4, 40)} end
function surface.PaintTile(s, g, col, row)
  g:clear(0x80C0F0)
  for _, c in ipairs(clouds) do g:fillOval(c[1] - col * 64, c[2] - row * 64, 24, 10, 0xF8F8F8) end
  g:fillRect(0, 100 - row * 64, 64, 20, 0x408030)
end
surface:NewSprite(sun:scaled(3), W - 30, 6)

local ground = 84
local hero = surface:NewSprite(walkRight[1], 20, ground)
local facing, walking, vy, dropping = 1, false, 0, false

function surface.NextFrame(s)
  local step = 0
  if s:KeyTest(Key.Right) then step = 2 end
  if s:KeyTest(Key.Left) then step = step - 2 end
  if step ~= 0 and step ~= facing * 2 then facing = -facing; walking = false end
  if (step ~= 0) ~= walking then
    walking = step ~= 0
    if walking then hero:play(facing > 0 and walkRight or walkLeft, 8) else hero:stop() end
  end
  hero.X = math.max(0, math.min(W - 16, hero.X + step))
  if host.pressed(Key.Space) and hero.Y == ground then vy = -6 end
  hero.Y = math.min(ground, hero.Y + vy)
  vy = hero.Y < ground and vy + 1 or 0
  if host.mouse.left and not dropping then
    surface:NewSprite(coin, host.mouse.x - 4, host.mouse.y - 4):play(spin, 12, {pingpong = true})
  end
  dropping = host.mouse.left
end

surface:Run()
