#!/usr/bin/env python3
"""Draws the product logo into src/content/assets/logo.png.

The mark: a rounded-square tile with a top-to-bottom blue gradient, a white "O" ring opened at the upper
right, and a small light-blue dot sitting in that opening. Every shape is described by a
signed distance, so edges get exact one-pixel anti-aliasing without supersampling.

The file is a plain 512 x 512 8-bit RGBA PNG with exactly IHDR, one IDAT and IEND, because
the executable embeds it verbatim, the resource build cuts the icon group from it and the
pages show it as a data URL. Only the standard library is used, so it can be redrawn on
any machine:  python3 scripts/draw_logo.py [output.png]
"""

import math
import os
import struct
import sys
import zlib

SIZE = 512
TILE_MARGIN = 16          # transparent border around the tile
TILE_RADIUS = 108         # corner radius of the tile
RING_CENTRE = (256.0, 262.0)
RING_RADIUS = 128.0       # radius of the ring's centre line
RING_HALF_WIDTH = 30.0
GAP_ANGLE = math.radians(-45.0)   # opening of the ring, upper right (y grows downwards)
GAP_HALF = math.radians(31.0)
DOT_RADIUS = 25.0

TOP = (0x4D, 0xA3, 0xFF)     # light page blue
BOTTOM = (0x2F, 0x7F, 0xE0)  # button blue
DEEP = (0x16, 0x32, 0x4F)          # heading navy, used for the ring's soft shadow
RING = (0xFF, 0xFF, 0xFF)
ACCENT = (0xCF, 0xE8, 0xFF)


def coverage(distance):
    """Fraction of a pixel inside a shape whose edge lies `distance` px away."""
    return min(1.0, max(0.0, 0.5 - distance))


def rounded_square_distance(x, y):
    lo, hi = TILE_MARGIN + TILE_RADIUS, SIZE - TILE_MARGIN - TILE_RADIUS
    qx = max(lo - x, 0.0, x - hi)
    qy = max(lo - y, 0.0, y - hi)
    return math.hypot(qx, qy) - TILE_RADIUS


def ring_distance(x, y, cx, cy):
    """Distance to the ring with round caps at both ends of its opening."""
    dx, dy = x - cx, y - cy
    angle = math.atan2(dy, dx)
    off = (angle - GAP_ANGLE + math.pi) % (2 * math.pi) - math.pi
    if abs(off) > GAP_HALF:
        return abs(math.hypot(dx, dy) - RING_RADIUS) - RING_HALF_WIDTH
    best = float("inf")
    for side in (-1.0, 1.0):
        a = GAP_ANGLE + side * GAP_HALF
        ex, ey = cx + RING_RADIUS * math.cos(a), cy + RING_RADIUS * math.sin(a)
        best = min(best, math.hypot(x - ex, y - ey) - RING_HALF_WIDTH)
    return best


def dot_distance(x, y):
    cx = RING_CENTRE[0] + RING_RADIUS * math.cos(GAP_ANGLE)
    cy = RING_CENTRE[1] + RING_RADIUS * math.sin(GAP_ANGLE)
    return math.hypot(x - cx, y - cy) - DOT_RADIUS


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def pixel(px, py):
    x, y = px + 0.5, py + 0.5
    # A vertical gradient keeps every row of the bare tile one colour, which the row
    # filters turn into runs of zeros: the file stays small.
    t = min(1.0, max(0.0, (y - TILE_MARGIN) / (SIZE - 2 * TILE_MARGIN)))
    colour = mix(TOP, BOTTOM, t)
    # A soft drop shadow under the ring gives it some depth on the flat tile.
    shadow = ring_distance(x, y - 6.0, *RING_CENTRE)
    if shadow < 14.0:
        colour = mix(colour, DEEP, 0.16 * min(1.0, (14.0 - shadow) / 14.0))
    colour = mix(colour, RING, coverage(ring_distance(x, y, *RING_CENTRE)))
    colour = mix(colour, ACCENT, coverage(dot_distance(x, y)))
    alpha = coverage(rounded_square_distance(x, y))
    # Outside the tile the colour channels keep the tile's colour, so scaled-down icons
    # do not get a dark fringe from averaging with transparent black.
    return bytes((round(colour[0]), round(colour[1]), round(colour[2]), round(alpha * 255)))


def filter_row(row, prev):
    """Picks the PNG row filter with the smallest sum of absolute residuals."""
    bpp = 4
    candidates = []
    none = bytes(row)
    sub = bytes((row[i] - (row[i - bpp] if i >= bpp else 0)) & 0xFF for i in range(len(row)))
    up = bytes((row[i] - prev[i]) & 0xFF for i in range(len(row)))
    for kind, data in ((0, none), (1, sub), (2, up)):
        score = sum(b if b < 128 else 256 - b for b in data)
        candidates.append((score, kind, data))
    _, kind, data = min(candidates)
    return bytes((kind,)) + data


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode(rows):
    raw = bytearray()
    prev = bytes(SIZE * 4)
    for row in rows:
        raw += filter_row(row, prev)
        prev = row
    ihdr = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "src", "content", "assets", "logo.png")
    out = sys.argv[1] if len(sys.argv) > 1 else default
    rows = [b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE)]
    data = encode(rows)
    with open(out, "wb") as f:
        f.write(data)
    print(f"{os.path.normpath(out)}: {len(data)} bytes")


if __name__ == "__main__":
    main()
