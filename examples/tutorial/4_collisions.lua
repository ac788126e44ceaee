-- Step 4: collisions. Stars float ahead; the ship is in group 1 and the stars in group 2,
-- and the surface raises Collision when the opaque pixels of two sprites of different
-- groups touch. Catching a star closes it and puts a new one further on.

local W, H = 320, 240
local win = Window{width = W, height = H}
local surface = win:SpriteSurface{left = 0, top = 0, width = W, height = H, FrameSpeed = 1}
surface.Backdrop = Picture.new(8, 8, 0x66CCFF)

-- g is the tile at column col, row row of the world: x from col * 64, y from row * 64.
-- What a tile leaves undrawn shows the backdrop.
function surface.PaintTile(s, g, col, row)
  if row >= 3 then                                  -- the ground, from y = 192 down
    g:fillRect(0, 0, 64, 64, 0x996633)
    if row == 3 then g:fillRect(0, 0, 64, 6, 0x33CC33) end
  elseif row == 2 and col % 3 == 0 then             -- a bush on every third tile
    g:fillOval(12, 40, 40, 48, 0x009933)
  end
end

local shipPicture = Picture.new(24, 16)
shipPicture:fillOval(0, 4, 24, 12, 0x3366FF)
shipPicture:fillOval(6, 0, 12, 10, 0x99CCFF)
local ground = 176
local ship = surface:NewSprite(shipPicture, 40, ground)
ship.Group = 1

local starPicture = Picture.new(12, 12)
starPicture:fillOval(0, 0, 12, 12, 0xFFCC00)
starPicture:fillOval(3, 3, 6, 6, 0xFFFF66)
local stars = {}                                    -- sprite -> true
local function newStar(x)
  local star = surface:NewSprite(starPicture, x, math.random(0, 1) == 0 and 168 or 120)
  star.Group = 2
  stars[star] = true
end
for i = 1, 3 do newStar(200 + i * 110) end

local caught = 0
function surface.Collision(s, a, b)
  local star = stars[a] and a or b                 -- one of the two is the ship
  stars[star] = nil
  star:Close()
  caught = caught + 1
  newStar(surface.ScrollX + 330 + math.random(0, 80))
end

local camera, scrolled = 0, 0
local y, vy = ground, 0
function surface.NextFrame(s)
  local dt = host.dt
  camera = camera + 90 * dt
  local step = math.floor(camera) - scrolled
  if step ~= 0 then
    s:Scroll(step, 0)
    scrolled = scrolled + step
  end
  if host.pressed(Key.Space) and y == ground then vy = -300 end
  vy = vy + 900 * dt
  y = math.min(y + vy * dt, ground)
  if y == ground then vy = 0 end
  ship.X, ship.Y = scrolled + 40, math.floor(y)
  for star in pairs(stars) do                       -- a star left behind comes round again
    if star.X < scrolled - 12 then star.X = scrolled + 330 end
  end
  if host.headless and host.frame % 50 == 0 then host.press(Key.Space) end
end

surface:Run()
print(string.format("caught %d stars", caught))
