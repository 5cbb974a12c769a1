#!/usr/bin/env python3
"""Writes the About box picture: a 200 x 200, 8-bit, 256-colour uncompressed bitmap.

The picture shows the four YM3812 operator waveforms drawn as glowing traces over a dark
gradient, and a row of nine channel level bars. Standard library only; the output is
deterministic.

    tools/make_about_bitmap.py [OUTPUT]   (default: src/host/about.bmp)
"""
import math
import os
import struct
import sys

SIZE = 200

# Palette: 0-127 background gradient (ink blue to violet), 128-191 trace glow (violet to
# cyan to white), 192-223 bar colours (green to amber to red), 224-255 grey frame shades.
def palette():
    colours = []
    for i in range(128):
        t = i / 127
        colours.append((int(12 + 58 * t), int(8 + 18 * t), int(34 + 70 * t)))
    for i in range(64):
        t = i / 63
        if t < 0.5:
            u = t / 0.5
            colours.append((int(110 - 70 * u), int(60 + 160 * u), int(200 + 55 * u)))
        else:
            u = (t - 0.5) / 0.5
            colours.append((int(40 + 215 * u), int(220 + 35 * u), 255))
    for i in range(32):
        t = i / 31
        if t < 0.6:
            u = t / 0.6
            colours.append((int(40 + 200 * u), int(200 + 20 * u), 60))
        else:
            u = (t - 0.6) / 0.4
            colours.append((240, int(220 - 170 * u), int(60 - 20 * u)))
    for i in range(32):
        v = int(60 + 160 * i / 31)
        colours.append((v, v, v))
    return colours


def waveform(kind, phase):
    """The four OPL2 waveforms: sine, half sine, absolute sine, quarter (pulse) sine."""
    s = math.sin(phase)
    if kind == 0:
        return s
    if kind == 1:
        return max(s, 0.0)
    if kind == 2:
        return abs(s)
    return abs(s) if (phase % math.pi) < math.pi / 2 else 0.0


def picture():
    pixels = [[0] * SIZE for _ in range(SIZE)]  # top row first
    cx, cy = SIZE * 0.5, SIZE * 0.42
    for y in range(SIZE):
        for x in range(SIZE):
            d = math.hypot(x - cx, y - cy) / (SIZE * 0.75)
            pixels[y][x] = max(0, min(127, int(127 * (1.0 - d))))
    # Four waveform traces, one per band, with a soft glow.
    glow = [[0.0] * SIZE for _ in range(SIZE)]
    for kind in range(4):
        base = 28 + kind * 34
        for x in range(12, SIZE - 12):
            phase = (x - 12) / (SIZE - 24) * 4 * math.pi
            v = waveform(kind, phase)
            yc = base + 12 - v * 12 if kind else base + 1 - v * 13
            for y in range(max(0, int(yc) - 5), min(SIZE, int(yc) + 6)):
                g = math.exp(-((y - yc) ** 2) / 3.0)
                glow[y][x] = max(glow[y][x], g)
    for y in range(SIZE):
        for x in range(SIZE):
            if glow[y][x] > 0.08:
                pixels[y][x] = 128 + min(63, int(63 * glow[y][x]))
    # Nine channel level bars along the bottom.
    levels = [0.55, 0.8, 0.4, 0.95, 0.65, 0.3, 0.75, 0.5, 0.85]
    for channel, level in enumerate(levels):
        x0 = 16 + channel * 19
        height = int(42 * level)
        for y in range(SIZE - 10 - height, SIZE - 10):
            t = (SIZE - 10 - y) / 42
            for x in range(x0, x0 + 13):
                pixels[y][x] = 192 + min(31, int(31 * t))
    # A two-pixel frame.
    for i in range(SIZE):
        for w in range(2):
            shade = 224 + (31 if w == 0 else 16)
            pixels[w][i] = pixels[SIZE - 1 - w][i] = shade
            pixels[i][w] = pixels[i][SIZE - 1 - w] = shade
    return pixels


def bitmap_bytes():
    colours = palette()
    assert len(colours) == 256
    rows = picture()
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 8, 0, SIZE * SIZE, 2835, 2835, 256, 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in colours)
    body = b"".join(bytes(row) for row in reversed(rows))  # bottom row first; 200 is a multiple of 4
    dib = header + table + body
    assert len(dib) == 41064
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(dib), 0, 0, 14 + 40 + 1024)
    return file_header + dib


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "src", "host", "about.bmp")
    with open(out, "wb") as f:
        f.write(bitmap_bytes())


if __name__ == "__main__":
    main()
