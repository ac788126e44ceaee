-- Rocks: steer the ship with the arrow keys or a gamepad's stick (fire with Space or the
-- pad's A), Escape ends the game. Headless (or with `-- auto`) an autopilot plays;
-- `-- keys` keeps the keys in charge headless too (for input fed by a program).
--
--   spritehost examples/game.lua --window --scale 2
--   spritehost examples/game.lua --frames 300 --out out/demo.gif --out out/demo.mp4

local W, H = 480, 360
local win = Window{width = W, height = H}
local surface = win:SpriteSurface{left = 0, top = 0, width = W, height = H, FrameSpeed = 2}

local autopilot = (host.headless and host.args[1] ~= "keys") or host.args[1] == "auto"

-- Pictures, drawn here. Colours are web-safe (multiples of 0x33), which the surface's
-- default 8-bit depth shows exactly. White is transparent in sprites.

local function starfield(size)
  local p = Picture.new(size, size, 0x000033)
  for _ = 1, 40 do
    local x, y = math.random(0, size - 1), math.random(0, size - 1)
    p:pixel(x, y, math.random() < 0.3 and 0xCCCCCC or 0x666699)
  end
  p:fillRect(math.random(0, size - 2), math.random(0, size - 2), 2, 2, 0xFFFFCC)
  return p
end

local function triangle(p, cx, top, bottom, halfWidth, colour)
  for y = top, bottom do
    local half = math.floor(halfWidth * (y - top) / (bottom - top) + 0.5)
    p:fillRect(cx - half, y, 2 * half + 1, 1, colour)
  end
end

local function shipPicture(flame)
  local p = Picture.new(25, 30)
  triangle(p, 12, 0, 21, 12, 0xCCCCFF)
  triangle(p, 12, 6, 21, 6, 0x6666CC)
  p:fillOval(9, 8, 7, 8, 0x33CCFF)
  p:fillRect(3, 20, 19, 2, 0x9999CC)
  if flame then
    triangle(p, 12, 29, 22, 5, 0xFF9933)
    triangle(p, 12, 27, 22, 2, 0xFFFF33)
  end
  return p
end

local function rockPicture(size)
  local p = Picture.new(size, size)
  p:fillOval(0, 0, size, size, 0x999999)
  p:fillOval(1, 1, size - 4, size - 4, 0xCCCCCC)
  p:fillOval(size // 4, size // 4, size * 3 // 4 - 1, size * 3 // 4 - 1, 0x999999)
  for _ = 1, 3 do
    local c = math.random(3, size // 3)
    p:fillOval(math.random(2, size - c - 2), math.random(2, size - c - 2), c, c, 0x666666)
  end
  return p
end

local shipUp, shipThrust = shipPicture(false), shipPicture(true)
local rockPics = {rockPicture(40), rockPicture(32), rockPicture(24)}
local bulletPic = Picture.new(3, 9, 0xFFFF66)
bulletPic:fillRect(1, 0, 1, 9, 0xFFFFCC)
local sparkPics = {Picture.new(4, 4, 0xFF9933), Picture.new(3, 3, 0xFFFF33), Picture.new(2, 2, 0xFF3300)}

-- A 3 x 5 digit font, drawn twice as large, for the score.
local font = {
  ["0"] = "111101101101111", ["1"] = "010110010010111", ["2"] = "111001111100111",
  ["3"] = "111001111001111", ["4"] = "101101111001001", ["5"] = "111100111001111",
  ["6"] = "111100111101111", ["7"] = "111001010010010", ["8"] = "111101111101111",
  ["9"] = "111101111001111",
}
local function scorePicture(n)
  local text = string.format("%05d", n)
  local p = Picture.new(#text * 8, 10)
  for i = 1, #text do
    local glyph = font[text:sub(i, i)]
    for k = 0, 14 do
      if glyph:sub(k + 1, k + 1) == "1" then
        p:fillRect((i - 1) * 8 + (k % 3) * 2, (k // 3) * 2, 2, 2, 0x66FF66)
      end
    end
  end
  return p
end

surface.Backdrop = starfield(128)

-- Sounds, made from samples. Their noise comes from a generator of their own, so the
-- game's math.random plays as it would without them.
local RATE = 22050
local seed = 12345
local function noise()
  seed = (seed * 1103515245 + 12345) % 2147483648
  return seed / 1073741824 - 1
end
local function shotSound()   -- a falling square chirp, 0.12 s
  local t, phase = {}, 0
  for i = 1, RATE * 12 // 100 do
    local k = i / (RATE * 0.12)
    phase = phase + (1400 - 900 * k) / RATE
    t[i] = (phase % 1 < 0.5 and 0.35 or -0.35) * (1 - k)
  end
  return Sound.fromSamples(t, RATE)
end
local function hitSound()    -- a burst of noise that dies away, 0.3 s
  local t, low = {}, 0
  for i = 1, RATE * 3 // 10 do
    local k = i / (RATE * 0.3)
    low = low + (noise() - low) * 0.35
    t[i] = low * 1.2 * (1 - k) ^ 2
  end
  return Sound.fromSamples(t, RATE)
end
local shot, hit = shotSound(), hitSound()
local function pan(x) return math.max(-1, math.min(1, x / W * 2 - 1)) end

-- Sprites. Groups: the ship 1, rocks 2, bullets 3; sparks and the score take no part.
local ship = surface:NewSprite(shipUp, W // 2 - 12, H - 60)
ship.Group, ship.Priority = 1, 10
local sx, sy, vx, vy = ship.X, ship.Y, 0, 0

local rocks = {}   -- sprite -> {x, y, vx, vy, size}
local bullets = {} -- sprite -> true
local sparks = {}  -- sprite -> {x, y, vx, vy, life}
local score, hits, shield, cooldown = 0, 0, 0, 0
local scoreSprite = surface:NewSprite(scorePicture(0), 8, 8)
scoreSprite.Priority = 20

local function newRock(sizeIndex, x, y)
  local size = ({40, 32, 24})[sizeIndex]
  local r = surface:NewSprite(rockPics[sizeIndex], 0, 0)
  r.Group, r.Priority = 2, 5
  rocks[r] = {x = x or math.random(0, W - size), y = y or -size - math.random(0, 200),
              vx = (math.random() - 0.5) * 2.4, vy = 0.8 + math.random() * 1.6, size = size, kind = sizeIndex}
  r.X, r.Y = math.floor(rocks[r].x), math.floor(rocks[r].y)
  return r
end
for i = 1, 7 do newRock((i % 3) + 1, nil, math.random(-200, H // 2)) end

local function burst(x, y, count)
  for _ = 1, count do
    local a = math.random() * 2 * math.pi
    local speed = 1 + math.random() * 3
    local s = surface:NewSprite(sparkPics[math.random(1, #sparkPics)], math.floor(x), math.floor(y))
    s.Priority = 8
    sparks[s] = {x = x, y = y, vx = math.cos(a) * speed, vy = math.sin(a) * speed, life = math.random(10, 20)}
  end
end

local function fire()
  local b = surface:NewSprite(bulletPic, math.floor(sx) + 11, math.floor(sy) - 6)
  b.Group, b.Priority = 3, 6
  bullets[b] = true
  shot:play(0.5, pan(sx + 12))
end

-- The autopilot: line up under the nearest rock, fire at whatever is straight above,
-- keep clear of rocks coming close.
local function autopilotKeys()
  local keys = {}
  local cx, cy = sx + 12, sy + 15
  local target, best, danger = nil, math.huge, nil
  for _, r in pairs(rocks) do
    local rx, ry = r.x + r.size / 2, r.y + r.size / 2
    if ry > -r.size / 2 and ry < cy then
      local d = (rx - cx) ^ 2 + (ry - cy) ^ 2
      if d < best then target, best = r, d end
      if math.abs(rx - cx) < r.size / 2 + 3 then keys.fire = true end
    end
    if (rx - cx) ^ 2 + (ry - cy) ^ 2 < (r.size / 2 + 40) ^ 2 then danger = r end
  end
  if danger then
    local dx = cx - (danger.x + danger.size / 2)
    if dx >= 0 then keys.right = true else keys.left = true end
    if danger.y + danger.size / 2 < cy and cy < H - 40 then keys.down = true end
  elseif target then
    local dx = target.x + target.size / 2 - cx
    if dx > 4 then keys.right = true elseif dx < -4 then keys.left = true end
  end
  if not danger then
    if cy > H - 60 then keys.up = true elseif cy < H - 100 then keys.down = true end
  end
  return keys
end

-- The keys, or the first gamepad: its directional pad or left stick, A to fire.
local function playerKeys()
  local pad = host.pad(1)
  return {
    left = surface:KeyTest(Key.Left) or pad.left or pad.leftx < -0.4,
    right = surface:KeyTest(Key.Right) or pad.right or pad.leftx > 0.4,
    up = surface:KeyTest(Key.Up) or pad.up or pad.lefty < -0.4,
    down = surface:KeyTest(Key.Down) or pad.down or pad.lefty > 0.4,
    fire = surface:KeyTest(Key.Space) or pad.a,
  }
end

local function wrap(v, low, high)
  if v < low then return v + (high - low) end
  if v > high then return v - (high - low) end
  return v
end

function surface.NextFrame(s)
  if surface:KeyTest(Key.Escape) then surface:Stop() end
  local keys = autopilot and autopilotKeys() or playerKeys()

  -- The ship: thrust, drag, and wrapping at every edge.
  local ax = (keys.right and 0.6 or 0) - (keys.left and 0.6 or 0)
  local ay = (keys.down and 0.5 or 0) - (keys.up and 0.5 or 0)
  vx, vy = (vx + ax) * 0.9, (vy + ay) * 0.9
  sx, sy = wrap(sx + vx, -25, W), wrap(sy + vy, -30, H)
  ship.X, ship.Y = math.floor(sx), math.floor(sy)
  ship.Image = (ay < 0 or shield > 0 and shield % 4 < 2) and shipThrust or shipUp
  if shield > 0 then shield = shield - 1 end

  cooldown = cooldown - 1
  if keys.fire and cooldown <= 0 then
    fire()
    cooldown = 7
  end

  for b in pairs(bullets) do
    b.Y = b.Y - 8
    if b.Y < -10 then
      b:Close()
      bullets[b] = nil
    end
  end
  for r, m in pairs(rocks) do
    m.x, m.y = wrap(m.x + m.vx, -m.size, W), m.y + m.vy
    if m.vy < 0.8 then m.vy = m.vy + 0.05 end  -- a bounced rock turns back
    if m.y > H then m.y, m.x = -m.size - math.random(0, 60), math.random(0, W - m.size) end
    r.X, r.Y = math.floor(m.x), math.floor(m.y)
  end
  for p, m in pairs(sparks) do
    m.life = m.life - 1
    if m.life <= 0 then
      p:Close()
      sparks[p] = nil
    else
      m.x, m.y = m.x + m.vx, m.y + m.vy
      p.X, p.Y = math.floor(m.x), math.floor(m.y)
    end
  end
end

-- Bullets break rocks into smaller ones; a rock that meets the ship bounces off it.
function surface.Collision(s, a, b)
  hits = hits + 1
  local rock, other = nil, nil
  if rocks[a] then rock, other = a, b elseif rocks[b] then rock, other = b, a end
  if rock == nil then return end  -- a bullet leaving the ship
  local m = rocks[rock]
  if bullets[other] then
    bullets[other] = nil
    other:Close()
    rocks[rock] = nil
    rock:Close()
    burst(m.x + m.size / 2, m.y + m.size / 2, 8)
    hit:play(0.8 - (m.kind - 1) * 0.2, pan(m.x + m.size / 2))
    score = score + (4 - m.kind) * 10
    scoreSprite.Image = scorePicture(score)
    if m.kind < 3 then
      newRock(m.kind + 1, m.x, m.y).Y = math.floor(m.y)
      newRock(m.kind + 1, m.x + m.size / 2, m.y)
    end
    local count = 0
    for _ in pairs(rocks) do count = count + 1 end
    if count < 5 then newRock(1) end
  elseif other == ship and shield == 0 then
    shield = 30
    burst(sx + 12, sy + 10, 5)
    hit:play(0.4, pan(sx + 12))
    m.vy = -math.abs(m.vy)
    m.vx = (m.x + m.size / 2 < sx + 12) and -2 or 2
  end
end

surface:Run()
print(string.format("score %d, %d frames", score, host.frame))
