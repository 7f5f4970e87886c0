#!/usr/bin/env python3
"""Writes the Linux menu icons from the window's own icon picture.

The window draws ../../app/images/quarnel.xpm (32 x 32, VGA colours); the desktop's
application menu shows the PNGs written here, in the sizes of the hicolor theme, so that
the menu and the window show the same picture. The picture is pixel art: it is enlarged
pixel by pixel, never smoothed. Run it again whenever the picture changes; the outputs
are committed so that the build needs no Python:

    python3 packaging/linux/make_icons.py
"""
import pathlib
import re
import struct
import sys
import zlib

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent.parent / "app" / "images" / "quarnel.xpm"
SIZES = (32, 48, 64, 128, 256)


def read_xpm(path):
    """Rows of (r, g, b) pixels from a one-character-per-pixel XPM without transparency."""
    strings = re.findall(r'"([^"]*)"', path.read_text())
    width, height, colours, chars = (int(x) for x in strings[0].split()[:4])
    if chars != 1:
        sys.exit(f"{path}: expected one character per pixel")
    colour_of = {}
    for line in strings[1:1 + colours]:
        key, (_, value) = line[0], line[1:].split()[:2]  # '<char> c #RRGGBB'
        rgb = int(value.lstrip("#"), 16)
        colour_of[key] = ((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF)
    rows = strings[1 + colours:1 + colours + height]
    if len(rows) != height or any(len(row) != width for row in rows):
        sys.exit(f"{path}: the rows do not match the {width}x{height} header")
    return [[colour_of[c] for c in row] for row in rows]


def enlarged(rows, size):
    """Nearest-neighbour scaling: every target pixel takes the source pixel under it."""
    height, width = len(rows), len(rows[0])
    return [[rows[y * height // size][x * width // size] for x in range(size)] for y in range(size)]


def png_bytes(rows):
    height, width = len(rows), len(rows[0])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\x00" + bytes(value for pixel in row for value in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    rows = read_xpm(SOURCE)
    target = HERE / "icons"
    target.mkdir(exist_ok=True)
    for size in SIZES:
        (target / f"quarnel-{size}.png").write_bytes(png_bytes(enlarged(rows, size)))


if __name__ == "__main__":
    main()
