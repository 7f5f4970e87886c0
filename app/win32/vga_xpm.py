"""The window's XPM pictures as Windows' 16-colour resources read them.

The glyphs and the icon are drawn in the classic VGA palette only, so that a 4-bit
bitmap or icon holds them without loss; this is the one reader every writer uses (the Windows bitmaps and icon, and the
Linux menu icons).
"""
import re
import struct
import sys

# The 16 colours of the classic Windows palette, in its order.
VGA = [
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
]

# The palette as a BMP or ICO file stores it: blue, green, red, reserved.
VGA_PALETTE = b"".join(struct.pack("<BBBB", c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0) for c in VGA)


def read_xpm(path):
    """(width, height, rows of VGA palette indices) of a one-character-per-pixel XPM."""
    strings = re.findall(r'"([^"]*)"', path.read_text())
    width, height, colours, chars = (int(x) for x in strings[0].split()[:4])
    if chars != 1:
        sys.exit(f"{path}: expected one character per pixel")
    index_of = {}
    for line in strings[1:1 + colours]:
        key, (_, value) = line[0], line[1:].split()[:2]  # '<char> c #RRGGBB'
        rgb = int(value.lstrip("#"), 16)
        if rgb not in VGA:
            sys.exit(f"{path}: colour #{rgb:06X} is not one of the 16 VGA colours")
        index_of[key] = VGA.index(rgb)
    rows = strings[1 + colours:1 + colours + height]
    if len(rows) != height or any(len(row) != width for row in rows):
        sys.exit(f"{path}: the rows do not match the {width}x{height} header")
    return width, height, [[index_of[c] for c in row] for row in rows]


def pack_nibbles(row):
    """A row of palette indices as 4-bit pixels, two to a byte, the left one high."""
    return bytes((row[x] << 4) | row[x + 1] for x in range(0, len(row), 2))
