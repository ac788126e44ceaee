-- Step 5: text and score, and the mouse. The score is text drawn on a picture (g:text),
-- shown by a sprite that stays at the view's top-left corner. A click on a star catches it
-- too: host.mouse is in the window's pixels; adding how far the view has scrolled gives
-- the world's.

local W, H = 320, 240
local win = Window{width = W, height = H}
local surface = win:SpriteSurface{left = 0, top = 0, width = W, height = H, FrameSpeed = 1,
                                  ClickToStop = false}  -- clicks are the game's, not the end of Run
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
local function newStar(x)                           -- under the score, whenever it is made
  local star = surface:NewSprite(starPicture, x, math.random(0, 1) == 0 and 168 or 120, {Priority = 1, Group = 2})
  stars[star] = true
end
for i = 1, 3 do newStar(200 + i * 110) end

local score, jumps = 0, 0
local scoreSprite = surface:NewSprite(Picture.new(1, 1), 0, 0, {Priority = 10})  -- over the stars
local function showScore()
  local p = Picture.new(140, 24)
  p:fillRect(0, 0, 140, 24, 0x003366)
  p:text(6, 3, "Score " .. score, 0xFFFFCC, 16)    -- pure white would be transparent
  scoreSprite.Image = p
end
showScore()

local function catch(star, points)
  stars[star] = nil
  star:Close()
  score = score + points
  showScore()
  newStar(surface.ScrollX + 330 + math.random(0, 80))
end

function surface.Collision(s, a, b)
  catch(stars[a] and a or b, 10)                    -- one of the two is the ship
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
  if host.pressed(Key.Space) and y == ground then vy, jumps = -300, jumps + 1 end
  vy = vy + 900 * dt
  y = math.min(y + vy * dt, ground)
  if y == ground then vy = 0 end
  ship.X, ship.Y = scrolled + 40, math.floor(y)
  local mx, my = host.mouse.x + scrolled, host.mouse.y   -- the mouse in the world
  local clicked
  for star in pairs(stars) do
    if star.X < scrolled - 12 then star.X = scrolled + 330 end
    if host.mouse.left and mx >= star.X and mx < star.X + 12 and my >= star.Y and my < star.Y + 12 then
      clicked = star
    end
  end
  if clicked then catch(clicked, 5) end               -- after the loop, which catch changes
  scoreSprite.X = scrolled                          -- stays in the corner of the view
  if host.headless and host.frame % 50 == 0 then host.press(Key.Space) end
end

surface:Run()
print(string.format("score %d, %d jumps, %.1f s", score, jumps, host.time))
