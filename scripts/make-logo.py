#!/usr/bin/env python3
"""Draws the Quillfen logo (resources/quillfen-logo.png) with nothing but the
standard library: a gold quill feather beside the word QUILLFEN in block
capitals, on a transparent ground, 3:1, antialiased by 4x4 supersampling.

Usage: scripts/make-logo.py [output.png]
The result is deterministic, so regenerating it changes no bytes.
"""

import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 720, 240
SUPER = 4

GOLD = (214, 170, 84)
GOLD_DARK = (150, 112, 46)
INK = (236, 230, 214)

# 5 x 7 block capitals for the letters the word needs.
GLYPHS = {
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10101", "10011", "10001", "10001"],
}


def feather_coverage(x, y):
    """Colour and coverage of the quill at a point (logo pixels), or None."""
    # The feather's axis runs from the nib (lower left) to the tip (upper right).
    nib = (40.0, 214.0)
    tip = (196.0, 22.0)
    ax, ay = tip[0] - nib[0], tip[1] - nib[1]
    length = math.hypot(ax, ay)
    ux, uy = ax / length, ay / length
    px, py = x - nib[0], y - nib[1]
    along = (px * ux + py * uy) / length          # 0 at the nib, 1 at the tip
    across = px * -uy + py * ux                   # signed distance from the axis
    if along < 0.0 or along > 1.0:
        return None
    # Shaft: a thin line along the whole length.
    if abs(across) < 2.2 and along < 0.97:
        return GOLD_DARK
    # Vane: starts a quarter up the shaft, widest at two thirds, closing at the tip.
    if along < 0.22:
        return None
    t = (along - 0.22) / 0.78
    half_width = 34.0 * math.sin(math.pi * t ** 0.8) * (1.0 if across > 0 else 0.82)
    if abs(across) > half_width:
        return None
    # Barbs: diagonal notches cut into the vane's edge.
    barb = math.fmod(along * 22.0 + abs(across) / 18.0, 1.0)
    if abs(across) > half_width * 0.55 and barb < 0.12:
        return None
    return GOLD


def word_coverage(x, y):
    text = "QUILLFEN"
    cell = 8.5                        # one glyph dot
    left, top = 236.0, 92.0
    advance = 6 * cell + 4.0
    i = int((x - left) // advance)
    if i < 0 or i >= len(text):
        return None
    gx = (x - left - i * advance) / cell
    gy = (y - top) / cell
    if gx < 0 or gx >= 5 or gy < 0 or gy >= 7:
        return None
    return INK if GLYPHS[text[i]][int(gy)][int(gx)] == "1" else None


def underline_coverage(x, y):
    return GOLD if 236.0 <= x <= 672.0 and 166.0 <= y <= 170.0 else None


def render():
    rows = []
    for j in range(HEIGHT):
        row = bytearray([0])  # filter type: none
        for i in range(WIDTH):
            r = g = b = a = 0
            for sj in range(SUPER):
                for si in range(SUPER):
                    x = i + (si + 0.5) / SUPER
                    y = j + (sj + 0.5) / SUPER
                    colour = feather_coverage(x, y) or word_coverage(x, y) or underline_coverage(x, y)
                    if colour:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            if a:
                row += bytes((r // a, g // a, b // a, (a * 255) // (SUPER * SUPER)))
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "resources", "quillfen-logo.png")
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)  # 8-bit RGBA
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
           + chunk(b"IDAT", zlib.compress(render(), 9)) + chunk(b"IEND", b""))
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
