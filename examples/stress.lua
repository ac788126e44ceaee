-- N bouncing sprites (default 200): spritehost examples/stress.lua -- 500
local n = tonumber(host.args[1] or "200") or 200
local W, H = 480, 320
local win = Window{width = W, height = H}
local surface = win:SpriteSurface{left = 0, top = 0, width = W, height = H, FrameSpeed = 1}

local back = Picture.new(32, 32, 0x000033)
back:fillRect(0, 0, 16, 16, 0x000066)
back:fillRect(16, 16, 16, 16, 0x000066)
surface.Backdrop = back

local colours = {0xFF3333, 0xFFCC33, 0x33FF66, 0x33CCFF, 0xCC66FF, 0xFF66CC}
local pics = {}
for i, c in ipairs(colours) do
  local p = Picture.new(12, 12)
  p:fillOval(0, 0, 12, 12, c)
  p:fillOval(3, 2, 4, 4, 0xFFFFCC)
  pics[i] = p
end

local balls = {}
for i = 1, n do
  local s = surface:NewSprite(pics[(i - 1) % #pics + 1], math.random(0, W - 12), math.random(0, H - 12))
  s.Priority = i % 8
  balls[i] = {s = s, x = s.X, y = s.Y, vx = math.random(-3, 3) + 0.5, vy = math.random(-3, 3) + 0.5}
end

function surface.NextFrame(s)
  for _, b in ipairs(balls) do
    b.x, b.y = b.x + b.vx, b.y + b.vy
    if b.x < 0 or b.x > W - 12 then b.vx = -b.vx; b.x = math.max(0, math.min(W - 12, b.x)) end
    if b.y < 0 or b.y > H - 12 then b.vy = -b.vy; b.y = math.max(0, math.min(H - 12, b.y)) end
    b.s.X, b.s.Y = math.floor(b.x), math.floor(b.y)
  end
  if surface:KeyTest(Key.Escape) then s:Stop() end
end

surface:Run()
print(string.format("%d sprites, %d frames", n, host.frame))
