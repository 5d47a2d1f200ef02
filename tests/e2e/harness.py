"""What the end-to-end scripts share: the checks and their count, skipping a run that cannot be
made here, a private X server, screen images and the banner in them, and the stored setting.

A script counts its checks with check() and ends with finish(); a run that cannot start what it
needs raises Skip (or returns skipped()), which ctest takes as skipped by the exit code SKIP.
"""

import os
import re
import subprocess
import time

SKIP = 77  # the exit code the tests' SKIP_RETURN_CODE names

FAILURES = []
PASSED = [0]


class Skip(Exception):
    """What the run needs cannot be had on this machine; the message says what."""


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if cond:
        PASSED[0] += 1
    else:
        FAILURES.append(what)
    return cond


def finish(label):
    """The count of checks under `label`, and the script's exit code: 1 when one failed."""
    print("%s: %d passed, %d failed" % (label, PASSED[0], len(FAILURES)), flush=True)
    return 1 if FAILURES else 0


def skipped(why):
    """Says why the run is skipped; returns the exit code that says so."""
    print("SKIP: %s" % why, flush=True)
    return SKIP


class XServer:
    """Xvfb on a free display of its own choosing, never resetting (a reset drops the keymap)."""

    def __init__(self, width=1024, height=768):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % (width, height),
             "-noreset", "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        data = b""
        while not data.endswith(b"\n"):
            chunk = os.read(r, 16)
            if not chunk:
                break
            data += chunk
        os.close(r)
        self.display = ":" + data.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)

    def toy_env(self, prefix, **extra):
        """The toy's environment on this server: the hive in `prefix`, its state below it, and
        no Wayland display (SDL would prefer it to this server)."""
        env = dict(self.env, BONKABOO_PREFIX=prefix, XDG_STATE_HOME=os.path.join(prefix, "state"),
                   **extra)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def run(self, *cmd):
        return subprocess.run(list(cmd), env=self.env, capture_output=True, timeout=60)

    def keymap(self):
        return self.run("xkbcomp", "-xkb", self.display, "-").stdout

    def key(self, *keys):
        self.run("xdotool", "key", "--delay", "80", *keys)

    def screenshot(self):
        return Image(self.run("import", "-window", "root", "-depth", "8", "ppm:-").stdout)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class Image:
    """A screenshot as 8-bit RGB; `ok` is false when none could be read."""

    # The header ends with exactly one whitespace byte: the pixels start right after it,
    # whatever their first bytes are.
    HEADER = re.compile(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s")

    def __init__(self, ppm):
        m = self.HEADER.match(ppm)
        self.ok = m is not None and int(m.group(3)) == 255
        self.width = int(m.group(1)) if self.ok else 0
        self.height = int(m.group(2)) if self.ok else 0
        self.data = ppm[m.end():m.end() + self.width * self.height * 3] if self.ok else b""
        self.ok = self.ok and len(self.data) == self.width * self.height * 3

    @classmethod
    def from_rgb(cls, width, height, rgb):
        return cls(b"P6\n%d %d\n255\n" % (width, height) + rgb)

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return None
        i = (y * self.width + x) * 3
        return tuple(self.data[i: i + 3])

    def count(self, colour, top, bottom):
        """The pixels of `colour` in the rows from `top` to before `bottom`."""
        return self.count_in(colour, 0, top, self.width, bottom)

    def count_in(self, colour, left, top, right, bottom):
        """The pixels of `colour` in the box from (left, top) to before (right, bottom)."""
        want = bytes(colour)
        n = 0
        for y in range(max(top, 0), min(bottom, self.height)):
            row = self.data[(y * self.width + max(left, 0)) * 3:
                            (y * self.width + min(right, self.width)) * 3]
            n += sum(1 for i in range(0, len(row), 3) if row[i: i + 3] == want)
        return n

    def row_has(self, y, colour, width):
        """Whether row y holds a pixel of `colour` in its first `width` columns."""
        want = bytes(colour)
        row = self.data[y * self.width * 3: (y * self.width + min(width, self.width)) * 3]
        i = row.find(want)
        while i >= 0:
            if i % 3 == 0:
                return True
            i = row.find(want, i + 1)
        return False


def wait_for(screen, cond, timeout=10.0):
    """Screenshots of `screen` (anything with screenshot()) until cond(image) holds or the time
    is up: (the last image, whether it held)."""
    end = time.time() + timeout
    img = screen.screenshot()
    while not cond(img) and time.time() < end:
        time.sleep(0.1)
        img = screen.screenshot()
    return img, cond(img)


# ---- the banner: its text in the colour of the last stroke, across the top of the canvas ----

def banner_in(colour, left=0, right=None, bottom=90):
    """A condition for wait_for: the banner's text in `colour` above row `bottom`, between the
    columns `left` and `right` (the monitor the canvas is on; the whole width by default)."""
    def shown(img):
        return img.ok and img.count_in(colour, left, 0, img.width if right is None else right,
                                       bottom) >= 30
    return shown


def rows_in_colour(img, colour, width):
    """The first and last rows of the top band (400 rows) holding `colour` in their first
    `width` columns: the banner's extent where its text keeps its colour. None when none do."""
    rows = [y for y in range(0, min(400, img.height)) if img.row_has(y, colour, width)]
    return (rows[0], rows[-1]) if rows else None


def rows_lit(img, bottom):
    """The first and last rows above `bottom` with anything not black on them: the banner's
    extent on a fresh canvas, where the text need not keep its colour (a scaled output smooths
    it). None when all are black."""
    rows = [y for y in range(min(bottom, img.height))
            if img.data[y * img.width * 3: (y + 1) * img.width * 3].strip(b"\0")]
    return (rows[0], rows[-1]) if rows else None


# ---- files the toy leaves ----

def read_text(path):
    """The file's text, or "" when it cannot be read."""
    try:
        with open(path, "rb") as f:
            return f.read().decode(errors="replace")
    except OSError:
        return ""


def stored_sound(prefix):
    """The sound setting in the hive under `prefix` (BONKABOO_PREFIX), or None without one."""
    m = re.search(r'"Sound"=dword:([0-9a-f]{8})', read_text(os.path.join(prefix, "system.reg")))
    return int(m.group(1), 16) if m else None


def cpu_seconds(pid):
    """The user and system time the process has used."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
