#!/usr/bin/env python3
"""Writes the window's bitmap resources from the pictures in ../images.

The Win32 window loads its pictures as BMP resources, which Windows reads without any
image library:
  BitBtn1.bmp .. BitBtn4.bmp  the button glyphs: 32 x 16, 16 colours (4 bits per pixel,
                              the VGA palette), the enabled image left, the greyed one
                              right; the window draws the bottom-left pixel's colour
                              transparent, as the .xpm files intend
  Image1.bmp                  the right panel's picture: 80 x 45, 32 bits per pixel,
                              alpha premultiplied, as AlphaBlend wants it
Only Python's standard library is used. Run it again whenever a picture changes:

    python3 app/win32/make_bitmaps.py
"""
import pathlib
import struct
import sys
import zlib

from vga_xpm import VGA_PALETTE, pack_nibbles, read_xpm

HERE = pathlib.Path(__file__).resolve().parent
IMAGES = HERE.parent / "images"

def bmp_file(width, height, bits, palette, pixel_rows):
    """A BMP file: BITMAPFILEHEADER, BITMAPINFOHEADER, palette, bottom-up rows."""
    stride = (width * bits + 31) // 32 * 4
    data = b"".join(row.ljust(stride, b"\0") for row in reversed(pixel_rows))
    colours = len(palette) // 4
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data), 2835, 2835, colours, 0)
    offset = 14 + len(info) + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    return header + info + palette + data


def glyph_bmp(path):
    width, height, rows = read_xpm(path)
    if (width, height) != (32, 16):
        sys.exit(f"{path}: a glyph is 32 x 16 (enabled and greyed side by side)")
    return bmp_file(width, height, 4, VGA_PALETTE, [pack_nibbles(row) for row in rows])


def read_png_rgba(path):
    """(width, height, rows of (r, g, b, a)) of an 8-bit RGBA, non-interlaced PNG."""
    blob = path.read_bytes()
    if blob[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    pos, idat, ihdr = 8, b"", None
    while pos < len(blob):
        length, kind = struct.unpack(">I4s", blob[pos:pos + 8])
        body = blob[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour_type, _, _, interlace = ihdr
    if (depth, colour_type, interlace) != (8, 6, 0):
        sys.exit(f"{path}: expected 8-bit RGBA without interlacing")
    raw = zlib.decompress(idat)
    stride, channels = width * 4, 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            up_left = previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else up_left
                line[x] = (line[x] + predictor) & 0xFF
        rows.append([tuple(line[x:x + 4]) for x in range(0, stride, 4)])
        previous = line
    return width, height, rows


def picture_bmp(path):
    width, height, rows = read_png_rgba(path)
    packed = []
    for row in rows:
        out = bytearray()
        for r, g, b, a in row:
            out += bytes(((b * a + 127) // 255, (g * a + 127) // 255, (r * a + 127) // 255, a))
        packed.append(bytes(out))
    return bmp_file(width, height, 32, b"", packed)


if __name__ == "__main__":
    outputs = {f"BitBtn{n}.bmp": glyph_bmp(IMAGES / f"BitBtn{n}.xpm") for n in range(1, 5)}
    outputs["Image1.bmp"] = picture_bmp(IMAGES / "Image1.png")
    for name, blob in outputs.items():
        (HERE / name).write_bytes(blob)
        print(f"wrote {HERE / name}")
