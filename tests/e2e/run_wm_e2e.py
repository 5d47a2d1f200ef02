#!/usr/bin/env python3
"""End-to-end runs of the shipped Linux toy under a real X11 window manager on a private Xvfb:
the keyboard kept through other windows, the primary of two monitors, the pointer kept on the
canvas and the other monitors covered, the desktop's resolution, and a keyboard or pointer held
by another client at start.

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
from harness import (Skip, XServer, banner_in, check, finish, rows_in_colour, skipped,  # noqa: E402
                     stored_sound, wait_for)
from model import Model, inside_point  # noqa: E402


def root_prop(xs, name):
    return xs.run("xprop", "-root", name).stdout.decode(errors="replace").strip()


def client_of(xs, name):
    """The X id of the first window whose class is `name`, or None."""
    out = xs.run("xdotool", "search", "--class", "^%s$" % name).stdout.split()
    return out[0].decode() if out else None


def covers(xs):
    """The screen rectangles (x, y, width, height) of the toy's mapped monitor covers, sorted."""
    found = []
    for wid in xs.run("xdotool", "search", "--onlyvisible", "--class", "^Bonkaboo-cover$").stdout.split():
        info = xs.run("xwininfo", "-id", wid.decode()).stdout.decode()
        values = [re.search(r"%s:\s+(-?\d+)" % k, info) for k in
                  ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
        if all(values):
            found.append(tuple(int(v.group(1)) for v in values))
    return sorted(found)


def wait_covers(xs, want, timeout=5):
    end = time.time() + timeout
    got = covers(xs)
    while got != want and time.time() < end:
        time.sleep(0.1)
        got = covers(xs)
    return got


def settle_window(xs, wid, timeout=5):
    """Waits until window `wid` has kept its place for half a second."""
    def place():
        return re.findall(r"Absolute upper-left [XY]:\s+(-?\d+)",
                          xs.run("xwininfo", "-id", wid or "0").stdout.decode())
    end = time.time() + timeout
    last, since = place(), time.time()
    while time.time() < end and time.time() - since < 0.5:
        time.sleep(0.1)
        now = place()
        if now != last:
            last, since = now, time.time()


def viewable(xs, wid):
    return "IsViewable" in xs.run("xwininfo", "-id", wid).stdout.decode()


def taken_by_toy(holder, xs, what):
    """Whether another client is refused the keyboard or the pointer (`what`)."""
    p = subprocess.run([holder] + (["pointer"] if what == "pointer" else []), env=xs.env,
                       input=b"\n", capture_output=True, timeout=30)
    return p.returncode == 1 and b"refused (1)" in p.stderr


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
        env = xs.toy_env(self.prefix, SDL_AUDIODRIVER="dummy")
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

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()


def stroke_painted(xs, model, what, monitor_width, left=0):
    """Checks the last stroke of the model on the screen: its banner, and its shape where a
    point well inside it lies on the primary monitor, whose left edge is at `left`. Screen
    pixel (left + x, y) is client pixel (x + 10, y + 10)."""
    img, ok = wait_for(xs, banner_in(model.banner, left, left + monitor_width), 10)
    check(ok, "%s: the banner redrawn in %s on the primary monitor" % (what, model.banner))
    kind, fill, coords = model.shapes[-1]
    p = inside_point(kind, coords)
    if p and 10 <= p[0] - 10 < monitor_width and 100 <= p[1] - 10 < img.height:
        got = img.pixel(left + p[0] - 10, p[1] - 10)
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
        img, ok = wait_for(xs, banner_in(model.banner, 0, primary_w), 40)
        check(ok, "%s: the banner shows on the primary monitor in %s" % (what, model.banner))
        wid = client_of(xs, "bonkaboo")
        check(wid is not None, "%s: the canvas window is there" % what)
        wid = wid or "0"
        geometry = xs.run("xdotool", "getwindowgeometry", wid).stdout.decode()
        check("Position: 0,0" in geometry and "Geometry: %dx%d" % (primary_w, primary_h) in geometry,
              "%s: the canvas covers the primary monitor (%s)" % (what, " ".join(geometry.split()[2:])))
        if two_monitors:
            check(img.count_in(model.banner, primary_w, 0, img.width, img.height) == 0,
                  "%s: nothing of the banner on the other monitor" % what)
        banner = rows_in_colour(img, model.banner, primary_w)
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
        sound = stored_sound(toy.prefix)
        check(sound == 0, "%s: the stored sound setting is 0 after Ctrl+Alt+F4 (got %s)"
              % (what, sound))
        check(xs.keymap() == keymap, "%s: after the exit, the keymap is exactly as before" % what)
        check(root_prop(xs, "_NET_CURRENT_DESKTOP") == desktop_before,
              "%s: the current desktop is as before" % what)
        check(toy.stderr == b"", "%s: nothing said on standard error (%r)" % (what, toy.stderr[:200]))
        return banner
    finally:
        if toy:
            toy.kill()
        desk.stop()


def run_other_monitor(wm, program, holder, work):
    """Two monitors, the primary right of the other, with a parent's window on the other one:
    the canvas on the primary, the other monitor black under a cover, and neither a click there,
    the wheel on its desktop nor the window manager's modified wheel over the canvas reaching
    anything; a switch of desktop by another program leaves the canvas showing; monitors that
    come and go while the toy runs are covered in turn."""
    what = "%s, primary right of another" % wm
    ow, oh = 1280, 1024  # the other monitor, at 0,0
    px, pw, ph = ow, 1920, 1080  # the primary, right of it
    # The primary takes Xvfb's one output: xfwm4 knows only monitors that have one.
    desk = Desktop(wm, work, px + pw, ph, [("*A", pw, ph, px, 0), ("B", ow, oh, 0, 0)])
    xs = desk.xs
    toy = None
    parent = None
    try:
        keymap = xs.keymap()
        desktop_before = root_prop(xs, "_NET_CURRENT_DESKTOP")
        # Its one button ends it: a click that reaches it closes it.
        parent = subprocess.Popen(["xmessage", "-buttons", "Discard", "-geometry", "+300+300",
                                   "unsaved work"], env=xs.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        end = time.time() + 10
        while time.time() < end and not client_of(xs, "Xmessage"):
            time.sleep(0.1)
        time.sleep(0.5)
        geometry = xs.run("xwininfo", "-id", client_of(xs, "Xmessage") or "0").stdout.decode()
        m = [re.search(r"%s:\s+(-?\d+)" % k, geometry) for k in
             ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
        mx, my, mw, mh = [int(v.group(1)) for v in m] if all(m) else (300, 300, 140, 60)
        button = (mx + 25, my + mh - 12)  # the button, bottom left under the text
        if mx + mw > ow:
            # xfwm4 knows only monitors with an output of their own (here the primary) and moves
            # the window there, under the canvas: the clicks still go to the other monitor.
            print("note: %s put the parent's window at %d,%d, not on the other monitor; the "
                  "clicks there reach its desktop instead" % (wm, mx, my))
            button = (300, 400)
        toy = Toy(xs, program, work)
        model = Model(pw + 100, ph + 100)
        model.wipe()
        img, ok = wait_for(xs, banner_in(model.banner, px, px + pw), 40)
        check(ok, "%s: the banner shows on the primary monitor" % what)
        wid = client_of(xs, "bonkaboo") or "0"
        canvas = xs.run("xdotool", "getwindowgeometry", wid).stdout.decode()
        check("Position: %d,0" % px in canvas and "Geometry: %dx%d" % (pw, ph) in canvas,
              "%s: the canvas covers the primary monitor (%s)" % (what, " ".join(canvas.split()[2:])))
        check(wait_covers(xs, [(0, 0, ow, oh)]) == [(0, 0, ow, oh)],
              "%s: one cover, over the other monitor (%s)" % (what, covers(xs)))
        check("4294967295" in window_prop(xs, wid, "_NET_WM_DESKTOP"),
              "%s: the canvas is on every desktop (%s)" % (what, window_prop(xs, wid, "_NET_WM_DESKTOP").strip()))
        check(taken_by_toy(holder, xs, "pointer") and taken_by_toy(holder, xs, "keyboard"),
              "%s: another program can take neither the pointer nor the keyboard" % what)

        def black_elsewhere(label):
            img = xs.screenshot()
            check(img.ok and img.count_in((0, 0, 0), 0, 0, ow, oh) == ow * oh,
                  "%s, %s: the other monitor is all black, the parent's window under the cover" % (what, label))

        black_elsewhere("at start")
        cx, cy = px + pw // 2, ph // 2
        # What a child's hand does with the pointer, and the strokes its keys make (Ctrl and Alt
        # after it are; Alt alone is a system key and is not).
        gestures = [
            ("a click on the other monitor (the parent's button)",
             ["mousemove", str(button[0]), str(button[1]), "click", "1"], 0),
            ("a middle click there", ["mousemove", str(button[0]), str(button[1]), "click", "2"], 0),
            ("the wheel on the other monitor's desktop",
             ["mousemove", "900", "800", "click", "--repeat", "3", "5"], 0),
            ("Alt+wheel over the canvas",
             ["mousemove", str(cx), str(cy), "keydown", "alt", "click", "--repeat", "3", "5",
              "keyup", "alt"], 0),
            ("Ctrl+Alt+wheel over the canvas",
             ["mousemove", str(cx), str(cy), "keydown", "ctrl+alt", "click", "--repeat", "3", "4",
              "keyup", "ctrl+alt"], 2),
        ]
        for label, actions, strokes in gestures:
            xs.run("xdotool", *actions)
            for _ in range(strokes):
                model.stroke()
            time.sleep(0.6)
            where = xs.run("xdotool", "getmouselocation").stdout.decode()
            x = re.search(r"x:(-?\d+)", where)
            check(x is not None and px <= int(x.group(1)) < px + pw,
                  "%s, %s: the pointer stays on the canvas (%s)" % (what, label, where.strip()))
            check(parent.poll() is None, "%s, %s: the parent's window is not closed" % (what, label))
            check(root_prop(xs, "_NET_CURRENT_DESKTOP") == desktop_before,
                  "%s, %s: the desktop is not switched (%s)" % (what, label, root_prop(xs, "_NET_CURRENT_DESKTOP")))
            check(viewable(xs, wid), "%s, %s: the canvas is still mapped" % (what, label))
            xs.key("a")
            model.stroke()
            stroke_painted(xs, model, "%s, after %s, the next key" % (what, label), pw, px)
        black_elsewhere("after the pointer's tries")

        # A switch that gets through (another program asks for it): the canvas stays, held.
        xs.run("xdotool", "set_desktop", "1")
        # Openbox names the new desktop in a popup over the canvas for 875 ms; where it was
        # uncovered the toy repaints, as at any uncovering: the next key comes after that.
        time.sleep(1.6)
        switched = root_prop(xs, "_NET_CURRENT_DESKTOP")
        check(viewable(xs, wid) and covers(xs) == [(0, 0, ow, oh)],
              "%s: on another desktop (%s), the canvas and the cover still show" % (what, switched))
        xs.key("s")
        model.stroke()
        stroke_painted(xs, model, "%s, on another desktop, the next key" % what, pw, px)
        xs.run("xdotool", "set_desktop", desktop_before.split()[-1])
        time.sleep(0.5)

        # Monitors that come and go: the covers follow, the canvas stays on the primary.
        for label, commands, want in (
                ("the other monitor removed", [["--delmonitor", "B"]], []),
                ("two monitors added in its place",
                 [["--setmonitor", "B1", "640/160x1024/256+0+0", "none"],
                  ["--setmonitor", "B2", "640/160x1024/256+640+0", "none"]],
                 [(0, 0, 640, oh), (640, 0, 640, oh)])):
            for c in commands:
                xs.run("xrandr", *c)
            got = wait_covers(xs, want)
            # A window on a monitor that went is moved by the window manager, here partly over
            # the canvas: the toy raises the canvas again and repaints it, as at any uncovering.
            # The next key comes once that is over.
            settle_window(xs, client_of(xs, "Xmessage"))
            time.sleep(1.0)
            check(got == want, "%s, %s: the covers follow (%s)" % (what, label, got))
            now = xs.run("xdotool", "getwindowgeometry", wid).stdout.decode()
            check(now == canvas, "%s, %s: the canvas stays on the primary monitor" % (what, label))
            xs.key("d")
            model.stroke()
            stroke_painted(xs, model, "%s, %s, the next key" % (what, label), pw, px)
        black_elsewhere("with two monitors there")

        toy.exit_command(xs, model, what)
        check(covers(xs) == [], "%s: after the exit no cover is left (%s)" % (what, covers(xs)))
        check(xs.keymap() == keymap, "%s: after the exit, the keymap is exactly as before" % what)
        check(toy.stderr == b"", "%s: nothing said on standard error (%r)" % (what, toy.stderr[:200]))
    finally:
        if parent and parent.poll() is None:
            parent.kill()
            parent.wait()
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
        img, ok = wait_for(xs, banner_in(model.banner, 0, 1024, bottom=200), 40)
        check(ok, "%s, Xft.dpi 192: the banner shows" % wm)
        check(covers(xs) == [], "%s, one monitor: no cover is made (%s)" % (wm, covers(xs)))
        rows = rows_in_colour(img, model.banner, 1024)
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


def run_held_elsewhere(wm, program, holder, work, what):
    """Another client holds the keyboard or the pointer (`what`) when the toy starts: the toy
    says so once, and takes it when the other lets go."""
    desk = Desktop(wm, work, 1024, 768)
    xs = desk.xs
    toy = None
    other = None
    label = "%s, %s held elsewhere" % (wm, what)
    try:
        keymap = xs.keymap()
        other = subprocess.Popen([holder] + (["pointer"] if what == "pointer" else []),
                                 env=xs.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        held = other.stdout.readline().strip() == b"held"
        check(held, "%s: another client holds the %s" % (wm, what))
        toy = Toy(xs, program, work)
        model = Model(1124, 868)
        model.wipe()
        _, ok = wait_for(xs, banner_in(model.banner, 0, 1024), 40)
        check(ok, "%s: the banner shows" % label)
        time.sleep(1.0)  # several attempts to take it
        xs.key("a")  # goes to the other client, or with only the pointer held there to the toy
        if what == "pointer":
            model.stroke()
        time.sleep(0.3)
        other.stdin.write(b"\n")
        other.stdin.flush()
        check(other.stdout.readline().strip() == b"released", "%s: the other client let go" % label)
        other.wait(timeout=10)
        time.sleep(0.6)
        check(taken_by_toy(holder, xs, what), "%s: once the other let go, the toy holds the %s"
              % (label, what))
        xs.key("s")
        model.stroke()
        stroke_painted(xs, model, "%s, after the other let go, the first key" % label, 1024)
        # Held by the toy, not merely focused: the window manager's own keys stay away.
        desktop_before = root_prop(xs, "_NET_CURRENT_DESKTOP")
        xs.key("ctrl+alt+Right")
        for _ in range(2):
            model.stroke()
        stroke_painted(xs, model, "%s, after the other let go, Ctrl+Alt+Right" % label, 1024)
        check(root_prop(xs, "_NET_CURRENT_DESKTOP") == desktop_before,
              "%s: after the other let go, Ctrl+Alt+Right does not switch desktop" % label)
        toy.exit_command(xs, model, label)
        lines = toy.stderr.decode(errors="replace").splitlines()
        said = [line for line in lines if "%s could not be taken" % what in line]
        check(len(said) == 1 and said[0].startswith("bonkaboo: "),
              "%s: said once on standard error that the %s could not be taken yet (%r)"
              % (label, what, lines))
        check(len(lines) == 1, "%s: nothing else on standard error (%r)" % (label, lines))
        check(xs.keymap() == keymap, "%s: the keymap is exactly as before" % label)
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
    for tool in ("Xvfb", "xdotool", "xprop", "xrandr", "xrdb", "xmessage", "import", "xkbcomp",
                 "xwininfo"):
        if not shutil.which(tool):
            return skipped("%s is not installed" % tool)
    work = tempfile.mkdtemp(prefix="bonkaboo-wm-e2e-")
    t0 = time.time()
    try:
        if wm == "openbox":
            base = run_main(wm, program, work, True)
            run_dpi(wm, program, work, base)
            for what in ("keyboard", "pointer"):
                run_held_elsewhere(wm, program, holder, work, what)
        else:
            run_main(wm, program, work, True)
        run_other_monitor(wm, program, holder, work)
    except Skip as why:
        return skipped(why)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return finish("wm e2e (%s) in %.1f s" % (wm, time.time() - t0))


if __name__ == "__main__":
    sys.exit(main())
