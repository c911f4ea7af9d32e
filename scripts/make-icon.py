#!/usr/bin/env python3
"""Draws the program's icon (a clipboard on a blue rounded square) at the tray's six sizes and
writes them as PNG files and as one ICO file with PNG images inside. Only the standard library is
used; run it again after changing the drawing and commit the results in assets/icon/."""
import struct
import sys
import zlib
from pathlib import Path

SIZES = [16, 32, 48, 64, 128, 256]
TOP = (0x4A, 0x8C, 0xF0)
BOTTOM = (0x25, 0x58, 0xC9)
SUPERSAMPLE = 4


def rounded_box(x, y, x0, y0, x1, y1, r):
    """True when (x, y) lies inside the box with corners rounded by r (all in unit coordinates)."""
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1


def shade(x, y):
    """The colour (r, g, b, a) of one unit-square sample."""
    if not rounded_box(x, y, 0.02, 0.02, 0.98, 0.98, 0.22):
        return (0, 0, 0, 0)
    t = y
    bg = tuple(round(TOP[i] + (BOTTOM[i] - TOP[i]) * t) for i in range(3)) + (255,)
    white = (255, 255, 255, 255)
    # The board: a white outline with a blue inside, and three text lines.
    if rounded_box(x, y, 0.25, 0.22, 0.75, 0.84, 0.07):
        if rounded_box(x, y, 0.31, 0.28, 0.69, 0.78, 0.035):
            for top in (0.42, 0.53, 0.64):
                right = 0.62 if top != 0.64 else 0.52
                if rounded_box(x, y, 0.38, top, right, top + 0.05, 0.025):
                    return white
            return bg
        return white
    # The clip at the top of the board.
    if rounded_box(x, y, 0.38, 0.14, 0.62, 0.29, 0.05):
        return white
    return bg


def render(size):
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = shade((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            if acc[3]:
                row += bytes(round(acc[i] / acc[3]) for i in range(3)) + bytes([round(alpha)])
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return rows


def png(size, rows):
    raw = b"".join(b"\0" + row for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "assets/icon")
    out.mkdir(parents=True, exist_ok=True)
    images = []
    for size in SIZES:
        data = png(size, render(size))
        (out / f"brindlemoor-{size}.png").write_bytes(data)
        images.append((size, data))
    (out / "brindlemoor.ico").write_bytes(ico(images))


if __name__ == "__main__":
    main()
