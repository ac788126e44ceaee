#!/usr/bin/env python3
"""Draws tiles.png, the platformer's tileset (16 x 16 tiles, 4 x 2, with alpha), and writes
level.tmx, the level as Tiled saves it. Open level.tmx in Tiled to change the level; run
this again only to start it over."""
import struct
import zlib

GRASS, DIRT, BRICK, COIN, HERO, CLOUD, SPIKE, FLAG = range(8)


def tile(t, x, y):
    if t == GRASS:
        return (60, 170, 60, 255) if y < 4 else (150, 100, 50, 255) if (x * 7 + y * 3) % 11 else (120, 80, 40, 255)
    if t == DIRT:
        return (150, 100, 50, 255) if (x * 5 + y * 7) % 13 else (120, 80, 40, 255)
    if t == BRICK:
        line = y % 8 == 7 or (x + (8 if y % 16 >= 8 else 0)) % 16 == 15
        return (110, 40, 30, 255) if line else (190, 80, 50, 255)
    if t == COIN:
        d = (x - 7.5) ** 2 / 30 + (y - 7.5) ** 2 / 49
        return (255, 210, 0, 255) if d < 0.6 else (200, 150, 0, 255) if d < 1 else (0, 0, 0, 0)
    if t == HERO:
        if 3 <= x <= 12 and y <= 5:
            return (255, 255, 255, 255) if y in (2, 3) and x in (5, 6, 9, 10) else (250, 200, 160, 255)
        if 2 <= x <= 13 and 6 <= y <= 12:
            return (40, 80, 220, 255)
        if y > 12 and (3 <= x <= 6 or 9 <= x <= 12):
            return (60, 40, 30, 255)
        return (0, 0, 0, 0)
    if t == CLOUD:
        d = min((x - 5) ** 2 + (y - 10) ** 2, (x - 10) ** 2 + (y - 8) ** 2 - 6)
        return (255, 255, 255, 255) if d < 22 else (0, 0, 0, 0)  # opaque white on the plane
    if t == SPIKE:
        return (170, 170, 190, 255) if y >= 8 + abs(x % 8 - 3.5) * 2 - 7 + 7 and y >= 2 * abs(x % 8 - 3.5) + 4 else (0, 0, 0, 0)
    if t == FLAG:
        if x == 3:
            return (90, 90, 90, 255)
        return (230, 30, 30, 255) if 4 <= x <= 12 and y <= 7 else (0, 0, 0, 0)


def png(path, w, h, pixel):
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


png("tiles.png", 64, 32, lambda x, y: tile((y // 16) * 4 + x // 16, x % 16, y % 16))

W, H = 60, 12
ground = [[0] * W for _ in range(H)]
sky = [[0] * W for _ in range(H)]
gaps = {14, 15, 31, 32, 45, 46}
for x in range(W):
    if x in gaps:
        continue
    ground[10][x] = 1 + GRASS
    ground[11][x] = 1 + DIRT
for x, height in [(8, 1), (20, 2), (21, 2), (30, 1), (38, 2), (39, 1), (52, 1)]:
    for k in range(height):
        ground[9 - k][x] = 1 + BRICK
for x in (26, 42):
    ground[9][x] = 1 + SPIKE
for x, y in [(3, 2), (11, 3), (19, 1), (28, 2), (36, 3), (44, 1), (55, 2)]:
    sky[y][x] = 1 + CLOUD
    sky[y][x + 1] = 1 + CLOUD | 0x80000000  # the same cloud, mirrored
sky[9][57] = 1 + FLAG


def csv(rows):
    return ",\n".join(",".join(str(c) for c in row) for row in rows)


coins = [(6, 8), (15, 7), (21, 6), (31, 7), (39, 6), (46, 7), (50, 8)]
objects = ['  <object id="1" name="hero" type="player" gid="%d" x="32" y="160" width="16" height="16"/>' % (1 + HERO)]
for i, (cx, cy) in enumerate(coins):
    objects.append('  <object id="%d" name="coin" type="coin" gid="%d" x="%d" y="%d" width="16" height="16"/>'
                   % (i + 2, 1 + COIN, cx * 16, (cy + 1) * 16))
objects.append('  <object id="%d" name="goal" type="goal" x="%d" y="112" width="16" height="48"/>' % (len(coins) + 2, 57 * 16))

with open("tiles.tsx", "w") as f:
    f.write("""<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.8" tiledversion="1.8.2" name="tiles" tilewidth="16" tileheight="16" tilecount="8" columns="4">
 <image source="tiles.png" width="64" height="32"/>
 <tile id="0"><properties><property name="solid" type="bool" value="true"/></properties></tile>
 <tile id="1"><properties><property name="solid" type="bool" value="true"/></properties></tile>
 <tile id="2"><properties><property name="solid" type="bool" value="true"/></properties></tile>
 <tile id="6"><properties><property name="hurts" type="bool" value="true"/></properties></tile>
</tileset>
""")
with open("level.tmx", "w") as f:
    f.write("""<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" tiledversion="1.8.2" orientation="orthogonal" renderorder="right-down" width="%d" height="%d" tilewidth="16" tileheight="16" infinite="0" backgroundcolor="#78b4f0" nextlayerid="4" nextobjectid="%d">
 <properties>
  <property name="title" value="Green hills"/>
 </properties>
 <tileset firstgid="1" source="tiles.tsx"/>
 <layer id="1" name="sky" width="%d" height="%d">
  <data encoding="csv">
%s
</data>
 </layer>
 <layer id="2" name="ground" width="%d" height="%d">
  <data encoding="csv">
%s
</data>
 </layer>
 <objectgroup id="3" name="things">
%s
 </objectgroup>
</map>
""" % (W, H, len(coins) + 3, W, H, csv(sky), W, H, csv(ground), "\n".join(objects)))
