#!/usr/bin/env python3
"""Draws hero.png, the platformer hero's sprite sheet: eight 16 x 16 frames in a row of four
and a row of four, facing right, on pure white (transparent in a sprite). In reading order:
standing, standing with the eyes shut, four steps of walking, jumping and falling. The
scene makes the frames facing left with pic:flipped(true)."""
import struct
import zlib

WHITE = (255, 255, 255)
SKIN, HAIR, EYE = (250, 200, 160), (90, 50, 20), (20, 20, 40)
SHIRT, ARM, BOOT = (40, 80, 220), (30, 60, 170), (60, 40, 30)

# For each frame: the eyes open, the arm's row offset, and the boots' columns (back, front)
# with how far each is lifted.
FRAMES = [
    dict(eyes=True, arm=0, legs=((4, 0), (9, 0))),     # standing
    dict(eyes=False, arm=0, legs=((4, 0), (9, 0))),    # standing, blinking
    dict(eyes=True, arm=1, legs=((3, 0), (10, 1))),    # walking: stride
    dict(eyes=True, arm=0, legs=((5, 1), (8, 0))),     # walking: passing
    dict(eyes=True, arm=-1, legs=((2, 1), (11, 0))),   # walking: the other stride
    dict(eyes=True, arm=0, legs=((6, 0), (8, 1))),     # walking: passing back
    dict(eyes=True, arm=-2, legs=((3, 2), (10, 1))),   # jumping: arm up, knees up
    dict(eyes=True, arm=2, legs=((4, 1), (9, 1))),     # falling: arm out
]


def pixel(f, x, y):
    frame = FRAMES[f]
    if y == 0 and 4 <= x <= 11:
        return HAIR
    if 1 <= y <= 5 and 4 <= x <= 11:
        if x == 4 and y <= 3:
            return HAIR
        if frame["eyes"] and x in (9, 10) and y in (2, 3):
            return EYE
        if not frame["eyes"] and x in (9, 10) and y == 3:
            return EYE
        return SKIN
    if 6 <= y <= 11 and 4 <= x <= 11:
        return SHIRT
    arm_y = 8 + frame["arm"]
    if x in (11, 12) and arm_y <= y <= arm_y + 2 and y >= 5:
        return ARM
    for bx, lift in frame["legs"]:
        if bx <= x <= bx + 2 and 12 - lift <= y <= 15 - lift:
            return BOOT
    return WHITE


def png(path, w, h, at):
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            raw.extend(at(x, y))

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


png("hero.png", 64, 32, lambda x, y: pixel((y // 16) * 4 + x // 16, x % 16, y % 16))
