"""What the toy draws and plays for a run of keys: the fixed sequence, replayed in Python."""

import math

START_SEED = 0xEA38A250
STROKES_PER_CLEAR = 50
FIRST_BANNER = (210, 24, 21)  # the banner's colour at start-up, from the fixed sequence


class Model:
    """Follows the generator through wipes, strokes and beeps on a client of W x H."""

    def __init__(self, width, height, sound=True):
        self.seed = START_SEED
        self.width = max(width, 1)
        self.height = max(height, 1)
        self.sound = sound
        self.strokes = 0
        self.banner = None  # the last banner's text colour, as (r, g, b)
        self.tones = []  # pitches in Hz, in order
        self.shapes = []  # every shape painted: (kind, fill, coordinates)
        self.window = True

    def next(self):
        self.seed = (self.seed * 69069 + 1) & 0xFFFFFFFF
        return self.seed

    def _banner(self):
        blue = self.next() % 255
        green = self.next() % 255
        red = self.next() % 255
        self.banner = (red, green, blue)

    def wipe(self):
        if self.window:
            self._banner()

    def stroke(self):
        if self.window:
            fill = (self.next() % 255, self.next() % 255, self.next() % 255)
            c = []
            for i in range(8):
                c.append(self.next() % (self.width if i % 2 == 0 else self.height))
            kind = self.next() % 5
            self.shapes.append((kind, fill, c))
            self._banner()
        if self.sound:
            self.tones.append(37 + self.next() % 32730)
        self.strokes += 1
        if self.strokes % STROKES_PER_CLEAR == 0:
            self.wipe()

    def sound_command(self):
        self.sound = not self.sound
        self.stroke()

    def exit_command(self):
        self.window = False
        self.stroke()


def inside_point(kind, c):
    """A client point well inside a shape, away from its outline, or None when it is too thin."""
    x1, y1, x2, y2, x3, y3, x4, y4 = c
    left, right = min(x1, x2), max(x1, x2)
    top, bottom = min(y1, y2), max(y1, y2)
    if right - left < 24 or bottom - top < 24:
        return None
    cx, cy = (left + right) / 2.0, (top + bottom) / 2.0
    rx, ry = (right - left) / 2.0, (bottom - top) / 2.0
    if kind in (0, 1, 2):
        return int(cx), int(cy)
    # Chord and pie: counter-clockwise on the screen from the first radial to the second.
    a1 = math.atan2((y3 - cy) / ry, (x3 - cx) / rx)
    a2 = math.atan2((y4 - cy) / ry, (x4 - cx) / rx)
    span = (a1 - a2) % (2 * math.pi)
    if span == 0:
        span = 2 * math.pi
    mid = a1 - span / 2
    small = min(rx, ry)
    if kind == 4:  # pie: halfway out along the middle radial
        if 0.6 * min(span, math.pi) * small < 12:
            return None
        r = 0.6
    else:  # chord: between the chord line and the arc
        inner = math.cos(span / 2) if span < math.pi else -0.5
        if (1 - inner) * small < 24:
            return None
        r = (1 + inner) / 2
    return int(cx + r * rx * math.cos(mid)), int(cy + r * ry * math.sin(mid))
