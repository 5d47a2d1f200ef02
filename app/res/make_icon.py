#!/usr/bin/env python3
"""Draws the application icon (coloured shapes on black) and writes it as a 16-colour .ico.

Deterministic: the same script always writes the same bytes. Usage: make_icon.py [OUT.ico]
"""
import struct
import sys

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = 0, 9, 10, 11, 12, 13, 14, 15


def draw(size):
    """Returns size x size palette indices, top row first: a ball, a block, a tent and a star."""
    s = size / 32.0  # shapes are laid out on a 32 x 32 grid and scaled down
    img = [[BLACK] * size for _ in range(size)]

    def inside_ball(x, y):  # red ball, top left
        cx, cy, r = 9.5 * s, 9.5 * s, 7.5 * s
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    def inside_block(x, y):  # blue block, top right
        return 18 * s <= x < 30 * s and 3 * s <= y < 15 * s

    def inside_tent(x, y):  # green triangle, bottom left
        if not (18 * s <= y < 30 * s):
            return False
        half = (y - 18 * s) / 2.0 + 0.5 * s
        return abs(x - 9.5 * s) <= half

    def inside_star(x, y):  # yellow four-pointed star, bottom right
        cx, cy = 24 * s, 24 * s
        dx, dy = abs(x - cx), abs(y - cy)
        return (dx <= 1 * s and dy <= 7 * s) or (dy <= 1 * s and dx <= 7 * s) or (
            dx + dy <= 5 * s)

    for row in range(size):
        for col in range(size):
            x, y = col + 0.5, row + 0.5  # pixel centres
            if inside_ball(x, y):
                img[row][col] = RED
            elif inside_block(x, y):
                img[row][col] = BLUE
            elif inside_tent(x, y):
                img[row][col] = GREEN
            elif inside_star(x, y):
                img[row][col] = YELLOW
    # A white highlight on the ball and a magenta spot on the block, where there is room.
    if size >= 32:
        img[6][6] = img[6][7] = img[7][6] = WHITE
        for row in range(7, 11):
            for col in range(22, 26):
                img[row][col] = MAGENTA
    else:
        img[3][3] = WHITE
        img[4][12] = img[4][13] = img[5][12] = img[5][13] = MAGENTA
    return img


def dib(img):
    """The .ico image: BITMAPINFOHEADER, palette, 4-bit XOR rows and 1-bit AND rows, bottom-up."""
    size = len(img)
    xor_stride = ((size * 4 + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    xor = bytearray()
    for row in reversed(img):
        line = bytearray()
        for col in range(0, size, 2):
            line.append((row[col] << 4) | row[col + 1])
        xor += line + bytes(xor_stride - len(line))
    mask = bytes(and_stride * size)  # fully opaque
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, len(xor) + len(mask), 0,
                         0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    return header + palette + bytes(xor) + mask


def ico(sizes):
    images = [dib(draw(n)) for n in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b''.join(images)


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else 'Bonkaboo.ico'
    with open(path, 'wb') as f:
        f.write(ico([32, 16]))


if __name__ == '__main__':
    main()
