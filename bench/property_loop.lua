-- The binding's cost against Lua's own: a loop of N `s.X = s.X + 1` on a sprite beside the
-- same loop on a field of a plain table, in one run, interleaved (the order swaps every
-- round), the median of ROUNDS rounds of each; then the same with a step of 0.5, which the
-- sprite keeps as a fraction.
--
--   build/native/spritehost bench/property_loop.lua --quiet -- [N [ROUNDS]]
--
-- Prints one line per loop: "property loop <name>: table T ms, sprite S ms, ratio R".
local N = tonumber(host.args[1]) or 1000000
local ROUNDS = tonumber(host.args[2]) or 11

local win = Window{width = 64, height = 64}
local surface = win:SpriteSurface{width = 64, height = 64}
local sprite = surface:NewSprite(Picture.new(8, 8, 0), 0, 0)
local plain = {X = 0}

local function tableLoop(t, step)
  local c = os.clock()
  for _ = 1, N do t.X = t.X + step end
  return os.clock() - c
end
local function spriteLoop(s, step)
  local c = os.clock()
  for _ = 1, N do s.X = s.X + step end
  return os.clock() - c
end

local function median(list)
  table.sort(list)
  return list[(#list + 1) // 2]
end

for _, step in ipairs({1, 0.5}) do
  local tables, sprites = {}, {}
  for round = 1, ROUNDS do
    plain.X, sprite.X = 0, 0
    if round % 2 == 1 then
      tables[#tables + 1] = tableLoop(plain, step)
      sprites[#sprites + 1] = spriteLoop(sprite, step)
    else
      sprites[#sprites + 1] = spriteLoop(sprite, step)
      tables[#tables + 1] = tableLoop(plain, step)
    end
    assert(sprite.X == plain.X, "the sprite ends where the table does")
  end
  local t, s = median(tables), median(sprites)
  print(string.format("property loop step %s: table %.1f ms, sprite %.1f ms, ratio %.2f", tostring(step), t * 1e3,
                      s * 1e3, s / t))
end
