#!/usr/bin/env python3
"""Installs a build into a temporary DESTDIR and checks what a Linux desktop will find there.

  check_install.py BUILD_DIR PREFIX ICON.ico VERSION

The program must land in PREFIX/games, the menu entry in PREFIX/share/applications (passing
desktop-file-validate, its Exec the installed program's full path), and the hicolor icons
must be PNGs of the program's own drawing: at 16 and 32 pixels exactly the .ico's pictures,
so the menu and the window show the same icon, and the larger ones that drawing scaled up.
The software centres' metadata passes appstreamcli validate, and it, the changelog and the
manual page name VERSION.
"""

import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

FAILURES = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        FAILURES.append(what)
    return cond


def ico_images(data):
    """{size: rows of (r, g, b)} for each 4-bit image of a .ico (bottom-up DIB rows)."""
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1:
        raise ValueError("not an icon file")
    images = {}
    for i in range(count):
        _, _, _, _, _, _, _, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        hsize, width, height2, _, bits = struct.unpack_from("<IiiHH", data, offset)
        if bits != 4:
            raise ValueError("image %d has %d bits per pixel" % (i, bits))
        height = height2 // 2
        pal_at = offset + hsize
        # Palette entries are stored blue, green, red, reserved.
        palette = [(data[pal_at + 4 * k + 2], data[pal_at + 4 * k + 1], data[pal_at + 4 * k])
                   for k in range(16)]
        stride = ((width * 4 + 31) // 32) * 4
        pixels_at = pal_at + 16 * 4
        rows = []
        for y in range(height):
            line = data[pixels_at + y * stride: pixels_at + (y + 1) * stride]
            row = []
            for x in range(width):
                byte = line[x // 2]
                row.append(palette[(byte >> 4) if x % 2 == 0 else (byte & 0x0F)])
            rows.append(row)
        images[width] = list(reversed(rows))
    return images


def png_image(data):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG, every chunk's CRC checked."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("no PNG signature")
    pos, header, idat = 8, None, b""
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8: pos + 8 + length]
        (crc,) = struct.unpack_from(">I", data, pos + 8 + length)
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError("bad CRC in %s" % kind.decode())
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("unsupported PNG layout %s" % (header,))
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1: (y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
            elif kind != 0:
                raise ValueError("unknown filter %d" % kind)
        rows.append([tuple(line[x * bpp: x * bpp + 3]) for x in range(width)])
        if bpp == 4 and any(line[x * 4 + 3] != 255 for x in range(width)):
            raise ValueError("transparent pixels in row %d" % y)
        prev = line
    return width, height, rows


def desktop_entry(path):
    keys, group = {}, None
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            group = line[1:-1]
        elif "=" in line and group == "Desktop Entry":
            k, v = line.split("=", 1)
            keys[k.strip()] = v.strip()
    return keys


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    build, prefix, ico, version = sys.argv[1:]
    validate = shutil.which("desktop-file-validate")
    if not check(validate is not None,
                 "desktop-file-validate is installed (Debian package desktop-file-utils)"):
        return 1
    dest = tempfile.mkdtemp(prefix="bonkaboo-install-")
    try:
        env = dict(os.environ, DESTDIR=dest)
        done = subprocess.run(["cmake", "--install", build], env=env, capture_output=True,
                              text=True, timeout=60)
        if not check(done.returncode == 0, "cmake --install succeeds"):
            print(done.stdout + done.stderr)
            return 1
        root = dest + prefix  # DESTDIR is prepended to the absolute prefix
        program = os.path.join(root, "games", "bonkaboo")
        check(os.path.isfile(program) and os.access(program, os.X_OK),
              "the program is installed as games/bonkaboo, executable")

        entry_path = os.path.join(root, "share", "applications", "bonkaboo.desktop")
        if check(os.path.isfile(entry_path),
                 "the menu entry is share/applications/bonkaboo.desktop"):
            v = subprocess.run([validate, entry_path], capture_output=True, text=True)
            check(v.returncode == 0 and not v.stdout.strip() and not v.stderr.strip(),
                  "desktop-file-validate accepts it without a remark %s"
                  % (v.stdout + v.stderr).strip())
            keys = desktop_entry(entry_path)
            want = {"Type": "Application", "Name": "Bonkaboo",
                    "Exec": os.path.join(prefix, "games", "bonkaboo"),
                    "Icon": "bonkaboo", "Terminal": "false", "Categories": "Game;KidsGame;"}
            for k, value in want.items():
                check(keys.get(k) == value, "%s=%s (got %r)" % (k, value, keys.get(k)))
            check(bool(keys.get("Comment")), "it has a Comment for the adult")

        pictures = ico_images(open(ico, "rb").read())
        check(sorted(pictures) == [16, 32], "the .ico holds a 32 and a 16 pixel picture")
        for size in (16, 32, 48, 64, 128, 256):
            path = os.path.join(root, "share", "icons", "hicolor", "%dx%d" % (size, size),
                                "apps", "bonkaboo.png")
            if not check(os.path.isfile(path), "icon %dx%d/apps/bonkaboo.png is installed"
                         % (size, size)):
                continue
            try:
                width, height, rows = png_image(open(path, "rb").read())
            except (ValueError, zlib.error, struct.error) as e:
                check(False, "icon %d is a readable PNG (%s)" % (size, e))
                continue
            if not check((width, height) == (size, size), "icon %d is %dx%d (got %dx%d)"
                         % (size, size, size, width, height)):
                continue
            if size in pictures:
                diff = sum(1 for a, b in zip(rows, pictures[size]) for p, q in zip(a, b)
                           if p != q)
                check(rows == pictures[size],
                      "icon %d shows the .ico's %d pixel picture (%d pixels differ)"
                      % (size, size, diff))
            else:
                # The same drawing, finer: sampled at the 32 pixel grid's cells it is that
                # picture, but for the few cells that edges cross.
                small = pictures[32]
                at = [int((i + 0.5) * size / 32) for i in range(32)]
                same = sum(1 for y in range(32) for x in range(32)
                           if rows[at[y]][at[x]] == small[y][x])
                check(same >= 0.95 * 32 * 32, "icon %d is the 32 pixel picture scaled up "
                      "(%d of 1024 cells agree)" % (size, same))

        metainfo = os.path.join(root, "share", "metainfo", "org.quillmoor.Bonkaboo.metainfo.xml")
        if check(os.path.isfile(metainfo), "the software centres' metadata is installed"):
            v = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo],
                               capture_output=True, text=True)
            print(v.stdout.strip())
            check(v.returncode == 0, "appstreamcli validate passes")
            text = open(metainfo, encoding="utf-8").read()
            first = re.search(r'<release version="([^"]+)"', text)
            check(first and first.group(1) == version,
                  "its newest release is %s (got %s)" % (version, first and first.group(1)))
            check("<launchable type=\"desktop-id\">%s</launchable>" % os.path.basename(entry_path)
                  in text, "it launches the installed menu entry")
        changelog = os.path.join(root, "share", "doc", "bonkaboo", "changelog.gz")
        if check(os.path.isfile(changelog), "the changelog is installed, compressed"):
            top = gzip.open(changelog, "rt", encoding="utf-8").readline()
            check(top.startswith("bonkaboo (%s)" % version),
                  "the changelog's newest entry is %s (got %r)" % (version, top.strip()))
        check(os.path.isfile(os.path.join(root, "share", "doc", "bonkaboo", "copyright")),
              "the copyright file is installed")
        man = os.path.join(root, "share", "man", "man6", "bonkaboo.6.gz")
        if check(os.path.isfile(man), "the manual page is installed in section 6, compressed"):
            w = subprocess.run(["man", "--warnings", "-l", man], capture_output=True, text=True,
                               env=dict(os.environ, MANWIDTH="80"))
            check(w.returncode == 0 and not w.stderr.strip(),
                  "man formats it without a warning %s" % w.stderr.strip())
            page = w.stdout
            for needed in ("Ctrl+Alt+F4", "Ctrl+Alt+F8", "system.reg", "BONKABOO_PREFIX",
                           "XDG_DATA_HOME", "BONKABOO_DRIVER", version):
                check(needed in page, "the manual page names %s" % needed)
    finally:
        shutil.rmtree(dest, ignore_errors=True)
    print("install: %d failed" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
