#!/usr/bin/env python3
"""Writes the glyph table of Vantor's on-screen font (plugins/Vantor/OnScreenFontGlyphs.cpp).

The glyphs are those of the public-domain misc-fixed 8x13 font of the X.Org fonts (Debian's xfonts-base,
/usr/share/fonts/X11/misc/8x13.pcf.gz). Only regenerating the table needs the font; the plug-in uses the
committed table and no font library.

Each glyph of the characters 32..126 becomes 13 bytes: one byte per row of 8 pixels, the most significant bit
leftmost, the bottom row first, the cell's bottom row lying `descent` (2) rows below the baseline. That is the
row and bit order of an OpenGL bitmap with an unpack alignment of 1.

Usage: scripts/vantor-font-table.py [font.pcf.gz] > plugins/Vantor/OnScreenFontGlyphs.cpp
"""

import gzip
import struct
import sys

PCF_PROPERTIES = 1 << 0
PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_COMPRESSED_METRICS = 0x100

CELL_WIDTH, CELL_HEIGHT = 8, 13


class Table:
    def __init__(self, data, offset):
        self.data = data
        self.pos = offset
        (self.format,) = struct.unpack_from("<I", data, offset)
        self.pos += 4
        self.order = ">" if self.format & 4 else "<"

    def read(self, fmt):
        values = struct.unpack_from(self.order + fmt, self.data, self.pos)
        self.pos += struct.calcsize(self.order + fmt)
        return values


def read_font(path):
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    if data[:4] != b"\x01fcp":
        sys.exit(f"{path}: not a PCF font")
    (count,) = struct.unpack_from("<I", data, 4)
    tables = {}
    for i in range(count):
        kind, _fmt, _size, offset = struct.unpack_from("<IIII", data, 8 + 16 * i)
        tables[kind] = offset
    return data, tables


def properties(data, offset):
    t = Table(data, offset)
    (n,) = t.read("i")
    props = [t.read("ibi") for _ in range(n)]
    if n & 3:
        t.pos += 4 - (n & 3)
    (size,) = t.read("i")
    strings = data[t.pos : t.pos + size]

    def text(at):
        return strings[at : strings.index(b"\0", at)].decode("latin-1")

    return {text(name): (text(value) if is_string else value) for name, is_string, value in props}


def metrics(data, offset):
    t = Table(data, offset)
    result = []
    if t.format & PCF_COMPRESSED_METRICS:
        (n,) = t.read("h")
        for _ in range(n):
            lsb, rsb, width, ascent, descent = (v - 0x80 for v in t.read("BBBBB"))
            result.append((lsb, rsb, width, ascent, descent))
    else:
        (n,) = t.read("i")
        for _ in range(n):
            lsb, rsb, width, ascent, descent, _attr = t.read("hhhhhH")
            result.append((lsb, rsb, width, ascent, descent))
    return result


def bitmaps(data, offset):
    t = Table(data, offset)
    (n,) = t.read("i")
    offsets = t.read(f"{n}i")
    sizes = t.read("4i")
    start = t.pos
    return t.format, offsets, data[start : start + sizes[t.format & 3]]


def encodings(data, offset):
    t = Table(data, offset)
    min2, max2, min1, max1, _default = t.read("hhhhh")
    count = (max2 - min2 + 1) * (max1 - min1 + 1)
    indices = t.read(f"{count}H")
    return min2, max2, min1, indices


def accelerators(data, offset):
    t = Table(data, offset)
    t.read("8B")
    ascent, descent, _overlap = t.read("iii")
    return ascent, descent


def glyph_rows(fmt, offsets, bits, metric, index):
    """The glyph's pixels as rows of booleans, top row first, with its metrics."""
    lsb, rsb, _width, ascent, descent = metric
    pad = 1 << (fmt & 3)
    width = rsb - lsb
    row_bytes = ((width + 7) // 8 + pad - 1) // pad * pad
    msb_first = bool(fmt & 8)
    rows = []
    for r in range(ascent + descent):
        base = offsets[index] + r * row_bytes
        row = []
        for x in range(width):
            byte = bits[base + x // 8]
            bit = (byte >> (7 - x % 8)) & 1 if msb_first else (byte >> (x % 8)) & 1
            row.append(bool(bit))
        rows.append(row)
    return rows


def read_glyphs(path, cell_width, cell_height):
    """The font's properties and the cells of the characters 32..126: rows of booleans, top row first, the
    glyphs placed on the font's baseline. Also used by scripts/brisel-font-table.py."""
    data, tables = read_font(path)
    props = properties(data, tables[PCF_PROPERTIES])
    glyph_metrics = metrics(data, tables[PCF_METRICS])
    fmt, offsets, bits = bitmaps(data, tables[PCF_BITMAPS])
    min2, max2, min1, indices = encodings(data, tables[PCF_BDF_ENCODINGS])
    font_ascent, font_descent = accelerators(data, tables[PCF_ACCELERATORS])
    if font_ascent + font_descent != cell_height:
        sys.exit(f"{path}: cell of {font_ascent}+{font_descent} rows, not {cell_height}")

    cells = []
    for code in range(32, 127):
        index = indices[code - min2] if min1 == 0 and min2 <= code <= max2 else 0xFFFF
        cell = [[False] * cell_width for _ in range(cell_height)]  # top row first
        if index != 0xFFFF:
            lsb, rsb, width, ascent, descent = glyph_metrics[index]
            rows = glyph_rows(fmt, offsets, bits, glyph_metrics[index], index)
            for r, row in enumerate(rows):
                y = font_ascent - ascent + r
                for x, on in enumerate(row):
                    cx = lsb + x
                    if on and 0 <= y < cell_height and 0 <= cx < cell_width:
                        cell[y][cx] = True
        cells.append(cell)
    return props, cells


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/fonts/X11/misc/8x13.pcf.gz"
    props, cells = read_glyphs(path, CELL_WIDTH, CELL_HEIGHT)
    glyphs = []
    for cell in cells:
        encoded = []
        for row in reversed(cell):  # bottom row first
            encoded.append(sum(1 << (7 - x) for x, on in enumerate(row) if on))
        glyphs.append(encoded)

    out = sys.stdout
    out.write("// Generated by scripts/vantor-font-table.py from the misc-fixed 8x13 font of the X.Org fonts:\n")
    out.write(f"// \"{props.get('FONT', '')}\"\n")
    out.write(f"// {props.get('COPYRIGHT', '')}\n")
    out.write("// Do not edit: change the script and run it again.\n\n")
    out.write('#include "OnScreenFont.h"\n\n')
    out.write("const u8 FontGlyphs[FontGlyphCount][FontGlyphHeight] = {\n")
    for code, rows in zip(range(32, 127), glyphs):
        shown = {32: "space", 92: "backslash"}.get(code, chr(code))
        values = ", ".join(f"0x{v:02x}" for v in rows)
        out.write(f"\t{{{values}}}, // {code} {shown}\n")
    out.write("};\n")


if __name__ == "__main__":
    main()
