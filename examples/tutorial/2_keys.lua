-- Step 2: keys. Left and Right move the ship while they are held (KeyTest); each press of
-- Space is a jump (host.pressed sees every press, however short). Headless, the ship
-- runs right and jumps by itself.

local win = Window{width = 320, height = 240}
local surface = win:SpriteSurface{left = 0, top = 0, width = 320, height = 240, FrameSpeed = 1}
surface.Backdrop = Picture.new(8, 8, 0x66CCFF)

local shipPicture = Picture.new(24, 16)
shipPicture:fillOval(0, 4, 24, 12, 0x3366FF)
shipPicture:fillOval(6, 0, 12, 10, 0x99CCFF)
local ground = 176                                  -- the ship's Y when it stands
local ship = surface:NewSprite(shipPicture, 20, ground)

local x, y, vy, jumps = 20, ground, 0, 0
function surface.NextFrame(s)
  local dt = host.dt
  if s:KeyTest(Key.Left) then x = x - 120 * dt end
  if s:KeyTest(Key.Right) or host.headless then x = x + 120 * dt end
  if host.pressed(Key.Space) and y == ground then
    vy, jumps = -300, jumps + 1
  end
  vy = vy + 900 * dt                                -- gravity
  y = math.min(y + vy * dt, ground)
  if y == ground then vy = 0 end
  if x > 320 then x = -24 elseif x < -24 then x = 320 end
  ship.X, ship.Y = math.floor(x), math.floor(y)
  if host.headless and host.frame % 50 == 0 then host.press(Key.Space) end
end

surface:Run()
print(string.format("%d jumps", jumps))
