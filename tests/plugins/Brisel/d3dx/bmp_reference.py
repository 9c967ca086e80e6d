#!/usr/bin/env python3
"""Writes the BMP a 64 x 32 surface of the test pattern must give: pixel (x, y) has blue x * 4, green y * 8,
red (x + y) & 0xff and alpha 0x80 | x, stored 32 bits a pixel, the rows bottom first behind a 14-byte file header
and a 40-byte information header at 2835 pixels a metre.

Usage: bmp_reference.py out.bmp
"""

import struct
import sys

WIDTH, HEIGHT = 64, 32


def main():
    rows = []
    for y in reversed(range(HEIGHT)):
        rows.append(b"".join(bytes([x * 4 & 0xFF, y * 8 & 0xFF, (x + y) & 0xFF, 0x80 | x]) for x in range(WIDTH)))
    image = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 32, 0, len(image), 2835, 2835, 0, 0)
    header = b"BM" + struct.pack("<IHHI", 14 + len(info) + len(image), 0, 0, 14 + len(info))
    with open(sys.argv[1], "wb") as out:
        out.write(header + info + image)


if __name__ == "__main__":
    main()
