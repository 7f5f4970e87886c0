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
import struct
import sys
import zlib

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent.parent / "app" / "images" / "quarnel.xpm"
sys.path.insert(0, str(HERE.parent.parent / "app" / "win32"))
from vga_xpm import VGA, read_xpm  # noqa: E402  (the one XPM reader, beside the Windows writers)
SIZES = (32, 48, 64, 128, 256)


def read_rgb_rows(path):
    """Rows of (r, g, b) pixels of the window's VGA-coloured XPM picture."""
    _, _, rows = read_xpm(path)
    return [[((VGA[i] >> 16) & 0xFF, (VGA[i] >> 8) & 0xFF, VGA[i] & 0xFF) for i in row] for row in rows]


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
    rows = read_rgb_rows(SOURCE)
    target = HERE / "icons"
    target.mkdir(exist_ok=True)
    for size in SIZES:
        (target / f"quarnel-{size}.png").write_bytes(png_bytes(enlarged(rows, size)))


if __name__ == "__main__":
    main()
