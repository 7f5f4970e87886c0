#!/usr/bin/env python3
"""Writes quarnel.ico, the executable's icon, from the window's own icon picture.

The window draws ../images/quarnel.xpm (32 x 32, VGA colours); Windows Explorer and the
task bar show the icon resource of the .exe. Both must be the same picture, so the .ico
is made from the .xpm: one 32 x 32 image in 16 colours (4 bits per pixel, the standard
VGA palette), no transparency. Run it again whenever the picture changes:

    python3 app/win32/make_icon.py
"""
import pathlib
import re
import struct
import sys

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent / "images" / "quarnel.xpm"
TARGET = HERE / "quarnel.ico"
SIZE = 32

# The 16 colours of the classic Windows palette, in its order.
VGA = [
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
]


def read_xpm(path):
    """Rows of palette indices from a one-character-per-pixel XPM in VGA colours."""
    strings = re.findall(r'"([^"]*)"', path.read_text())
    width, height, colours, chars = (int(x) for x in strings[0].split()[:4])
    if (width, height, chars) != (SIZE, SIZE, 1):
        sys.exit(f"{path}: expected a {SIZE}x{SIZE} picture with one character per pixel")
    index_of = {}
    for line in strings[1:1 + colours]:
        key, (_, value) = line[0], line[1:].split()[:2]  # '<char> c #RRGGBB'
        rgb = int(value.lstrip("#"), 16)
        if rgb not in VGA:
            sys.exit(f"{path}: colour #{rgb:06X} is not one of the 16 VGA colours")
        index_of[key] = VGA.index(rgb)
    rows = strings[1 + colours:1 + colours + height]
    return [[index_of[c] for c in row] for row in rows]


def ico_bytes(rows):
    xor = bytearray()
    for row in reversed(rows):  # bottom-up
        for x in range(0, SIZE, 2):
            xor.append((row[x] << 4) | row[x + 1])
    mask = bytes(SIZE * SIZE // 8)  # every pixel opaque; rows of 4 bytes need no padding
    palette = b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0) for c in VGA)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    image = header + palette + bytes(xor) + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 22)
    return directory + image


if __name__ == "__main__":
    TARGET.write_bytes(ico_bytes(read_xpm(SOURCE)))
    print(f"wrote {TARGET}")
