-- A small platformer built from a Tiled map and a sprite sheet: level.tmx (made in the Tiled
-- editor) gives the ground, the clouds, where the hero starts and where the coins are. Tiles
-- whose tileset gives them the property solid are walls and floors; those with hurts send
-- the hero back to the start. The hero is hero.png's frames (made by make_hero.py), played
-- with sprite:play as it stands, walks, jumps and falls, and flipped when it turns. Arrows
-- run, Space jumps. Headless, the hero plays by itself, unless a replay gives the input.
--
--   build/native/spritehost examples/platformer/platformer.lua --window --scale 3
--   build/native/spritehost examples/platformer/platformer.lua --frames 600 --out out/platformer.gif
--
-- platformer.replay is a session played live (--window --record platformer.replay), and
-- platformer.crc the CRCs of its frames:
--
--   build/native/spritehost --check examples/platformer/platformer.lua \
--       --replay examples/platformer/platformer.replay --expect examples/platformer/platformer.crc

local map = Map.load("level.tmx")
local W, H = 320, map.pixelHeight
local win = Window{width = W, height = H, title = map.properties.title}
local surface = win:SpriteSurface{left = 0, top = 0, width = W, height = H, FrameSpeed = 1}
surface.Backdrop = Picture.new(1, 1, map.backgroundColor)   -- the sky, under the map
map:draw(surface)

-- The hero's pictures: the sheet's frames face right; those facing left are flipped copies,
-- made once. Standing, it blinks now and then.
local sheet = Picture.sheet("hero.png", 16, 16)
local looks = {right = {stand = {sheet[1], sheet[1], sheet[1], sheet[1], sheet[1], sheet[2]},
                        walk = {sheet[3], sheet[4], sheet[5], sheet[6]}, jump = {sheet[7]}, fall = {sheet[8]}}}
looks.left = {}
for name, frames in pairs(looks.right) do
  looks.left[name] = {}
  for i, frame in ipairs(frames) do looks.left[name][i] = frame:flipped(true) end
end
local fps = {stand = 4, walk = 12, jump = 1, fall = 1}

-- The coins are tile objects of the layer "things": sprites where the map puts them. The
-- player object says where the hero starts (a tile object stands on its bottom-left corner).
local hero, start, goal
local coins, collected, total = {}, 0, 0
for _, o in ipairs(map:objects("things")) do
  if o.type == "player" then
    start = {x = o.x, y = o.y - o.height}
    hero = surface:NewSprite(sheet[1], start.x, start.y)
    hero.Group, hero.Priority = 1, 2
  elseif o.type == "coin" then
    local c = map:newSprite(surface, o)
    c.Group = 2
    coins[c] = true
    total = total + 1
  elseif o.type == "goal" then
    goal = o
  end
end

local function solid(x, y) return map:property(x, y, "solid") == true end
local function hurts(x, y) return map:property(x, y, "hurts") == true end

-- The hero's box is 10 x 16 inside its 16 x 16 tile.
local x, y, vx, vy = start.x + 3, start.y, 0, 0
local onGround, won, falls = false, false, 0
local facing, look = "right", nil
local function boxHits(test, bx, by)
  return test(bx, by) or test(bx + 9, by) or test(bx, by + 15) or test(bx + 9, by + 15) or test(bx, by + 8) or test(bx + 9, by + 8)
end

function surface.Collision(s, a, b)
  local coin = a == hero and b or a
  if coins[coin] then
    coins[coin] = nil
    coin:Close()
    collected = collected + 1
  end
end

local camera = 0
function surface.NextFrame(s)
  local dt = host.dt
  local left, right, jump = s:KeyTest(Key.Left), s:KeyTest(Key.Right), host.pressed(Key.Space)
  if host.headless and not host.replaying then   -- the hero plays by itself: runs right, jumps at walls, gaps and spikes
    right = not won
    local ahead, feet = math.floor(x) + 10 + 6, math.floor(y)
    local gap, spikes = true, false
    for below = feet + 17, map.pixelHeight, 16 do
      if solid(ahead, below) then gap = false end
      if hurts(ahead + 8, below - 9) then spikes = true end
    end
    jump = onGround and (solid(ahead, feet + 8) or gap or spikes)
  end
  vx = (right and 90 or 0) - (left and 90 or 0)
  if jump and onGround then vy = -230 end
  vy = math.min(vy + 700 * dt, 400)
  -- Move one axis at a time, a pixel at a time, stopping at solid tiles; x and y keep
  -- their fractions, the box is tested at whole pixels.
  local function move(pos, d, hitsAt)
    local target = pos + d
    local step = d > 0 and 1 or -1
    local at = math.floor(pos)
    while at ~= math.floor(target) do
      if hitsAt(at + step) then return at, true end
      at = at + step
    end
    return target, false
  end
  local hit
  x, hit = move(x, vx * dt, function(px) return boxHits(solid, px, math.floor(y)) end)
  y, hit = move(y, vy * dt, function(py) return boxHits(solid, math.floor(x), py) end)
  onGround = hit and vy > 0
  if hit then vy = 0 end
  if boxHits(solid, math.floor(x), math.floor(y) + 1) then onGround = true end
  if y > map.pixelHeight or boxHits(hurts, math.floor(x), math.floor(y)) then   -- fell or touched spikes: back to the start
    x, y, vy, falls = start.x + 3, start.y, 0, falls + 1
  end
  if goal and x + 10 > goal.x and not won then won = true end
  -- The sprite keeps the fractions; it is drawn at the nearest whole pixel.
  hero.X, hero.Y = x - 3, y
  -- Its look: the animation for what it does, facing the way it last ran.
  if vx > 0 then facing = "right" elseif vx < 0 then facing = "left" end
  local doing = not onGround and (vy < 0 and "jump" or "fall") or vx ~= 0 and "walk" or "stand"
  if facing .. doing ~= look then
    look = facing .. doing
    hero:play(looks[facing][doing], fps[doing])
  end
  -- The view follows the hero, within the map.
  local want = math.max(0, math.min(map.pixelWidth - W, math.floor(x) - 123))
  if want ~= camera then
    s:Scroll(want - camera, 0)
    camera = want
  end
end

surface:Run()
print(string.format("%d of %d coins, %s, %d falls", collected, total, won and "reached the flag" or "not at the flag yet", falls))
