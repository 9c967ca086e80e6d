#!/usr/bin/env python3
"""Draws Brisel's start-up picture (plugins/Brisel/d3dx/StartupPicture.png), shown while a game starts.

640 x 480: a dark blue gradient with the plug-in's name in the glyphs of its on-screen font
(plugins/Brisel/d3dx/D3dx9FontGlyphs.cpp), eight times their size, and a line under it.

Usage: scripts/brisel-startup-picture.py > plugins/Brisel/d3dx/StartupPicture.png
"""

import os
import re
import struct
import sys
import zlib

WIDTH, HEIGHT = 640, 480
SCALE = 8


def glyphs():
    here = os.path.dirname(os.path.abspath(__file__))
    table = open(os.path.join(here, "..", "plugins", "Brisel", "d3dx", "D3dx9FontGlyphs.cpp")).read()
    rows = re.findall(r"\{([0-9a-fx, ]+)\}, // (\d+)", table)
    return {int(code): [int(v, 16) for v in values.split(",")] for values, code in rows}


def picture():
    font = glyphs()
    pixels = [[(16 + y * 40 // HEIGHT, 24 + y * 56 // HEIGHT, 64 + y * 96 // HEIGHT) for _ in range(WIDTH)]
              for y in range(HEIGHT)]
    text = "Brisel"
    left = (WIDTH - len(text) * 9 * SCALE) // 2
    top = (HEIGHT - 15 * SCALE) // 2 - 20
    for i, ch in enumerate(text):
        for row, bits in enumerate(font[ord(ch)]):
            for x in range(9):
                if bits & (0x100 >> x):
                    for dy in range(SCALE):
                        for dx in range(SCALE):
                            pixels[top + row * SCALE + dy][left + (i * 9 + x) * SCALE + dx] = (240, 236, 200)
    for y in range(top + 15 * SCALE + 4, top + 15 * SCALE + 8):
        for x in range(left, WIDTH - left):
            pixels[y][x] = (200, 160, 64)
    return pixels


def png(pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in pixels)
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    sys.stdout.buffer.write(png(picture()))
