#!/usr/bin/env python3
"""Draws the control's toolbox bitmap (16 x 15, 4 bits) and icon (32 x 32, 4 bits).

Usage: gen_win_images.py TOOLBOX.bmp ICON.ico

Both show a card in front of a reader: our own drawing.
"""
import struct
import sys

# The 16 colours of the standard 4-bit palette (blue, green, red, 0).
PALETTE = [(0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128), (128, 0, 0), (128, 0, 128),
           (128, 128, 0), (192, 192, 192), (128, 128, 128), (0, 0, 255), (0, 255, 0),
           (0, 255, 255), (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255)]
BLACK, DARK_GREY, GREY, WHITE, BLUE, YELLOW = 0, 8, 7, 15, 12, 11


def draw(width, height):
    """Rows top-down of palette indices."""
    px = [[GREY] * width for _ in range(height)]
    # Reader body: the lower half, dark with a slot line.
    top = height // 2
    for y in range(top, height):
        for x in range(width):
            px[y][x] = DARK_GREY
    for x in range(1, width - 1):
        px[top + 1][x] = BLACK
    # Card: white with a blue stripe and a yellow chip, standing in the slot.
    cw, ch = width * 5 // 8, height * 5 // 8
    cx, cy = (width - cw) // 2, top + 2 - ch
    for y in range(cy, cy + ch):
        for x in range(cx, cx + cw):
            edge = y in (cy, cy + ch - 1) or x in (cx, cx + cw - 1)
            px[y][x] = BLACK if edge else WHITE
    for x in range(cx + 1, cx + cw - 1):
        px[cy + ch // 4][x] = BLUE
    for y in range(cy + ch // 2, cy + ch // 2 + max(2, ch // 5)):
        for x in range(cx + 2, cx + 2 + max(2, cw // 4)):
            px[y][x] = YELLOW
    return px


def dib(px, mask_rows=False):
    height, width = len(px), len(px[0])
    row_bytes = ((width * 4 + 31) // 32) * 4
    bits = b''
    for row in reversed(px):
        data = bytearray(row_bytes)
        for x, v in enumerate(row):
            data[x // 2] |= v << (4 if x % 2 == 0 else 0)
        bits += bytes(data)
    mask = b''
    if mask_rows:
        mask_row = ((width + 31) // 32) * 4
        mask = bytes(mask_row * height)  # all opaque
    header = struct.pack('<IiiHHIIiiII', 40, width, height * (2 if mask_rows else 1), 1, 4, 0,
                         len(bits) + len(mask), 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in
                       [(c[2], c[1], c[0]) for c in PALETTE])
    return header + palette + bits + mask


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    body = dib(draw(16, 15))
    with open(sys.argv[1], 'wb') as f:
        f.write(struct.pack('<2sIHHI', b'BM', 14 + len(body), 0, 0, 14 + 40 + 64) + body)
    image = dib(draw(32, 32), mask_rows=True)
    with open(sys.argv[2], 'wb') as f:
        f.write(struct.pack('<HHH', 0, 1, 1))
        f.write(struct.pack('<BBBBHHII', 32, 32, 16, 0, 1, 4, len(image), 6 + 16))
        f.write(image)
    return 0


if __name__ == '__main__':
    sys.exit(main())
