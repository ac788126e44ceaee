-- Shooter: the arrow keys steer the ship, Space fires; enemies fall from the top.
-- Headless the scene plays itself: it steers under the lowest enemy and taps Space.
--
--   spritehost examples/shooter.lua --window --scale 2
--   spritehost examples/shooter.lua --frames 300 --out out/shooter.gif --out out/shooter.mp4

local W, H = 320, 240
local win = Window{width = W, height = H, title = "shooter"}
local s = win:SpriteSurface{left = 0, top = 0, width = W, height = H, FrameSpeed = 1}
s.Backdrop = Picture.new(8, 8, 0x000033)
-- Groups: the ship 1, its bullets 2, enemies 3. A bullet leaves from inside the ship,
-- so only bullets and enemies, and the ship and enemies, may raise Collision.
s.CollisionPairs = {{1, 3}, {2, 3}}

-- Pictures; pure white is transparent in a sprite.
local shipPic = Picture.new(17, 16)
for y = 0, 15 do shipPic:fillRect(8 - y // 2, y, y // 2 * 2 + 1, 1, 0x66CCFF) end
local bulletPic, enemyPic = Picture.new(2, 6, 0xFFFF33), Picture.new(16, 12)
enemyPic:fillOval(0, 0, 16, 12, 0xFF3366)
enemyPic:fillRect(4, 4, 8, 3, 0x330000)

-- Sounds made from samples: a falling zap and a burst of noise.
local RATE = 22050
local function sound(seconds, f)
  local t = {}
  for i = 1, math.floor(RATE * seconds) do t[i] = f(i / RATE, i / (RATE * seconds)) end
  return Sound.fromSamples(t, RATE)
end
local zap = sound(0.08, function(t, k) return 0.3 * math.sin(2 * math.pi * (900 - 500 * k) * t) * (1 - k) end)
local noise = 1
local boom = sound(0.25, function(_, k)
  noise = (noise * 16807) % 2147483647
  return (noise / 1073741823.5 - 1) * 0.5 * (1 - k) ^ 2 end)
-- The HUD: a band over everything. Made first, it keeps Priority 100; every later sprite
-- says its own Priority, below it.
local hud = s:NewSprite(Picture.new(1, 1), 0, 0, {Priority = 100})
local score, lives, fired, kills, shipHits, own = 0, 3, 0, 0, 0, 0
local function showHud()
  local p = Picture.new(W, 18, 0x003366)
  p:text(4, 1, "Score " .. score, 0xFFFFCC, 14)
  p:text(W - 64, 1, "Lives " .. lives, 0xFFCC66, 14)
  hud.Image = p
end
showHud()
local ship = s:NewSprite(shipPic, W / 2 - 8, H - 24, {Group = 1, Priority = 10})
local bullets, enemies = {}, {}
local SHIP_SPEED, BULLET_SPEED, ENEMY_SPEED = 150, 300, 40   -- pixels a second
local first = nil                                           -- the first bullet's flight
local function fire()
  local b = s:NewSprite(bulletPic, ship.X + 7.5, ship.Y + 1, {Group = 2, Priority = 5})
  bullets[b] = true
  fired = fired + 1
  if not first then first = {sprite = b, y = b.Y, frame = host.frame} end
  zap:play(0.5, (ship.X + 8) / W * 2 - 1)
end

local function lowestEnemy()
  local low = nil
  for e in pairs(enemies) do if not low or e.Y > low.Y then low = e end end
  return low
end
function s.NextFrame()
  local dt = host.dt
  local left, right, shoot = s:KeyTest(Key.Left), s:KeyTest(Key.Right), host.pressed(Key.Space)
  if host.headless then                       -- the autopilot
    local target = lowestEnemy()
    if target then left, right = target.X + 8 < ship.X + 6, target.X + 8 > ship.X + 10 end
    if host.frame % 12 == 0 then host.press(Key.Space) end    -- seen at the next frame
    if host.frame >= 600 then s:Stop() end
  end
  if left then ship.X = math.max(0, ship.X - SHIP_SPEED * dt) end
  if right then ship.X = math.min(W - 17, ship.X + SHIP_SPEED * dt) end
  for b in pairs(bullets) do
    b.Y = b.Y - BULLET_SPEED * dt                 -- 4.8 pixels a frame, fractions kept
    if b.Y < -6 then bullets[b] = nil; b:Close() end
  end
  if shoot then fire() end
  if first and host.frame == first.frame + 10 then first.travel = first.y - first.sprite.Y end
  if host.frame % 40 == 1 then
    enemies[s:NewSprite(enemyPic, math.random(0, W - 16), -12, {Group = 3, Priority = 2})] = host.frame
  end
  for e, born in pairs(enemies) do
    e.Y = e.Y + ENEMY_SPEED * dt
    e.X = e.X + math.sin((host.frame - born) / 20) * 0.5
    if e.Y > H then enemies[e] = nil; e:Close() end
  end
end

function s.Collision(_, a, b)
  local enemy, other = a, b
  if not enemies[enemy] then enemy, other = b, a end
  if not enemies[enemy] then own = own + 1; return end   -- never: CollisionPairs
  enemies[enemy] = nil
  enemy:Close()
  boom:play(0.8, (enemy.X + 8) / W * 2 - 1)
  if bullets[other] then
    bullets[other] = nil
    other:Close()
    score, kills = score + 10, kills + 1
  elseif other == ship then
    lives, shipHits = lives - 1, shipHits + 1
    if lives == 0 then s:Stop() end
  end
  showHud()
end

s:Run()
print(string.format("score %d, lives %d, %d shots, %d kills, %d ship hits, %d own hits", score, lives, fired,
  kills, shipHits, own))
if first and first.travel then print(string.format("first bullet: %.2f pixels in 10 frames", first.travel)) end
