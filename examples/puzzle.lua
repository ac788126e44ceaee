-- Puzzle: a picture cut into four pieces; put each in its place on the board. Drag a
-- piece with the left button, or click it and then click where it goes. A piece let go
-- near its place snaps into it. Headless the scene plays itself with scripted clicks.
--
--   spritehost examples/puzzle.lua --window --scale 2
--   spritehost examples/puzzle.lua --out out/puzzle.gif

local W, H = 320, 200
local win = Window{width = W, height = H, title = "puzzle"}
local s = win:SpriteSurface{left = 0, top = 0, width = W, height = H, FrameSpeed = 2}
local BX, BY, P = 200, 40, 48          -- the board's top-left corner, a piece's size

-- The picture: four coloured quarters and a disc across them, cut into a 2 x 2 sheet.
local art = Picture.new(2 * P, 2 * P)
art:fillRect(0, 0, P, P, 0xCC3333)
art:fillRect(P, 0, P, P, 0x33CC33)
art:fillRect(0, P, P, P, 0x3366CC)
art:fillRect(P, P, P, P, 0xCCCC33)
art:fillOval(20, 20, 56, 56, 0x663399)
local cuts = Picture.sheet(art, P, P)

-- The backdrop: a table, the board's empty places outlined, and the title.
local back = Picture.new(W, H, 0x335544)
back:fillRect(BX - 2, BY - 2, 2 * P + 4, 2 * P + 4, 0x99AA99)
back:fillRect(BX, BY, 2 * P, 2 * P, 0x224433)
back:line(BX + P, BY, BX + P, BY + 2 * P - 1, 0x99AA99)
back:line(BX, BY + P, BX + 2 * P - 1, BY + P, 0x99AA99)
back:text(8, 6, "Put the pieces on the board", 0xFFFFCC, 14)
s.Backdrop = back

local start = {{20, 110}, {90, 40}, {20, 40}, {90, 110}}   -- where each piece lies at first
local pieces = {}                                            -- sprite -> its place on the board
for i, pic in ipairs(cuts) do
  local p = s:NewSprite(pic, start[i][1], start[i][2], {Priority = i})
  pieces[p] = {x = BX + (i - 1) % 2 * P, y = BY + (i - 1) // 2 * P, placed = false}
end

local held, gx, gy, from = nil, 0, 0, nil   -- the piece in hand, where it was taken
local moves, clicks, solved, top = 0, 0, false, 4

local function pieceAt(x, y)
  local found = nil
  for p, goal in pairs(pieces) do
    if not goal.placed and x >= p.X and x < p.X + P and y >= p.Y and y < p.Y + P then
      if not found or p.Priority > found.Priority then found = p end
    end
  end
  return found
end

local function drop(x, y)
  local goal = pieces[held]
  held.X, held.Y = x - gx, y - gy
  if math.abs(held.X - goal.x) < 14 and math.abs(held.Y - goal.y) < 14 then
    held.X, held.Y, goal.placed = goal.x, goal.y, true
  end
  held, moves = nil, moves + 1
  solved = true
  for _, g in pairs(pieces) do solved = solved and g.placed end
  if solved then
    local done = Picture.new(W, 24, 0x224433)
    done:text(8, 4, "Solved in " .. moves .. " moves", 0xFFFF66, 16)
    s:NewSprite(done, 0, H - 24, {Priority = 10})
    print(string.format("solved at frame %d in %d moves, %d clicks", host.frame, moves, clicks))
  end
end

-- Headless: clicks at these frames (x, y): one piece taken and put down away from its
-- place, then each taken to its place.
local script = {[5] = {30, 50}, [8] = {150, 150}, [11] = {150, 150}, [14] = {BX + 10, BY + P + 10},
  [17] = {100, 50}, [20] = {BX + P + 10, BY + 10}, [23] = {30, 120}, [26] = {BX + 10, BY + 10},
  [29] = {100, 120}, [32] = {BX + P + 10, BY + P + 10}}

function s.NextFrame()
  if host.headless then
    local c = script[host.frame]
    if c then host.mouse.x, host.mouse.y = c[1], c[2]; host.press("mouse1", c[1], c[2]) end
    if host.frame >= 60 then s:Stop() end
  end
  clicks = clicks + select(2, host.pressed("mouse1"))
  for _, e in ipairs(host.mouse.presses) do
    if e.button == 1 then
      if held then drop(e.x, e.y)                  -- the second click of a click-and-click
      elseif not solved then
        held = pieceAt(e.x, e.y)
        if held then
          gx, gy, from = e.x - held.X, e.y - held.Y, e
          top = top + 1
          held.Priority = top                      -- over the other pieces
        end
      end
    end
  end
  for _, e in ipairs(host.mouse.releases) do      -- let go elsewhere: a drag ends
    if e.button == 1 and held and from and (math.abs(e.x - from.x) > 3 or math.abs(e.y - from.y) > 3) then
      drop(e.x, e.y)
    end
  end
  if held then held.X, held.Y = host.mouse.x - gx, host.mouse.y - gy end
end

s:Run()
print(string.format("%d moves, %d clicks, %s", moves, clicks, solved and "solved" or "not solved"))
