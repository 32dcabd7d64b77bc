#!/usr/bin/env python3
"""Makes the executable's icon file from the product logo.

Usage: make_icon.py LOGO.png OUT.ico

Reads an 8-bit RGB or RGBA PNG (no interlacing), scales it down with an area filter to every
size the shell asks for and writes a Windows icon file. Small sizes are stored as 32-bit
bitmaps (every reader of icon files knows them), large ones as PNG, which keeps the
executable small. Standard library only, so the build needs nothing beyond Python 3.
"""

import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
# Up to this size a bitmap entry costs a few kilobytes at most; above it PNG is far smaller.
LARGEST_BITMAP = 48

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


class LogoError(Exception):
    pass


def read_png(data):
    """Returns (width, height, rows) with rows as lists of (r, g, b, a) tuples."""
    if not data.startswith(PNG_SIGNATURE):
        raise LogoError("not a PNG file")
    pos, header, idat = len(PNG_SIGNATURE), None, []
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length:
            raise LogoError("truncated chunk " + kind.decode("latin-1"))
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None or not idat:
        raise LogoError("missing IHDR or IDAT")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise LogoError("only 8-bit RGB/RGBA without interlacing is supported "
                        f"(depth {depth}, colour type {colour}, interlace {interlace})")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    if len(raw) != height * (stride + 1):
        raise LogoError("image data does not match the header")
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        line = unfilter(raw[start], bytearray(raw[start + 1:start + 1 + stride]), previous,
                        channels)
        if channels == 4:
            rows.append([tuple(line[i:i + 4]) for i in range(0, stride, 4)])
        else:
            rows.append([tuple(line[i:i + 3]) + (255,) for i in range(0, stride, 3)])
        previous = line
    return width, height, rows


def unfilter(kind, line, previous, bpp):
    if kind == 0:
        return line
    for i in range(len(line)):
        left = line[i - bpp] if i >= bpp else 0
        up = previous[i]
        if kind == 1:
            predictor = left
        elif kind == 2:
            predictor = up
        elif kind == 3:
            predictor = (left + up) >> 1
        elif kind == 4:
            upper_left = previous[i - bpp] if i >= bpp else 0
            predictor = paeth(left, up, upper_left)
        else:
            raise LogoError(f"unknown filter type {kind}")
        line[i] = (line[i] + predictor) & 0xFF
    return line


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def area_weights(source, target):
    """For each target index, the (source index, weight) pairs of the source span it covers."""
    scale = source / target
    table = []
    for t in range(target):
        begin, end = t * scale, (t + 1) * scale
        pairs, s = [], int(begin)
        while s < end and s < source:
            overlap = min(end, s + 1) - max(begin, s)
            if overlap > 0:
                pairs.append((s, overlap / scale))
            s += 1
        table.append(pairs)
    return table


def scale_down(width, height, rows, size):
    """Area-filtered scaling in premultiplied alpha, so transparent pixels add no colour."""
    premultiplied = [[(r * a, g * a, b * a, a) for r, g, b, a in row] for row in rows]
    columns = area_weights(width, size)
    narrow = []
    for row in premultiplied:
        out = []
        for pairs in columns:
            r = g = b = a = 0.0
            for s, w in pairs:
                pr, pg, pb, pa = row[s]
                r += pr * w
                g += pg * w
                b += pb * w
                a += pa * w
            out.append((r, g, b, a))
        narrow.append(out)
    result = []
    for pairs in area_weights(height, size):
        out = []
        for x in range(size):
            r = g = b = a = 0.0
            for s, w in pairs:
                pr, pg, pb, pa = narrow[s][x]
                r += pr * w
                g += pg * w
                b += pb * w
                a += pa * w
            out.append(unpremultiply(r, g, b, a))
        result.append(out)
    return result


def unpremultiply(r, g, b, a):
    if a <= 0.0:
        return (0, 0, 0, 0)
    return tuple(min(255, int(v / a + 0.5)) for v in (r, g, b)) + (min(255, int(a + 0.5)),)


def png_entry(size, pixels):
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for px in row:
            raw.extend(px)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (PNG_SIGNATURE + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def bitmap_entry(size, pixels):
    """A 32-bit DIB, bottom-up, followed by the 1-bit AND mask the format requires."""
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            colour.extend((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, px in enumerate(row):
            if px[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask.extend(bits)
    return info + bytes(colour) + bytes(mask)


def icon_file(entries):
    """entries: list of (size, image bytes). Sizes of 256 are written as 0, as the format says."""
    directory = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    images = b""
    for size, image in entries:
        side = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        images += image
    return directory + images


def make_icon(png_bytes):
    width, height, rows = read_png(png_bytes)
    if width != height or width < max(SIZES):
        raise LogoError(f"logo must be square and at least {max(SIZES)} pixels ({width}x{height})")
    entries = []
    for size in SIZES:
        pixels = scale_down(width, height, rows, size)
        encode = bitmap_entry if size <= LARGEST_BITMAP else png_entry
        entries.append((size, encode(size, pixels)))
    return icon_file(entries)


def main(argv):
    if len(argv) != 3:
        print("usage: make_icon.py LOGO.png OUT.ico", file=sys.stderr)
        return 2
    try:
        with open(argv[1], "rb") as f:
            icon = make_icon(f.read())
    except (OSError, LogoError, zlib.error) as e:
        print(f"make_icon: {argv[1]}: {e}", file=sys.stderr)
        return 1
    with open(argv[2], "wb") as f:
        f.write(icon)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
