#!/usr/bin/env python3
"""Makes the test maps of the runner suite: tileset PNGs, maps in the XML form in every
layer encoding, and (through Tiled itself, `tiled --export-map`) the same maps in the other
form. Run from this folder; the outputs are committed, so the tests need only
tmxrasterizer.

    QT_QPA_PLATFORM=offscreen python3 make_maps.py
"""
import base64
import gzip
import json
import os
import struct
import subprocess
import zlib


def png(path, w, h, pixel):
    """pixel(x, y) -> (r, g, b, a)"""
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


def tile_pixel(tile, x, y, size):
    """A tile whose every pixel tells where it is, so a flip or an offset shows."""
    r = (40 + tile * 53) % 256
    g = (x * 255) // (size - 1)
    b = (y * 255) // (size - 1)
    if x < 3 and y < 3:
        return (255, 255, 0, 255)  # a corner mark
    if tile == 3 and (x + y) % 5 == 0:
        return (255, 255, 255, 255)  # opaque white: shown on the plane
    if tile == 2 and (x - 8) ** 2 + (y - 8) ** 2 < 20:
        return (0, 0, 0, 0)  # a hole
    if tile == 5 and 4 <= x < 12 and 4 <= y < 12:
        return (250, 20, 60, 96 + 8 * (x - 4))  # partly transparent
    return (r, g, b, 255)


# a.png: 16 x 16 tiles, 4 x 2, with alpha.
png("a.png", 64, 32, lambda x, y: tile_pixel((y // 16) * 4 + x // 16, x % 16, y % 16, 16))


# b.png: 16 x 16 tiles, margin 2, spacing 1, 3 x 2, opaque; magenta is the trans colour,
# and the margins and gaps are red (a tile read from the wrong place shows it).
def b_pixel(x, y):
    cx, cy = x - 2, y - 2
    if cx < 0 or cy < 0 or cx % 17 == 16 or cy % 17 == 16 or cx >= 50 or cy >= 33:
        return (255, 0, 0, 255)
    tile = (cy // 17) * 3 + cx // 17
    tx, ty = cx % 17, cy % 17
    if tx + ty < 6 or (tile == 1 and tx > 10):
        return (255, 0, 255, 255)  # the trans colour
    if tx == ty:
        return (255, 255, 255, 255)
    return ((tile * 70) % 256, 255 - tx * 12, 60 + ty * 10, 255)


png("b.png", 2 * 2 + 3 * 16 + 2, 2 * 2 + 2 * 16 + 1, b_pixel)


# c.png: 24 x 24 tiles on the 16 x 16 grid (they stand on the cell's bottom-left), 2 x 1.
png("c.png", 48, 24, lambda x, y: tile_pixel(6 + x // 24, x % 24, y, 24))


# d.png: 20 x 12 tiles, margin 1, spacing 2, 3 x 3, with alpha.
def d_pixel(x, y):
    cx, cy = x - 1, y - 1
    if cx < 0 or cy < 0 or cx % 22 >= 20 or cy % 14 >= 12 or cx >= 64 or cy >= 40:
        return (0, 0, 255, 255)
    tile = (cy // 14) * 3 + cx // 22
    tx, ty = cx % 22, cy % 14
    if tile == 4 and tx < 6:
        return (0, 0, 0, 0)
    if tile == 7 and 4 <= tx < 16 and 2 <= ty < 10:
        return (230, 240, 10, 10 + 20 * (tx - 4))  # partly transparent
    return ((tile * 29 + 100) % 256, tx * 12, ty * 20, 255)


png("d.png", 1 + 3 * 20 + 2 * 2 + 1, 1 + 3 * 12 + 2 * 2 + 1, d_pixel)

# e.png: 80 x 72 tiles, larger than the plane's 64 x 64, 2 x 1.
png("e.png", 160, 72, lambda x, y: tile_pixel(1 + 2 * (x // 80), x % 80, y, 80) if (x % 80 - 40) ** 2 + (y - 36) ** 2 > 60 else (0, 0, 0, 0))

H, V, D = 0x80000000, 0x40000000, 0x20000000
W, HT = 13, 9  # world: 13 x 9 cells of 16 x 16 (208 x 144 pixels, not whole plane tiles)

ground = [1 + (x * 3 + y * 5) % 8 for y in range(HT) for x in range(W)]
ground[2 * W + 3] = 0  # empty cells show what lies under the map
ground[6 * W + 10] = 0
deco = [0] * (W * HT)
flips = [0, H, V, D, H | V, H | D, V | D, H | V | D]
for i, f in enumerate(flips):
    deco[(1 + i % 4 * 3) + (1 + i // 4 * 2) * W] = (9 + i % 6) | f  # tileset b: gids 9 to 14
    deco[(2 + i % 4 * 3) + (5 + i // 4 * 2) * W] = (1 + (i + 2) % 8) | f  # tileset a, flipped too
hidden = [15] * (W * HT)  # tileset c everywhere: must not show
big = [0] * (W * HT)
big[4 * W + 5] = 15
big[8 * W + 0] = 16 | H
big[0 * W + 12] = 15  # reaches above the map's top edge and past its right edge
for x, y, g in [(8, 5, 15), (9, 5, 16), (8, 6, 16 | V), (9, 6, 15 | H)]:  # overlapping: the render order shows
    big[y * W + x] = g


def data_xml(cells, encoding):
    if encoding == "csv":
        rows = [",".join(str(c) for c in cells[y * W:(y + 1) * W]) for y in range(HT)]
        return '  <data encoding="csv">\n' + ",\n".join(rows) + "\n</data>"
    if encoding == "xml":
        return "  <data>\n" + "\n".join('   <tile gid="%d"/>' % c if c else "   <tile/>" for c in cells) + "\n  </data>"
    raw = b"".join(struct.pack("<I", c) for c in cells)
    if encoding == "base64":
        return '  <data encoding="base64">\n   %s\n  </data>' % base64.b64encode(raw).decode()
    if encoding == "zlib":
        return '  <data encoding="base64" compression="zlib">\n   %s\n  </data>' % base64.b64encode(zlib.compress(raw)).decode()
    if encoding == "gzip":
        return '  <data encoding="base64" compression="gzip">\n   %s\n  </data>' % base64.b64encode(gzip.compress(raw, mtime=0)).decode()
    raise ValueError(encoding)


def layer(lid, name, cells, encoding, extra="", props=""):
    return ' <layer id="%d" name="%s" width="%d" height="%d"%s>\n%s%s\n </layer>\n' % (
        lid, name, W, HT, extra, props, data_xml(cells, encoding))


B_TSX = """<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.8" tiledversion="1.8.2" name="b" tilewidth="16" tileheight="16" spacing="1" margin="2" tilecount="6" columns="3">
 <image source="b.png" trans="ff00ff" width="54" height="37"/>
 <tile id="2">
  <properties>
   <property name="kind" value="spikes"/>
  </properties>
 </tile>
</tileset>
"""
with open("b.tsx", "w") as f:
    f.write(B_TSX)


def world(encoding, b_source="b.tsx", order="right-down"):
    return ("""<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" tiledversion="1.8.2" orientation="orthogonal" renderorder="%s" width="%d" height="%d" tilewidth="16" tileheight="16" infinite="0" nextlayerid="9" nextobjectid="4">
 <properties>
  <property name="title" value="the test world"/>
  <property name="gravity" type="float" value="9.5"/>
 </properties>
 <tileset firstgid="1" name="a" tilewidth="16" tileheight="16" tilecount="8" columns="4">
  <image source="a.png" width="64" height="32"/>
  <tile id="0">
   <properties>
    <property name="solid" type="bool" value="true"/>
    <property name="friction" type="int" value="3"/>
   </properties>
  </tile>
  <tile id="7">
   <animation>
    <frame tileid="4" duration="100"/>
    <frame tileid="7" duration="100"/>
   </animation>
  </tile>
 </tileset>
 <tileset firstgid="9" source="%s"/>
 <tileset firstgid="15" name="c" tilewidth="24" tileheight="24" tilecount="2" columns="2">
  <tileoffset x="2" y="-1"/>
  <image source="c.png" width="48" height="24"/>
 </tileset>
""" % (order, W, HT, b_source)
        + layer(1, "ground", ground, encoding)
        + layer(2, "hidden", hidden, encoding, ' visible="0"')
        + layer(3, "deco", deco, encoding, "", "  <properties>\n   <property name=\"depth\" type=\"int\" value=\"2\"/>\n  </properties>\n")
        + ' <group id="6" name="front">\n' + layer(4, "big", big, encoding) + " </group>\n"
        + ' <group id="7" name="off" visible="0">\n' + layer(8, "offtoo", [16] * (W * HT), encoding) + " </group>\n"
        + """ <objectgroup id="5" name="things">
  <object id="1" name="coin" type="pickup" gid="2" x="32" y="48" width="16" height="16"/>
  <object id="2" name="door" type="exit" x="100.5" y="20" width="30" height="40">
   <properties>
    <property name="to" value="level2"/>
   </properties>
  </object>
  <object id="3" name="flipped" gid="%d" x="64" y="128" width="16" height="16"/>
 </objectgroup>
</map>
""" % (3 | H))


for encoding in ["csv", "xml", "base64", "zlib", "gzip"]:
    with open("world_%s.tmx" % encoding, "w") as f:
        f.write(world(encoding))

# The other render orders, which decide how overlapping tiles cover each other.
for order in ["right-up", "left-down", "left-up"]:
    with open("world_%s.tmx" % order, "w") as f:
        f.write(world("csv", order=order))

# A tileset of the JSON form and a map of each form that uses it.
env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
subprocess.run(["tiled", "--export-tileset", "b.tsx", "b.tsj"], check=True, env=env)
with open("world_tsj.tmx", "w") as f:
    f.write(world("zlib", "b.tsj"))
# The JSON form as the editor writes it, from the XML form.
subprocess.run(["tiled", "--export-map", "world_csv.tmx", "world_csv.tmj"], check=True, env=env)
subprocess.run(["tiled", "--export-map", "world_gzip.tmx", "world_gzip.tmj"], check=True, env=env)
subprocess.run(["tiled", "--export-map", "world_tsj.tmx", "world_tsj.tmj"], check=True, env=env)

# narrow.tmj: made in the JSON form (20 x 12 tiles, which do not divide the plane's 64),
# and the XML form the editor writes from it.
NW, NH = 11, 9
cells = [1 + (x + 2 * y) % 7 for y in range(NH) for x in range(NW)]
cells[3 * NW + 4] |= H
cells[4 * NW + 5] |= V
cells[5 * NW + 6] |= H | V
over = [0] * (NW * NH)
over[2 * NW + 2] = 5  # a tile with a transparent part over the ground
over[7 * NW + 9] = 5 | H
over[1 * NW + 7] = 8  # partly transparent over the ground: blended as Tiled blends
over[6 * NW + 3] = 8 | V
for i, f in enumerate([D, D | H, D | V, D | H | V]):  # turned: 12 wide, 20 high, on the cell's bottom-left
    over[4 * NW + 1 + 2 * i] = (1 + i) | f
narrow = {
    "type": "map", "version": "1.8", "tiledversion": "1.8.2", "orientation": "orthogonal",
    "renderorder": "right-down", "width": NW, "height": NH, "tilewidth": 20, "tileheight": 12,
    "infinite": False, "nextlayerid": 3, "nextobjectid": 1, "backgroundcolor": "#336699",
    "tilesets": [{"firstgid": 1, "name": "d", "tilewidth": 20, "tileheight": 12, "margin": 1, "spacing": 2,
                  "tilecount": 9, "columns": 3, "image": "d.png", "imagewidth": 66, "imageheight": 41,
                  "tiles": [{"id": 4, "properties": [{"name": "kind", "type": "string", "value": "window"}]}]}],
    "layers": [
        {"id": 1, "name": "ground", "type": "tilelayer", "width": NW, "height": NH, "x": 0, "y": 0, "opacity": 1,
         "visible": True, "encoding": "base64", "compression": "zlib",
         "data": base64.b64encode(zlib.compress(b"".join(struct.pack("<I", c) for c in cells))).decode()},
        {"id": 2, "name": "over", "type": "tilelayer", "width": NW, "height": NH, "x": 0, "y": 0, "opacity": 1,
         "visible": True, "data": over},
    ],
}
with open("narrow.tmj", "w") as f:
    json.dump(narrow, f, indent=1)
subprocess.run(["tiled", "--export-map", "narrow.tmj", "narrow.tmx"], check=True, env=env)

# large.tmx: tiles larger than the plane's tiles, each painted across several of them.
with open("large.tmx", "w") as f:
    f.write("""<?xml version="1.0" encoding="UTF-8"?>
<map version="1.8" tiledversion="1.8.2" orientation="orthogonal" renderorder="right-down" width="3" height="2" tilewidth="80" tileheight="72" infinite="0" nextlayerid="2" nextobjectid="1">
 <tileset firstgid="1" name="e" tilewidth="80" tileheight="72" tilecount="2" columns="2">
  <image source="e.png" width="160" height="72"/>
 </tileset>
 <layer id="1" name="ground" width="3" height="2">
  <data encoding="csv">
1,%d,2,
%d,0,%d
</data>
 </layer>
</map>
""" % (2 | H, 1 | V, 2 | H | V))
