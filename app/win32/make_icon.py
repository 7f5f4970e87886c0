#!/usr/bin/env python3
"""Writes quarnel.ico, the executable's icon, from the window's own icon picture.

The window draws ../images/quarnel.xpm (32 x 32, VGA colours); Windows Explorer and the
task bar show the icon resource of the .exe. Both must be the same picture, so the .ico
is made from the .xpm: one 32 x 32 image in 16 colours (4 bits per pixel, the standard
VGA palette), no transparency. Run it again whenever the picture changes:

    python3 app/win32/make_icon.py
"""
import pathlib
import struct
import sys

from vga_xpm import VGA_PALETTE, pack_nibbles, read_xpm

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent / "images" / "quarnel.xpm"
TARGET = HERE / "quarnel.ico"
SIZE = 32


def read_icon(path):
    """Rows of palette indices of the icon picture, which must be SIZE x SIZE."""
    width, height, rows = read_xpm(path)
    if (width, height) != (SIZE, SIZE):
        sys.exit(f"{path}: expected a {SIZE}x{SIZE} picture")
    return rows


def ico_bytes(rows):
    xor = b"".join(pack_nibbles(row) for row in reversed(rows))  # bottom-up
    mask = bytes(SIZE * SIZE // 8)  # every pixel opaque; rows of 4 bytes need no padding
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    image = header + VGA_PALETTE + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 22)
    return directory + image


if __name__ == "__main__":
    TARGET.write_bytes(ico_bytes(read_icon(SOURCE)))
    print(f"wrote {TARGET}")
