#!/usr/bin/env python3
"""Converts a bitmap font in X11 PCF form (optionally gzip-compressed) into a
C++ source file holding one kit font record: the glyphs of a character range
laid side by side in one strip of 1-bit scanlines, a table of bit offsets
(glyph n starts at bit offsets[n], its width is offsets[n+1] - offsets[n])
and ascent, descent and line height.

Usage: pcf_to_font.py SOURCE.pcf[.gz] OUTPUT.cpp SYMBOL [--first N] [--last N]
                      [--height N]

--height pads the line height (extra rows below the glyphs) so that a face can
stand for a slightly larger size.
"""

import argparse
import gzip
import struct
import sys

PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_ACCELERATORS = 1 << 1
PCF_BDF_ACCELERATORS = 1 << 8
PCF_COMPRESSED_METRICS = 0x100
PCF_BYTE_MSB = 1 << 2
PCF_BIT_MSB = 1 << 3


class Table:
    def __init__(self, data, offset):
        self.data = data
        self.format = struct.unpack_from("<I", data, offset)[0]
        self.pos = offset + 4
        self.big = bool(self.format & PCF_BYTE_MSB)

    def read(self, fmt):
        fmt = (">" if self.big else "<") + fmt
        values = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += struct.calcsize(fmt)
        return values if len(values) > 1 else values[0]


def load(path):
    raw = open(path, "rb").read()
    if raw[:2] == b"\x1f\x8b":
        raw = gzip.decompress(raw)
    if raw[:4] != b"\x01fcp":
        sys.exit(f"{path}: not a PCF font")
    count = struct.unpack_from("<I", raw, 4)[0]
    tables = {}
    for i in range(count):
        kind, _fmt, _size, offset = struct.unpack_from("<IIII", raw, 8 + 16 * i)
        tables[kind] = offset
    return raw, tables


def read_metrics(raw, offset):
    t = Table(raw, offset)
    metrics = []
    if t.format & PCF_COMPRESSED_METRICS:
        count = t.read("H")
        for _ in range(count):
            left, right, width, ascent, descent = (b - 0x80 for b in t.read("5B"))
            metrics.append((left, right, width, ascent, descent))
    else:
        count = t.read("I")
        for _ in range(count):
            left, right, width, ascent, descent, _attr = t.read("5hH")
            metrics.append((left, right, width, ascent, descent))
    return metrics


def read_bitmaps(raw, offset, metrics):
    t = Table(raw, offset)
    count = t.read("I")
    offsets = [t.read("I") for _ in range(count)]
    sizes = t.read("4I")
    pad = 1 << (t.format & 3)
    base = t.pos
    msb_bits = bool(t.format & PCF_BIT_MSB)
    unit = 1 << ((t.format >> 4) & 3)
    glyphs = []
    for index, (left, right, _width, ascent, descent) in enumerate(metrics):
        w = right - left
        h = ascent + descent
        row_bytes = ((w + 7) // 8 + pad - 1) // pad * pad
        rows = []
        start = base + offsets[index]
        for y in range(h):
            row = bytearray(raw[start + y * row_bytes:start + (y + 1) * row_bytes])
            if t.big != msb_bits and unit > 1:
                # Byte order inside each scan unit differs from bit order.
                for u in range(0, len(row), unit):
                    row[u:u + unit] = row[u:u + unit][::-1]
            bits = []
            for x in range(w):
                byte = row[x // 8]
                bit = (byte >> (7 - x % 8)) & 1 if msb_bits else (byte >> (x % 8)) & 1
                bits.append(bit)
            rows.append(bits)
        glyphs.append(rows)
    del sizes
    return glyphs


def read_encodings(raw, offset):
    t = Table(raw, offset)
    min2, max2, min1, max1, default = t.read("5h")
    table = {}
    for b1 in range(min1, max1 + 1):
        for b2 in range(min2, max2 + 1):
            index = t.read("H")
            if index != 0xFFFF:
                table[(b1 << 8) | b2] = index
    return table, default


def read_accelerators(raw, tables):
    offset = tables.get(PCF_BDF_ACCELERATORS, tables.get(PCF_ACCELERATORS))
    t = Table(raw, offset)
    t.read("8B")
    ascent, descent = t.read("ii")
    return ascent, descent


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("source")
    ap.add_argument("output")
    ap.add_argument("symbol")
    ap.add_argument("--first", type=int, default=32)
    ap.add_argument("--last", type=int, default=126)
    ap.add_argument("--height", type=int, default=0)
    args = ap.parse_args()

    raw, tables = load(args.source)
    metrics = read_metrics(raw, tables[PCF_METRICS])
    glyphs = read_bitmaps(raw, tables[PCF_BITMAPS], metrics)
    encodings, default = read_encodings(raw, tables[PCF_BDF_ENCODINGS])
    ascent, descent = read_accelerators(raw, tables)
    height = max(args.height, ascent + descent)

    chars = range(args.first, args.last + 1)
    offsets = [0]
    cells = []
    for ch in chars:
        index = encodings.get(ch, encodings.get(default))
        if index is None:
            cells.append((0, None, None))
            offsets.append(offsets[-1])
            continue
        left, right, width, g_ascent, _g_descent = metrics[index]
        cells.append((width, metrics[index], glyphs[index]))
        offsets.append(offsets[-1] + width)

    total_bits = offsets[-1]
    bytes_per_line = (total_bits + 7) // 8
    strip = [bytearray(bytes_per_line) for _ in range(height)]
    for (width, metric, rows), x0 in zip(cells, offsets):
        if metric is None:
            continue
        left, right, _w, g_ascent, _d = metric
        for gy, row in enumerate(rows):
            y = ascent - g_ascent + gy
            if not 0 <= y < height:
                continue
            for gx, bit in enumerate(row):
                x = left + gx
                if bit and 0 <= x < width:
                    pos = x0 + x
                    strip[y][pos // 8] |= 0x80 >> (pos % 8)

    out = []
    out.append(f"// Generated from {args.source.split('/')[-1]} by pcf_to_font.py; do not edit.")
    out.append('#include "host/gui/peg_font.h"')
    out.append("")
    out.append("namespace {")
    out.append(f"const WORD kOffsets[] = {{{', '.join(str(o) for o in offsets)}}};")
    out.append("const UCHAR kData[] = {")
    for row in strip:
        out.append("    " + ", ".join(f"0x{b:02x}" for b in row) + ",")
    out.append("};")
    out.append("} // namespace")
    out.append("")
    if "::" not in args.symbol:
        out.append(f"extern PegFont {args.symbol};")
    out.append(f"PegFont {args.symbol} = {{1, {ascent}, {height - ascent}, {height}, "
               f"{bytes_per_line}, {args.first}, {args.last}, kOffsets, kData, nullptr}};")
    with open(args.output, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
