#!/usr/bin/env python3
"""Draws KRPANEL's icon, panel/panel.ico: a touch screen with a calibration target on it.

Two images, 32 x 32 and 16 x 16, 32-bit colour with an alpha channel and the AND mask a classic
.ico carries. Run it again after changing the drawing: python3 scripts/make_panel_icon.py
"""
import os
import struct

NAVY = (0, 0, 128, 255)
GREY = (192, 192, 192, 255)
WHITE = (255, 255, 255, 255)
RED = (255, 0, 0, 255)
CLEAR = (0, 0, 0, 0)


def picture(size):
    """The icon at one size, as rows of RGBA tuples, top row first."""
    px = [[CLEAR] * size for _ in range(size)]
    edge = max(1, size // 16)
    for y in range(size):
        for x in range(size):
            inside = edge <= x < size - edge and edge <= y < size - edge
            px[y][x] = WHITE if inside else NAVY
    # The bezel's grey band just inside the frame.
    for i in range(edge, size - edge):
        for band in range(edge, 2 * edge):
            px[band][i] = px[size - 1 - band][i] = GREY
            px[i][band] = px[i][size - 1 - band] = GREY
    # The target: a cross-hair at the centre, its arms a quarter of the icon.
    c = size // 2
    arm = size // 4
    thick = max(1, size // 16)
    for d in range(-arm, arm + 1):
        for t in range(thick):
            px[c - thick // 2 + t][c + d] = RED
            px[c + d][c - thick // 2 + t] = RED
    return px


def dib(px):
    """The image as an icon's DIB: header, bottom-up BGRA rows, then the 1-bit AND mask."""
    size = len(px)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(px) for (r, g, b, a) in row)
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(px):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + bytes(mask)


def main():
    images = [dib(picture(s)) for s in (32, 16)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip((32, 16), images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "panel", "panel.ico")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
