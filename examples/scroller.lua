-- A parallax scroller: the sky is the Backdrop, PaintTile draws hills and trees tile by
-- tile as they scroll in, clouds drift slower than the ground, a plane flies along.
--
--   spritehost examples/scroller.lua --window --scale 2
--   spritehost examples/scroller.lua --frames 240 --out out/scroller.gif

local W, H = 400, 240
local win = Window{width = W, height = H}
local surface = win:SpriteSurface{left = 0, top = 0, width = W, height = H, FrameSpeed = 2}

-- The sky: bands of web-safe blues, 8 pixels wide so it tiles along x.
local sky = Picture.new(8, H)
local bands = {0x3366CC, 0x3399CC, 0x66CCFF, 0x99CCFF, 0xCCFFFF}
for i, c in ipairs(bands) do
  sky:fillRect(0, (i - 1) * (H // #bands), 8, H // #bands + 1, c)
end
surface.Backdrop = sky

-- Ground heights as a function of the surface x, so tiles join seamlessly.
local function far(x) return math.floor(150 + 22 * math.sin(x / 97) + 10 * math.sin(x / 31 + 1)) end
local function near(x) return math.floor(190 + 14 * math.sin(x / 53 + 2) + 6 * math.sin(x / 17)) end

-- Each tile (col, row) covers surface x 64*col .. 64*col+63 and y 64*row .. 64*row+63.
function surface.PaintTile(s, g, col, row)
  local x0, y0 = col * 64, row * 64
  for i = 0, 63 do
    local x = x0 + i
    local f, n = far(x) - y0, near(x) - y0
    if f < 64 then g:fillRect(i, math.max(f, 0), 1, 64, 0x336699) end
    if n < 64 then
      g:fillRect(i, math.max(n, 0), 1, 64, 0x339933)
      if n + 4 < 64 then g:fillRect(i, math.max(n + 4, 0), 1, 64, 0x336633) end
      if n + 30 < 64 then g:fillRect(i, math.max(n + 30, 0), 1, 64, 0x663300) end
    end
  end
  -- A tree on every third column of tiles, standing on the near ground.
  if col % 3 == 0 then
    local tx = 28
    local base = near(x0 + tx + 4) - y0
    g:fillRect(tx + 3, base - 14, 3, 14, 0x663300)
    g:fillOval(tx - 4, base - 30, 17, 20, 0x006600)
    g:fillOval(tx - 1, base - 27, 9, 9, 0x339933)
  end
end

local function cloudPicture(w, h)
  local p = Picture.new(w, h)
  p:fillOval(0, h // 3, w // 2, h * 2 // 3, 0xFFFFCC)
  p:fillOval(w // 4, 0, w // 2, h, 0xFFFFCC)
  p:fillOval(w // 2, h // 4, w // 2, h * 3 // 4, 0xFFFFCC)
  return p
end

local function planePicture()
  local p = Picture.new(32, 16)
  p:fillOval(0, 5, 30, 7, 0xCC3333)
  p:fillRect(2, 0, 4, 8, 0xCC3333)
  p:fillRect(12, 8, 10, 3, 0x993333)
  p:fillOval(20, 5, 7, 4, 0x99CCFF)
  p:fillRect(29, 3, 2, 10, 0x333333)
  return p
end

local clouds = {}
for i = 1, 5 do
  local c = surface:NewSprite(cloudPicture(math.random(40, 70), math.random(18, 26)), math.random(0, W), math.random(8, 80))
  c.Priority = 1
  clouds[#clouds + 1] = c
end
local plane = surface:NewSprite(planePicture(), 60, 90)
plane.Priority = 5

local speed = 2
function surface.NextFrame(s)
  s:Scroll(speed, 0)
  local left = s.ScrollX
  -- Clouds keep half the ground's speed: they move forward by half a scroll step.
  for i, c in ipairs(clouds) do
    if host.frame % 2 == 0 then c.X = c.X + speed end
    if c.X + 70 < left then c.X = left + W + math.random(0, 60) end
  end
  plane.X = left + 60 + math.floor(10 * math.sin(host.frame / 25))
  plane.Y = 90 + math.floor(20 * math.sin(host.frame / 17))
  if surface:KeyTest(Key.Escape) then s:Stop() end
end

surface:Run()
