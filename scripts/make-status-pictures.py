#!/usr/bin/env python3
"""Draws the three status pictures that the driver shows in place of frames without a usable
signal, and writes them as PNG files (default: driver/streaming/pictures/images/).

Needs Pillow (Debian: python3-pil) and the DejaVu fonts (fonts-dejavu-core). The pictures are
checked in; run this only to change them.
"""

import pathlib
import struct
import sys
import zlib

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 640, 360
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

PICTURES = [
    # file, title, line below it, accent colour (R, G, B)
    ("NoSignal.png", "No signal", "Connect a source to this input", (0xE0, 0x4F, 0x4F)),
    ("Unsupported.png", "Unsupported signal", "This input cannot capture the source's format",
     (0xE8, 0xA3, 0x3A)),
    ("Locking.png", "Locking\u2026", "Waiting for the signal to settle", (0x4F, 0x9C, 0xE0)),
]


def background():
    """A dark slate picture, slightly lighter towards the middle."""
    picture = Image.new("RGB", (WIDTH, HEIGHT))
    pixels = picture.load()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            dx, dy = (x - WIDTH / 2) / WIDTH, (y - HEIGHT / 2) / HEIGHT
            light = max(0.0, 1.0 - 2.2 * (dx * dx + dy * dy) ** 0.5)
            pixels[x, y] = (int(22 + 18 * light), int(26 + 20 * light), int(34 + 24 * light))
    return picture


def centred(draw, y, text, font, fill):
    left, top, right, bottom = draw.textbbox((0, 0), text, font=font)
    draw.text(((WIDTH - (right - left)) / 2 - left, y - top), text, font=font, fill=fill)
    return bottom - top


def draw_picture(title, subtitle, accent):
    picture = background()
    draw = ImageDraw.Draw(picture)
    title_font = ImageFont.truetype(FONT_BOLD, 44)
    subtitle_font = ImageFont.truetype(FONT, 22)
    # A ring in the accent colour above the title, and a short rule below it.
    ring = 30
    cx, cy = WIDTH // 2, 112
    draw.ellipse((cx - ring, cy - ring, cx + ring, cy + ring), outline=accent, width=7)
    draw.ellipse((cx - 8, cy - 8, cx + 8, cy + 8), fill=accent)
    height = centred(draw, 168, title, title_font, (0xF4, 0xF6, 0xF8))
    rule_y = 168 + height + 22
    draw.rectangle((cx - 60, rule_y, cx + 60, rule_y + 3), fill=accent)
    centred(draw, rule_y + 22, subtitle, subtitle_font, (0xB8, 0xC0, 0xCC))
    return picture


def write_png(picture, path):
    """RGB, 8 bits, every row with the Sub filter: the cheapest filter to undo, so that loading
    the pictures at every start of a device costs little, while still compressing well."""
    width, height = picture.size
    raw = picture.tobytes()
    rows = bytearray()
    stride = width * 3
    for y in range(height):
        row = raw[y * stride:(y + 1) * stride]
        rows.append(1)
        rows += bytes(row[:3]) + bytes((row[i] - row[i - 3]) & 0xFF for i in range(3, stride))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                     chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else (
        pathlib.Path(__file__).resolve().parent.parent / "driver/streaming/pictures/images")
    out.mkdir(parents=True, exist_ok=True)
    for name, title, subtitle, accent in PICTURES:
        write_png(draw_picture(title, subtitle, accent), out / name)
        print(out / name)


if __name__ == "__main__":
    main()
