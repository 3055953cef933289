#!/usr/bin/env python3
"""Writes the web form explorer's nine 16x16 tree pictures and the 32x32
title picture of the URL-list wizard and the submit tester (PNG) into
resources/images/webtools/ (or the folder given). Run by hand; the pictures
are committed."""
import os
import struct
import sys
import zlib

W = H = 16
CLEAR = (0, 0, 0, 0)
INK = (64, 64, 64, 255)
WHITE = (255, 255, 255, 255)
BLUE = (40, 90, 200, 255)
GREY = (200, 200, 200, 255)
DARK = (120, 120, 120, 255)


def canvas():
    return [[CLEAR] * W for _ in range(H)]


def rect(c, x0, y0, x1, y1, fill=None, edge=INK):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            on_edge = x in (x0, x1) or y in (y0, y1)
            if on_edge and edge:
                c[y][x] = edge
            elif fill:
                c[y][x] = fill


def line(c, x0, y0, x1, y1, colour=INK):
    steps = max(abs(x1 - x0), abs(y1 - y0)) or 1
    for i in range(steps + 1):
        c[round(y0 + (y1 - y0) * i / steps)][round(x0 + (x1 - x0) * i / steps)] = colour


def disc(c, cx, cy, r, colour):
    for y in range(H):
        for x in range(W):
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                c[y][x] = colour


def ring(c, cx, cy, r, colour):
    for y in range(H):
        for x in range(W):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            if r - 0.7 <= d <= r + 0.3:
                c[y][x] = colour


def pictures():
    out = {}
    c = canvas()  # a page with lines
    rect(c, 2, 1, 13, 14, WHITE)
    for y in (4, 7, 10):
        line(c, 4, y, 11, y, BLUE)
    out["Form"] = c
    c = canvas()  # a text box with a caret
    rect(c, 0, 4, 15, 11, WHITE)
    line(c, 3, 6, 3, 9, INK)
    out["TextBox"] = c
    c = canvas()  # a text box with dots
    rect(c, 0, 4, 15, 11, WHITE)
    for x in (3, 7, 11):
        rect(c, x, 7, x + 1, 8, INK, INK)
    out["Password"] = c
    c = canvas()  # a ticked box
    rect(c, 2, 2, 13, 13, WHITE)
    line(c, 4, 8, 6, 11, BLUE)
    line(c, 6, 11, 11, 4, BLUE)
    out["CheckBox"] = c
    c = canvas()  # a chosen option
    disc(c, 7.5, 7.5, 6.5, WHITE)
    ring(c, 7.5, 7.5, 6.5, INK)
    disc(c, 7.5, 7.5, 2.6, BLUE)
    out["RadioButton"] = c
    c = canvas()  # a box with its arrow
    rect(c, 0, 4, 15, 11, WHITE)
    rect(c, 10, 4, 15, 11, GREY)
    for i in range(3):
        line(c, 11 + i, 6 + i, 14 - i, 6 + i, INK)
    out["DropDownList"] = c
    c = canvas()  # a list
    rect(c, 1, 1, 14, 14, WHITE)
    rect(c, 2, 5, 13, 7, BLUE, None)
    for y in (3, 10, 12):
        line(c, 3, y, 12, y, DARK)
    out["ListBox"] = c
    c = canvas()  # a raised button
    rect(c, 0, 3, 15, 12, GREY)
    line(c, 1, 4, 14, 4, WHITE)
    line(c, 1, 4, 1, 11, WHITE)
    line(c, 1, 11, 14, 11, DARK)
    line(c, 14, 4, 14, 11, DARK)
    out["Button"] = c
    c = canvas()  # a dashed box
    for x in range(0, 16, 3):
        line(c, x, 4, min(x + 1, 15), 4, DARK)
        line(c, x, 11, min(x + 1, 15), 11, DARK)
    for y in range(4, 12, 3):
        line(c, 0, y, 0, min(y + 1, 11), DARK)
        line(c, 15, y, 15, min(y + 1, 11), DARK)
    out["Hidden"] = c
    return out


def title():
    """A list of addresses: a page with bulleted lines and a blue ring."""
    global W, H
    W = H = 32
    c = canvas()
    rect(c, 4, 2, 25, 29, WHITE)
    for y in (8, 13, 18, 23):
        rect(c, 7, y - 1, 9, y + 1, BLUE, BLUE)
        line(c, 12, y, 22, y, DARK)
    ring(c, 24.5, 24.5, 5.5, BLUE)
    ring(c, 24.5, 24.5, 4.5, BLUE)
    line(c, 19, 24, 30, 24, BLUE)
    line(c, 24, 19, 24, 30, BLUE)
    return c


def png(pixels):
    raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p) for p in row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "..", "resources", "images", "webtools")
    os.makedirs(folder, exist_ok=True)
    for name, pixels in pictures().items():
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(png(pixels))
    pixels = title()
    with open(os.path.join(folder, "Title.png"), "wb") as f:
        f.write(png(pixels))


if __name__ == "__main__":
    main()
