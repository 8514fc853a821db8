#!/usr/bin/env python3
"""Draws the window icon (32x32 RGBA PNG): a red record dot holding a white play
triangle, anti-aliased by 4x4 supersampling. Standard library only.

    python3 scripts/assets/make_icon.py assets/pic/icon.png
"""
import struct
import sys
import zlib

SIZE = 32
SUB = 4


def inside_triangle(x, y):
    # Play triangle pointing right, centred a little right of the middle.
    ax, ay, bx, by, cx, cy = 12.5, 9.5, 12.5, 22.5, 23.0, 16.0

    def side(px, py, qx, qy, rx, ry):
        return (px - rx) * (qy - ry) - (qx - rx) * (py - ry)

    d1 = side(x, y, ax, ay, bx, by)
    d2 = side(x, y, bx, by, cx, cy)
    d3 = side(x, y, cx, cy, ax, ay)
    return (d1 <= 0 and d2 <= 0 and d3 <= 0) or (d1 >= 0 and d2 >= 0 and d3 >= 0)


def pixel(px, py):
    r = g = b = a = 0.0
    for sy in range(SUB):
        for sx in range(SUB):
            x = px + (sx + 0.5) / SUB
            y = py + (sy + 0.5) / SUB
            d = ((x - 16) ** 2 + (y - 16) ** 2) ** 0.5
            if d > 15.0:
                continue
            if inside_triangle(x, y):
                c = (255, 255, 255)
            elif d > 13.5:
                c = (150, 20, 30)  # darker rim
            else:
                shade = 1.0 - (y / SIZE) * 0.25
                c = (int(229 * shade), int(57 * shade), int(53 * shade))
            r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
    n = SUB * SUB
    if a == 0:
        return (0, 0, 0, 0)
    return (int(r / a), int(g / a), int(b / a), int(255 * a / n))


def png(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(png([[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]))
