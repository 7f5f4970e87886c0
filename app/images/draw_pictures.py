#!/usr/bin/env python3
"""Draws the window's pictures into this folder.

The button glyphs and the application icon are 16-colour XPM files (the classic VGA
palette), the panel picture an 80 x 45 RGBA PNG with soft edges. Run it again after
changing a drawing; the outputs are committed so that the build needs no Python.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The 16 colours of the classic palette.
BLACK, MAROON, GREEN, OLIVE = (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0)
NAVY, PURPLE, TEAL, GRAY = (0, 0, 128), (128, 0, 128), (0, 128, 128), (128, 128, 128)
SILVER, RED, LIME, YELLOW = (192, 192, 192), (255, 0, 0), (0, 255, 0), (255, 255, 0)
BLUE, FUCHSIA, AQUA, WHITE = (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)

# The glyphs' transparent colour: the button draws every pixel of the bottom-left
# pixel's colour as see-through, so it must not occur inside a drawing.
KEY = OLIVE


class Canvas:
    def __init__(self, width, height, fill):
        self.width, self.height = width, height
        self.px = [[fill] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        for x in range(x0, x1 + 1):
            self.put(x, y0, colour)
            self.put(x, y1, colour)
        for y in range(y0, y1 + 1):
            self.put(x0, y, colour)
            self.put(x1, y, colour)

    def disc(self, cx, cy, r, colour):
        for y in range(self.height):
            for x in range(self.width):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, colour)

    def ring(self, cx, cy, r_out, r_in, colour):
        for y in range(self.height):
            for x in range(self.width):
                d = (x - cx) ** 2 + (y - cy) ** 2
                if r_in * r_in < d <= r_out * r_out:
                    self.put(x, y, colour)

    def line(self, x0, y0, x1, y1, colour, thick=0):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            x = round(x0 + (x1 - x0) * i / steps)
            y = round(y0 + (y1 - y0) * i / steps)
            for dx in range(-thick, thick + 1):
                self.put(x + dx, y, colour)

    def pattern(self, x0, y0, rows, colours):
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch != ".":
                    self.put(x0 + dx, y0 + dy, colours[ch])


def sheet_of_paper(c):
    c.rect(3, 1, 12, 14, WHITE)
    c.frame(2, 0, 13, 15, BLACK)
    c.rect(10, 1, 12, 3, SILVER)  # dog-ear
    c.line(10, 1, 12, 3, GRAY)
    for y in (4, 6, 8, 10, 12):
        c.line(4, y, 11 if y != 12 else 8, y, NAVY)


def desktop_computer(c):
    c.rect(1, 0, 14, 10, SILVER)
    c.frame(1, 0, 14, 10, BLACK)
    c.rect(3, 2, 12, 8, NAVY)
    c.rect(4, 3, 7, 4, AQUA)
    c.rect(6, 11, 9, 12, GRAY)
    c.rect(2, 13, 13, 15, SILVER)
    c.frame(2, 13, 13, 15, BLACK)
    c.put(11, 14, LIME)


def question_mark(c):
    c.disc(7.5, 7.5, 7.6, BLACK)
    c.disc(7.5, 7.5, 6.6, YELLOW)
    c.pattern(5, 3, [
        ".rrrr.",
        "rr..rr",
        "....rr",
        "...rr.",
        "..rr..",
        "..rr..",
        "......",
        "..rr..",
        "..rr..",
    ], {"r": RED})


def prohibition_over_exclamation(c):
    c.pattern(6, 2, [
        "rrrr",
        "rrrr",
        ".rr.",
        ".rr.",
        ".rr.",
        ".rr.",
        ".rr.",
        "....",
        ".rr.",
        ".rr.",
    ], {"r": BLACK})
    c.ring(7.5, 7.5, 7.6, 5.8, RED)
    c.line(3, 3, 12, 12, RED, thick=1)


def greyed(colour):
    if colour == KEY:
        return KEY
    luminance = 0.3 * colour[0] + 0.59 * colour[1] + 0.11 * colour[2]
    return GRAY if luminance < 160 else WHITE


def glyph(draw):
    image = Canvas(32, 16, KEY)
    enabled = Canvas(16, 16, KEY)
    draw(enabled)
    for y in range(16):
        for x in range(16):
            image.put(x, y, enabled.px[y][x])
            image.put(16 + x, y, greyed(enabled.px[y][x]))
    # The bottom-left pixel names the transparent colour.
    image.put(0, 15, KEY)
    return image


def write_xpm(name, canvas):
    colours = sorted({c for row in canvas.px for c in row})
    symbols = " .XoO+@#$%&*=-;:"
    code = {c: symbols[i] for i, c in enumerate(colours)}
    lines = ['"%d %d %d 1",' % (canvas.width, canvas.height, len(colours))]
    lines += ['"%s c #%02X%02X%02X",' % (code[c], *c) for c in colours]
    lines += ['"%s",' % "".join(code[c] for c in row) for row in canvas.px]
    lines[-1] = lines[-1].rstrip(",")
    text = "/* XPM */\nstatic const char* const %s[] = {\n%s\n};\n" % (name, "\n".join(lines))
    with open(os.path.join(HERE, name + ".xpm"), "w") as f:
        f.write(text)


def application_icon():
    c = Canvas(32, 32, TEAL)
    c.rect(0, 0, 31, 31, TEAL)
    # a media player with its screen, and a green arrow bringing it firmware
    c.rect(3, 14, 28, 27, SILVER)
    c.frame(3, 14, 28, 27, BLACK)
    c.rect(6, 17, 19, 24, NAVY)
    c.rect(7, 18, 11, 19, AQUA)
    c.disc(24, 20.5, 2.2, RED)
    c.rect(22, 24, 26, 25, GRAY)
    c.rect(13, 2, 18, 8, LIME)
    c.pattern(9, 9, [
        "gggggggggggggg",
        ".gggggggggggg.",
        "..gggggggggg..",
        "...gggggggg...",
        "....gggggg....",
    ], {"g": LIME})
    c.frame(0, 0, 31, 31, NAVY)
    return c


PALETTE16 = [BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER,
             GRAY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE]


def write_png(name, width, height, rgba):
    raw = b"".join(b"\0" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(HERE, name + ".png"), "wb") as f:
        f.write(png)


def rounded_box_coverage(x, y, x0, y0, x1, y1, r):
    """Share of the pixel (x, y) inside a rounded rectangle, 4 x 4 supersampled."""
    inside = 0
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
            cx = min(max(px, x0 + r), x1 - r)
            cy = min(max(py, y0 + r), y1 - r)
            if (px - cx) ** 2 + (py - cy) ** 2 <= r * r:
                inside += 1
    return inside / 16


def panel_picture():
    """A player with a lit screen and a download arrow, on a soft shadow."""
    w, h = 80, 45
    rgba = [0] * (w * h * 4)

    def blend(x, y, colour, alpha):
        i = (y * w + x) * 4
        a0 = rgba[i + 3] / 255
        a = alpha + a0 * (1 - alpha)
        if a <= 0:
            return
        for k in range(3):
            rgba[i + k] = round((colour[k] * alpha + rgba[i + k] * a0 * (1 - alpha)) / a)
        rgba[i + 3] = round(a * 255)

    for y in range(h):
        for x in range(w):
            shadow = rounded_box_coverage(x, y, 5, 20, 78, 44, 5)
            blend(x, y, (0, 0, 0), 0.35 * shadow)
            body = rounded_box_coverage(x, y, 2, 17, 75, 41, 5)
            shade = 60 + round(40 * (y - 17) / 24)
            blend(x, y, (shade, shade, shade + 10), body)
            screen = rounded_box_coverage(x, y, 7, 21, 50, 37, 2)
            glow = 0.5 + 0.5 * math.cos((x - 7) / 43 * math.pi / 2)
            blend(x, y, (round(40 + 60 * glow), round(110 + 90 * glow), 255), screen)
            for cx, cy, colour in ((59, 29, (230, 40, 40)), (68, 29, (60, 200, 60))):
                knob = max(0.0, min(1.0, 3.2 - math.hypot(x + 0.5 - cx, y + 0.5 - cy)))
                blend(x, y, colour, knob)
            # the arrow above the player
            in_shaft = 35 <= x + 0.5 <= 45 and 1 <= y + 0.5 <= 9
            in_head = 9 <= y + 0.5 <= 16 and abs(x + 0.5 - 40) <= (16 - (y + 0.5)) * 1.2
            if in_shaft or in_head:
                blend(x, y, (40, 190, 60), 0.95)
    write_png("Image1", w, h, rgba)


def main():
    write_xpm("BitBtn1", glyph(sheet_of_paper))
    write_xpm("BitBtn2", glyph(desktop_computer))
    write_xpm("BitBtn3", glyph(question_mark))
    write_xpm("BitBtn4", glyph(prohibition_over_exclamation))
    write_xpm("quarnel", application_icon())
    panel_picture()


if __name__ == "__main__":
    main()
