#!/usr/bin/env python3
"""Draws the application icon (coloured shapes on black) and writes it as a 16-colour .ico
(32 and 16 pixels), or one of its pictures as a PNG for the desktop's icon theme.

Deterministic: the same script always writes the same bytes.
Usage: make_icon.py [OUT.ico]  |  make_icon.py --png SIZE OUT.png  (SIZE 16, 32, 48, 64, 128, 256)
"""
import struct
import sys
import zlib

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = 0, 9, 10, 11, 12, 13, 14, 15
PNG_SIZES = (16, 32, 48, 64, 128, 256)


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
    # From 32 pixels up they are cells of the 32 x 32 grid, so larger pictures scale them.
    if size >= 32:
        for row in range(size):
            for col in range(size):
                gx, gy = int(col / s), int(row / s)
                if (gy, gx) in ((6, 6), (6, 7), (7, 6)):
                    img[row][col] = WHITE
                elif 7 <= gy < 11 and 22 <= gx < 26:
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


def png(size):
    """The same picture as the .ico's image of that size, as an 8-bit RGB PNG."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack(
            '>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = bytearray()
    for row in draw(size):
        raw.append(0)  # filter type None
        for index in row:
            raw += bytes(PALETTE[index])
    header = struct.pack('>IIBBBBB', size, size, 8, 2, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def main():
    args = sys.argv[1:]
    if args and args[0] == '--png':
        if len(args) != 3 or not args[1].isdigit() or int(args[1]) not in PNG_SIZES:
            sys.exit('usage: make_icon.py --png %s OUT.png' % '|'.join(map(str, PNG_SIZES)))
        with open(args[2], 'wb') as f:
            f.write(png(int(args[1])))
        return
    path = args[0] if args else 'Bonkaboo.ico'
    with open(path, 'wb') as f:
        f.write(ico([32, 16]))


if __name__ == '__main__':
    main()
