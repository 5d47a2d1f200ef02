#!/usr/bin/env python3
"""End-to-end runs of the shipped Linux toy under a real X11 window manager on a private Xvfb:
the keyboard kept through other windows, the primary of two monitors, the desktop's resolution,
and a keyboard held by another client at start.

  run_wm_e2e.py WM PROGRAM HOLD_KEYBOARD    WM: openbox or xfwm4

Exits 77 (skipped) when the window manager cannot be started here, saying why.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from model import Model, inside_point  # noqa: E402
from run_e2e import FAILURES, PASSED, XServer, check, wait_for  # noqa: E402

SKIP = 77


class Skip(Exception):
    pass


def count_in(img, colour, left, top, right, bottom):
    want = bytes(colour)
    n = 0
    for y in range(max(top, 0), min(bottom, img.height)):
        row = img.data[(y * img.width + max(left, 0)) * 3: (y * img.width + min(right, img.width)) * 3]
        n += sum(1 for i in range(0, len(row), 3) if row[i: i + 3] == want)
    return n


def row_has(img, y, colour, width):
    want = bytes(colour)
    row = img.data[y * img.width * 3: (y * img.width + min(width, img.width)) * 3]
    i = row.find(want)
    while i >= 0:
        if i % 3 == 0:
            return True
        i = row.find(want, i + 1)
    return False


def banner_rows(img, colour, width):
    """The first and last screen rows of the top band that hold the banner's colour."""
    rows = [y for y in range(0, min(400, img.height)) if row_has(img, y, colour, width)]
    return (rows[0], rows[-1]) if rows else None


def root_prop(xs, name):
    return xs.run("xprop", "-root", name).stdout.decode(errors="replace").strip()


def client_of(xs, name):
    """The X id of the first window whose class is `name`, or None."""
    out = xs.run("xdotool", "search", "--class", name).stdout.split()
    return out[0].decode() if out else None


def window_prop(xs, wid, name):
    return xs.run("xprop", "-id", wid, name).stdout.decode(errors="replace")


class Desktop:
    """A private Xvfb (optionally split into monitors) with a window manager on it."""

    def __init__(self, wm, work, width, height, monitors=None, resources=None):
        self.xs = XServer(width, height)
        self.wm = None
        self.bus_pid = None
        self.home = os.path.join(work, "home-%d" % time.time_ns())
        os.makedirs(self.home)
        try:
            for i, (name, w, h, x, y) in enumerate(monitors or []):
                r = self.xs.run("xrandr", "--setmonitor", name, "%d/%dx%d/%d+%d+%d"
                                % (w, w // 4, h, h // 4, x, y), "screen" if i == 0 else "none")
                if r.returncode != 0:
                    raise Skip("xrandr --setmonitor failed: %s" % r.stderr.decode().strip())
            if resources is not None:
                p = subprocess.run(["xrdb", "-merge"], input=resources.encode(),
                                   env=self.xs.env, capture_output=True, timeout=30)
                if p.returncode != 0:
                    raise Skip("xrdb failed: %s" % p.stderr.decode().strip())
            self.start_wm(wm)
        except BaseException:
            self.stop()
            raise

    def start_wm(self, wm):
        if not shutil.which(wm):
            raise Skip("%s is not installed" % wm)
        env = dict(self.xs.env, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   NO_AT_BRIDGE="1", GTK_A11Y="none")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if wm == "xfwm4":
            # xfwm4 stops at once without its settings daemon, which comes by the session bus.
            if not shutil.which("dbus-daemon"):
                raise Skip("dbus-daemon is not installed")
            run = os.path.join(self.home, "run")
            os.mkdir(run, 0o700)
            bus = subprocess.run(["dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf",
                                  "--address=unix:path=%s/bus" % run, "--fork", "--print-pid=1",
                                  "--print-address=1"], env=env, capture_output=True, timeout=30)
            out = bus.stdout.decode().split()
            if bus.returncode != 0 or len(out) < 2:
                raise Skip("no private session bus: %s" % bus.stderr.decode().strip())
            env["DBUS_SESSION_BUS_ADDRESS"], self.bus_pid = out[0], int(out[1])
            env["XDG_RUNTIME_DIR"] = run
        cmd = {"openbox": ["openbox", "--sm-disable"],
               "xfwm4": ["xfwm4", "--compositor=off", "--sm-client-disable"]}[wm]
        self.wm = subprocess.Popen(cmd, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        end = time.time() + 10
        while time.time() < end:
            if self.wm.poll() is not None:
                raise Skip("%s exited with %s at start" % (wm, self.wm.returncode))
            # Openbox announces itself before it sets the current desktop, which the checks
            # compare against: a reading taken in between is no desktop at all.
            if "window id" in root_prop(self.xs, "_NET_SUPPORTING_WM_CHECK") and re.search(
                    r"= \d+$", root_prop(self.xs, "_NET_CURRENT_DESKTOP")):
                return
            time.sleep(0.1)
        raise Skip("%s did not announce itself within 10 s" % wm)

    def stop(self):
        if self.wm and self.wm.poll() is None:
            self.wm.terminate()
            try:
                self.wm.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.wm.kill()
                self.wm.wait()
        if self.bus_pid:
            os.kill(self.bus_pid, 15)
        self.xs.stop()


class Toy:
    def __init__(self, xs, program, work):
        self.prefix = os.path.join(work, "prefix-%d" % time.time_ns())
        env = dict(xs.env, BONKABOO_PREFIX=self.prefix, SDL_AUDIODRIVER="dummy",
                   XDG_STATE_HOME=os.path.join(self.prefix, "state"))
        env.pop("WAYLAND_DISPLAY", None)
        self.proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        self.stderr = b""

    def exit_command(self, xs, model, what):
        xs.key("ctrl+alt+F8")
        for _ in range(2):
            model.stroke()
        model.exit_command()
        try:
            _, self.stderr = self.proc.communicate(timeout=15)
            code = self.proc.returncode
        except subprocess.TimeoutExpired:
            self.proc.kill()
            _, self.stderr = self.proc.communicate()
            code = None
        check(code == 0, "%s: Ctrl+Alt+F8 ends the program with exit code 0 (got %s)" % (what, code))
        return code

    def stored_sound(self):
        hive = os.path.join(self.prefix, "system.reg")
        text = open(hive, encoding="utf-8", errors="replace").read() if os.path.exists(hive) else ""
        m = re.search(r'"Sound"=dword:([0-9a-f]{8})', text)
        return int(m.group(1), 16) if m else None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()


def stroke_painted(xs, model, what, monitor_width):
    """Checks the last stroke of the model on the screen: its banner, and its shape where a
    point well inside it lies on the primary monitor. Screen pixel (x, y) is client pixel
    (x + 10, y + 10)."""
    img, ok = wait_for(xs, lambda i: i.ok and count_in(i, model.banner, 0, 0, monitor_width, 90) >= 30, 10)
    check(ok, "%s: the banner redrawn in %s on the primary monitor" % (what, model.banner))
    kind, fill, coords = model.shapes[-1]
    p = inside_point(kind, coords)
    if p and 10 <= p[0] - 10 < monitor_width and 100 <= p[1] - 10 < img.height:
        got = img.pixel(p[0] - 10, p[1] - 10)
        check(got == fill, "%s: shape %d painted in %s at client %s (saw %s)" % (what, kind, fill, p, got))
        return 1
    return 0


def on_top(xs, wid):
    stacking = root_prop(xs, "_NET_CLIENT_LIST_STACKING")
    ids = [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", stacking)]
    return bool(ids) and ids[-1] == int(wid)


def popup(xs, text, x, y):
    """Another client's window, mapped and given the focus by the window manager."""
    proc = subprocess.Popen(["xmessage", "-geometry", "+%d+%d" % (x, y), text], env=xs.env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.time() + 10
    while time.time() < end and not client_of(xs, "Xmessage"):
        time.sleep(0.1)
    time.sleep(0.8)  # the window manager focuses and stacks it
    return proc


def run_main(wm, program, work, two_monitors):
    """The toy's whole life on the desktop: banner and strokes on the primary monitor, the
    keyboard kept through a popup, a click on the other monitor, Alt+Tab and the desktop-switch
    keys, the adult commands, and the desktop as before afterwards."""
    what = "%s%s" % (wm, ", two monitors" if two_monitors else "")
    if two_monitors:
        desk = Desktop(wm, work, 3200, 1080, [("*A", 1920, 1080, 0, 0), ("B", 1280, 1024, 1920, 0)])
        primary_w, primary_h = 1920, 1080
    else:
        desk = Desktop(wm, work, 1024, 768)
        primary_w, primary_h = 1024, 768
    xs = desk.xs
    toy = None
    try:
        keymap = xs.keymap()
        desktop_before = root_prop(xs, "_NET_CURRENT_DESKTOP")
        toy = Toy(xs, program, work)
        model = Model(primary_w + 100, primary_h + 100)
        model.wipe()
        img, ok = wait_for(xs, lambda i: i.ok and count_in(i, model.banner, 0, 0, primary_w, 90) >= 30, 40)
        check(ok, "%s: the banner shows on the primary monitor in %s" % (what, model.banner))
        wid = client_of(xs, "bonkaboo")
        check(wid is not None, "%s: the canvas window is there" % what)
        wid = wid or "0"
        geometry = xs.run("xdotool", "getwindowgeometry", wid).stdout.decode()
        check("Position: 0,0" in geometry and "Geometry: %dx%d" % (primary_w, primary_h) in geometry,
              "%s: the canvas covers the primary monitor (%s)" % (what, " ".join(geometry.split()[2:])))
        if two_monitors:
            check(count_in(img, model.banner, primary_w, 0, img.width, img.height) == 0,
                  "%s: nothing of the banner on the other monitor" % what)
        banner = banner_rows(img, model.banner, primary_w)
        checked = 0
        for key in "asdf":
            xs.key(key)
            model.stroke()
            checked += stroke_painted(xs, model, "%s, key %s" % (what, key), primary_w)

        still = xs.screenshot()
        xs.key("alt+Tab")
        time.sleep(0.8)
        check(xs.screenshot().data == still.data, "%s: Alt+Tab changes nothing on the screen" % what)
        check("Iconic" not in window_prop(xs, wid, "WM_STATE")
              and "HIDDEN" not in window_prop(xs, wid, "_NET_WM_STATE"),
              "%s: after Alt+Tab the canvas is not minimised" % what)

        note = popup(xs, "hello", primary_w // 2 - 100, primary_h // 2 - 50)
        try:
            check(on_top(xs, wid), "%s: with a popup of another client, the canvas stays on top" % what)
            for key in "gh":
                xs.key(key)
                model.stroke()
                checked += stroke_painted(xs, model, "%s, popup shown, key %s" % (what, key), primary_w)
            xs.key("ctrl+alt+Right")
            for _ in range(2):  # Ctrl and Alt are strokes; Right with them is not
                model.stroke()
            stroke_painted(xs, model, "%s, popup shown, Ctrl+Alt+Right" % what, primary_w)
            time.sleep(0.3)
            check(root_prop(xs, "_NET_CURRENT_DESKTOP") == desktop_before,
                  "%s: Ctrl+Alt+Right does not switch desktop (%s)"
                  % (what, root_prop(xs, "_NET_CURRENT_DESKTOP")))
        finally:
            note.terminate()
            note.wait()

        if two_monitors:
            # A window on the other monitor, clicked: the window manager focuses it.
            other = popup(xs, "there", primary_w + 300, 300)
            try:
                xs.run("xdotool", "mousemove", str(primary_w + 340), "320", "click", "1")
                time.sleep(0.5)
                for key in "jk":
                    xs.key(key)
                    model.stroke()
                    checked += stroke_painted(xs, model, "%s, after a click on the other monitor, key %s"
                                              % (what, key), primary_w)
            finally:
                other.terminate()
                other.wait()
        check(checked >= 3, "%s: at least three shapes checked by their pixels (%d)" % (what, checked))

        xs.key("ctrl+alt+F4")
        for _ in range(2):
            model.stroke()
        model.sound_command()
        stroke_painted(xs, model, "%s, Ctrl+Alt+F4" % what, primary_w)
        toy.exit_command(xs, model, what)
        check(toy.stored_sound() == 0, "%s: the stored sound setting is 0 after Ctrl+Alt+F4 (got %s)"
              % (what, toy.stored_sound()))
        check(xs.keymap() == keymap, "%s: after the exit, the keymap is exactly as before" % what)
        check(root_prop(xs, "_NET_CURRENT_DESKTOP") == desktop_before,
              "%s: the current desktop is as before" % what)
        check(toy.stderr == b"", "%s: nothing said on standard error (%r)" % (what, toy.stderr[:200]))
        return banner
    finally:
        if toy:
            toy.kill()
        desk.stop()


def run_dpi(wm, program, work, base_rows):
    """The banner's point size at Xft.dpi 192: twice as tall as at 96."""
    desk = Desktop(wm, work, 1024, 768, resources="Xft.dpi: 192\n")
    xs = desk.xs
    toy = None
    try:
        keymap = xs.keymap()
        toy = Toy(xs, program, work)
        model = Model(1124, 868)
        model.wipe()
        img, ok = wait_for(xs, lambda i: i.ok and count_in(i, model.banner, 0, 0, 1024, 200) >= 30, 40)
        check(ok, "%s, Xft.dpi 192: the banner shows" % wm)
        rows = banner_rows(img, model.banner, 1024)
        if rows and base_rows:
            tall, base = rows[1] - rows[0] + 1, base_rows[1] - base_rows[0] + 1
            check(1.7 <= tall / float(base) <= 2.3,
                  "%s: the banner is %d rows tall at Xft.dpi 192, %d at 96" % (wm, tall, base))
        else:
            check(False, "%s: banner heights measured (%s at 192, %s at 96)" % (wm, rows, base_rows))
        toy.exit_command(xs, model, "%s, Xft.dpi 192" % wm)
        check(xs.keymap() == keymap, "%s, Xft.dpi 192: the keymap is exactly as before" % wm)
        check(b"Xft.dpi:\t192" in xs.run("xrdb", "-query").stdout,
              "%s, Xft.dpi 192: the resources are as before" % wm)
    finally:
        if toy:
            toy.kill()
        desk.stop()


def run_held_elsewhere(wm, program, holder, work):
    """Another client holds the keyboard when the toy starts: the toy says so once, and takes
    the keyboard when the other lets go."""
    desk = Desktop(wm, work, 1024, 768)
    xs = desk.xs
    toy = None
    other = None
    try:
        keymap = xs.keymap()
        other = subprocess.Popen([holder], env=xs.env, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        held = other.stdout.readline().strip() == b"held"
        check(held, "%s: another client holds the keyboard" % wm)
        toy = Toy(xs, program, work)
        model = Model(1124, 868)
        model.wipe()
        _, ok = wait_for(xs, lambda i: i.ok and count_in(i, model.banner, 0, 0, 1024, 90) >= 30, 40)
        check(ok, "%s, keyboard held elsewhere: the banner shows" % wm)
        time.sleep(1.0)  # several attempts to take it
        xs.key("a")  # goes to the other client
        time.sleep(0.3)
        other.stdin.write(b"\n")
        other.stdin.flush()
        check(other.stdout.readline().strip() == b"released", "%s: the other client let go" % wm)
        other.wait(timeout=10)
        time.sleep(0.6)
        xs.key("s")
        model.stroke()
        stroke_painted(xs, model, "%s, after the other let go, the first key" % wm, 1024)
        # Held by the toy, not merely focused: the window manager's own keys stay away.
        desktop_before = root_prop(xs, "_NET_CURRENT_DESKTOP")
        xs.key("ctrl+alt+Right")
        for _ in range(2):
            model.stroke()
        stroke_painted(xs, model, "%s, after the other let go, Ctrl+Alt+Right" % wm, 1024)
        check(root_prop(xs, "_NET_CURRENT_DESKTOP") == desktop_before,
              "%s: after the other let go, Ctrl+Alt+Right does not switch desktop" % wm)
        toy.exit_command(xs, model, "%s, keyboard held elsewhere" % wm)
        lines = toy.stderr.decode(errors="replace").splitlines()
        said = [line for line in lines if "keyboard could not be taken" in line]
        check(len(said) == 1 and said[0].startswith("bonkaboo: "),
              "%s: said once on standard error that the keyboard could not be taken yet (%r)"
              % (wm, lines))
        check(len(lines) == 1, "%s: nothing else on standard error (%r)" % (wm, lines))
        check(xs.keymap() == keymap, "%s, keyboard held elsewhere: the keymap is exactly as before" % wm)
    finally:
        if other and other.poll() is None:
            other.kill()
            other.wait()
        if toy:
            toy.kill()
        desk.stop()


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("openbox", "xfwm4"):
        print(__doc__)
        return 2
    wm, program, holder = sys.argv[1:]
    for tool in ("Xvfb", "xdotool", "xprop", "xrandr", "xrdb", "xmessage", "import", "xkbcomp"):
        if not shutil.which(tool):
            print("SKIP: %s is not installed" % tool)
            return SKIP
    work = tempfile.mkdtemp(prefix="bonkaboo-wm-e2e-")
    t0 = time.time()
    try:
        if wm == "openbox":
            base = run_main(wm, program, work, True)
            run_dpi(wm, program, work, base)
            run_held_elsewhere(wm, program, holder, work)
        else:
            run_main(wm, program, work, True)
    except Skip as why:
        print("SKIP: %s" % why)
        return SKIP
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("wm e2e (%s): %d passed, %d failed in %.1f s" % (wm, PASSED[0], len(FAILURES), time.time() - t0))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
