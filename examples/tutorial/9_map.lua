-- Step 6: a level made in the Tiled editor. Map.load reads the map with its tilesets;
-- map:draw puts its tile layers on the surface's tiles, so scrolling shows the map as it
-- does any background. The map's own data answers what lies where: the hero starts at
-- the map's object "hero" and stands on tiles whose tileset marks them solid.

local map = Map.load("../platformer/level.tmx")      -- beside this scene
local W, H = 320, map.pixelHeight
local win = Window{width = W, height = H}
local surface = win:SpriteSurface{left = 0, top = 0, width = W, height = H, FrameSpeed = 1}
surface.Backdrop = Picture.new(1, 1, map.backgroundColor)   -- what the map leaves uncovered
map:draw(surface)

local hero
for _, o in ipairs(map:objects("things")) do       -- objects: tables with name, type, x, y, ...
  if o.name == "hero" then hero = map:newSprite(surface, o) end
end

-- map:property(x, y, name) asks the topmost tile at a point of the world for a property.
local function solid(x, y) return map:property(x, y, "solid") == true end

local x, y, vy, scrolled = hero.X, hero.Y, 0, 0
function surface.NextFrame(s)
  local dt = host.dt
  local step = 0
  if s:KeyTest(Key.Right) or host.headless then step = 60 * dt end
  if s:KeyTest(Key.Left) then step = -60 * dt end
  local front = step > 0 and x + 16 + step or x + step   -- the hero's leading edge
  if not solid(front, y + 8) then x = x + step end       -- a wall stops it
  vy = vy + 600 * dt
  y = y + vy * dt
  if solid(x + 8, y + 16) then                        -- landed: stand on the tile's top
    y, vy = math.floor((y + 16) / 16) * 16 - 16, 0
  end
  hero.X, hero.Y = math.floor(x), math.floor(y)
  local want = math.max(0, math.min(map.pixelWidth - W, hero.X - 100))
  if want ~= scrolled then s:Scroll(want - scrolled, 0) scrolled = want end
end

surface:Run()
local gid = map:tileAt("ground", hero.X + 8, hero.Y + 16)
print(string.format("the hero is at x = %d, y = %d, on tile %s", hero.X, hero.Y, tostring(gid)))
