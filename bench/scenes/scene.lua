-- The standard benchmark scenes, the way a user writes them: every sprite is moved
-- through its X and Y properties in NextFrame, and the surface's Run loop composes.
--
--   spritehost bench/scenes/scene.lua --quiet -- SCENE N [G [F [WARMUP [W [H [DEPTH]]]]]]
--
-- SCENE is S1 (all move), S1b (1 in 20 moves per frame), S2 (all move, Collision events
-- between G groups counted) or S3 (all move, the view scrolls by (3, 2) per frame). S3 sets
-- the view first and then moves every sprite by its ScreenX and ScreenY; S3xy is the same
-- scene in the other order: every sprite moved by X and Y to where the view will be, then
-- the view set.
-- Lua has no wall clock, and the process CPU time of os.clock counts every thread of the
-- platform, so the frames after WARMUP are timed by whoever reads stdout: the line "@mark"
-- goes out as frame WARMUP + 1 begins and again once the last frame is composed (print
-- flushes). Then one JSON line: the CPU time per measured frame (cpu_ms_per_frame) and
-- for S2 the Collision events per frame.
local scene = host.args[1] or "S1"
local N = math.tointeger(tonumber(host.args[2] or "100"))
local G = math.tointeger(tonumber(host.args[3] or "2"))
local F = math.tointeger(tonumber(host.args[4] or "320"))
local WU = math.tointeger(tonumber(host.args[5] or "20"))
local W = math.tointeger(tonumber(host.args[6] or "640"))
local H = math.tointeger(tonumber(host.args[7] or "480"))
local DEPTH = math.tointeger(tonumber(host.args[8] or "32"))
if scene ~= "S2" then G = 1 end

local win = Window{width = W, height = H}
local surface = win:SpriteSurface{left = 0, top = 0, width = W, height = H, FrameSpeed = 0}
surface.Depth = DEPTH

-- Backdrop tile: grid line (16,16,16) on row and column 0, 8 x 8 checks inside.
local tile = Picture.new(64, 64, 0x3060A0)
for cy = 0, 7 do
  for cx = 0, 7 do
    if (cx + cy) % 2 == 0 then tile:fillRect(cx * 8, cy * 8, 8, 8, 0x204080) end
  end
end
tile:fillRect(0, 0, 64, 1, 0x101010)
tile:fillRect(0, 0, 1, 64, 0x101010)
surface.Backdrop = tile

-- Sprites: disc, ring, diamond; white (the default fill) is transparent.
local colours = {0xE02020, 0x20C040, 0xE0C020}
local pics = {}
for v = 0, 2 do
  local p = Picture.new(32, 32)
  for y = 0, 31 do
    for x = 0, 31 do
      local u, w = 2 * x - 31, 2 * y - 31
      local d = u * u + w * w
      local on = (v == 0 and d <= 900) or (v == 1 and d >= 400 and d <= 900) or
                 (v == 2 and math.abs(u) + math.abs(w) <= 32)
      if on then p:pixel(x, y, colours[v + 1]) end
    end
  end
  pics[v] = p
end

local state = 12345
local function rnd()
  state = (state * 1103515245 + 12345) & 0x7FFFFFFF
  return state >> 16
end

local maxX, maxY = W - 32, H - 32
local xs, ys, dxs, dys, sprites = {}, {}, {}, {}, {}
for i = 0, N - 1 do
  local x, y = rnd() % (W - 31), rnd() % (H - 31)
  local dx, dy
  repeat dx, dy = rnd() % 7 - 3, rnd() % 7 - 3 until not (dx == 0 and dy == 0)
  local prio = rnd() % 8
  local s = surface:NewSprite(pics[i % 3], x, y)
  s.Priority = prio
  if scene == "S2" then s.Group = 1 + i % G end
  xs[i], ys[i], dxs[i], dys[i], sprites[i] = x, y, dx, dy, s
end
surface:Update()  -- the first frame: everything composed and presented

local hits, counts = 0, {}
if scene == "S2" then
  function surface.Collision(s, a, b) hits = hits + 1 end
end

local f, t0 = 0, nil
local first, step = 0, 1
function surface.NextFrame(s)
  if f > 0 then counts[f] = hits end
  hits = 0
  f = f + 1
  if f == WU + 1 then print("@mark"); t0 = os.clock() end
  if scene == "S1b" then first, step = (-f) % 20, 20 end
  local vx, vy = 0, 0
  if scene == "S3xy" then vx, vy = 3 * f, 2 * f end
  if scene == "S3" then s:Scroll(3, 2) end
  for i = first, N - 1, step do
    local x, y, dx, dy = xs[i] + dxs[i], ys[i] + dys[i], dxs[i], dys[i]
    if x < 0 then x = -x; dxs[i] = -dx elseif x > maxX then x = 2 * maxX - x; dxs[i] = -dx end
    if y < 0 then y = -y; dys[i] = -dy elseif y > maxY then y = 2 * maxY - y; dys[i] = -dy end
    xs[i], ys[i] = x, y
    local sp = sprites[i]
    if scene == "S3" then
      sp.ScreenX, sp.ScreenY = x, y
    else
      sp.X, sp.Y = x + vx, y + vy
    end
  end
  if scene == "S3xy" then s:Scroll(3, 2) end
  if f == F then s:Stop() end  -- this frame is still composed
end

surface:Run()
local elapsed = os.clock() - t0
print("@mark")
counts[f] = hits

local out = {string.format('{"peer": "ours-lua", "scene": "%s", "n": %d, "groups": %s, "w": %d, "h": %d, ' ..
  '"depth": %d, "frames": %d, "warmup": %d, "measured": %d, "cpu_ms_per_frame": %.5f',
  scene, N, scene == "S2" and tostring(G) or "null", W, H, DEPTH, F, WU, F - WU, 1000 * elapsed / (F - WU))}
if scene == "S2" then
  local first10, s40, sF = {}, 0, 0
  for k = 1, math.min(10, F) do first10[#first10 + 1] = tostring(counts[k]) end
  for k = 1, F do sF = sF + counts[k]; if k <= 40 then s40 = s40 + counts[k] end end
  out[#out + 1] = string.format(', "coll_first10": [%s], "coll_sum40": %d, "coll_sumF": %d',
    table.concat(first10, ", "), s40, sF)
end
out[#out + 1] = "}"
print(table.concat(out))
