#!/usr/bin/env python3
"""End-to-end run of the shipped toy under a real Wayland compositor, started privately and
headless: keys in through the compositor's own input injection, the screen read back, the
exit code, the stored setting and the desktop's settings checked afterwards.

  wayland_e2e.py [--env NAME=VALUE]... mutter|gnome-shell|gnome-shell-x11 PROGRAM
  wayland_e2e.py [--env NAME=VALUE]... gnome-shell-two-monitors PROGRAM
  wayland_e2e.py [--env NAME=VALUE]... kwin|kwin-scaled|kwin-two-monitors|sway PROGRAM KEYS-HELPER

--env adds to the toy's environment (SDL_FRAMEBUFFER_ACCELERATION=0: the renderer fallback).
KEYS-HELPER is the kwin_keys client built beside the tests (for sway the wlr_keys one), or "none"
where it could not be.
kwin-scaled compares the toy on a KWin output of scale 1 with one of scale 2.
sway is a wlroots compositor that offers the standard keyboard-shortcuts inhibition; it refuses
to run as root, so the run there (sway, the toy, the key helper) is an unprivileged user's.
gnome-shell-x11 runs gnome-shell with Xwayland, as a GNOME session has it, and the toy on X11
(SDL_VIDEODRIVER=x11, as a user may set it), in private mount and network namespaces: mutter
numbers its X display from :0, which is then the run's own.

Exit status 0 when every check passed, 1 when one failed, 77 when the compositor (or what the
run needs around it) cannot be started on this machine: the reason is printed.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Image, Skip, banner_in, check, finish, read_text, rows_lit,  # noqa: E402
                     skipped, stored_sound, wait_for)
from model import Model, inside_point  # noqa: E402

# The toy's own environment beyond the session's, from --env NAME=VALUE.
EXTRA_ENV = {}

# D-Bus through GObject introspection, from the system's Python where another one lacks it.
try:
    import gi

    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib
except (ImportError, ValueError):
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath(
            "/usr/bin/python3") and not os.environ.get("BONKABOO_E2E_REEXEC"):
        os.environ["BONKABOO_E2E_REEXEC"] = "1"
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    sys.exit(skipped("python3-gi (GObject introspection for Python) is not installed"))

WIDTH, HEIGHT = 1024, 768

# Linux input event codes.
KEY = {"Escape": 1, "Tab": 15, "Return": 28, "Control_L": 29, "Shift_L": 42, "Alt_L": 56,
       "F2": 60, "F4": 62, "F8": 66, "Super_L": 125}
for _i in range(1, 10):
    KEY[str(_i)] = 1 + _i
for _i, _c in enumerate("qwertyuiop"):
    KEY[_c] = 16 + _i
for _i, _c in enumerate("asdfghjkl"):
    KEY[_c] = 30 + _i
for _i, _c in enumerate("zxcvbnm"):
    KEY[_c] = 44 + _i

# Everything of GNOME's that the toy may change while it runs, compared before and after.
GNOME_HELD_SCHEMAS = ["org.gnome.mutter.wayland.keybindings", "org.gnome.mutter.keybindings",
                      "org.gnome.desktop.wm.keybindings", "org.gnome.shell.keybindings",
                      "org.gnome.mutter.wayland", "org.gnome.desktop.input-sources"]
PERMISSION_STORE = ("org.freedesktop.impl.portal.PermissionStore",
                    "/org/freedesktop/impl/portal/PermissionStore",
                    "org.freedesktop.impl.portal.PermissionStore")


def bus_connection(address):
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


class Session:
    """A private login session's surroundings: runtime dir, home, session bus, and for the
    compositors that want them an empty system bus and PipeWire."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="bonkaboo-wayland-e2e-")
        self.runtime = os.path.join(self.dir, "run")
        os.mkdir(self.runtime, 0o700)
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        self.procs = []
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "DBUS_", "WAYLAND_", "GSETTINGS", "GDK_", "SDL_"))
               and k not in ("DISPLAY", "XAUTHORITY")}
        env.update(XDG_RUNTIME_DIR=self.runtime, HOME=self.home,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_STATE_HOME=os.path.join(self.home, ".local", "state"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                   DBUS_SESSION_BUS_ADDRESS="unix:path=%s/bus" % self.runtime,
                   NO_AT_BRIDGE="1", GTK_A11Y="none")
        self.env = env
        for d in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
            os.makedirs(env[d], exist_ok=True)
        try:
            self.bus_daemon("/usr/share/dbus-1/session.conf", "bus")
            self.bus = bus_connection(env["DBUS_SESSION_BUS_ADDRESS"])
        except BaseException:
            self.stop()
            raise

    def bus_daemon(self, config, name):
        if not shutil.which("dbus-daemon"):
            raise Skip("dbus-daemon is not installed")
        out = subprocess.run(["dbus-daemon", "--config-file=" + config,
                              "--address=unix:path=%s/%s" % (self.runtime, name), "--fork",
                              "--print-pid=1"], env=self.env, capture_output=True, timeout=30)
        if out.returncode != 0:
            raise Skip("dbus-daemon did not start: %s" % out.stderr.decode(errors="replace"))
        self.procs.append(int(out.stdout.split()[0]))

    def system_bus(self):
        """An empty bus standing in for the system bus: nothing answers on it."""
        conf = os.path.join(self.dir, "system.conf")
        with open(conf, "w") as f:
            f.write('<busconfig><type>system</type><listen>unix:path=%s/system_bus</listen>'
                    '<auth>EXTERNAL</auth><policy context="default">'
                    '<allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>'
                    '<allow own="*"/></policy></busconfig>\n'
                    % self.runtime)
        self.bus_daemon(conf, "system_bus")
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=%s/system_bus" % self.runtime

    def spawn(self, argv, log, **extra):
        env = dict(self.env, **extra)
        p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                             stdout=open(os.path.join(self.dir, log), "wb"),
                             stderr=subprocess.STDOUT, start_new_session=True)
        self.procs.append(p)
        return p

    def pipewire(self):
        for tool in ("pipewire", "wireplumber", "gst-launch-1.0"):
            if not shutil.which(tool):
                raise Skip("%s is not installed (screenshots go through PipeWire)" % tool)
        self.spawn(["pipewire"], "pipewire.log")
        wait_until(lambda: os.path.exists(os.path.join(self.runtime, "pipewire-0")), 10,
                   "PipeWire's socket")
        self.spawn(["wireplumber"], "wireplumber.log")

    def call(self, name, path, iface, method, args=None, reply=None, timeout=10000):
        return self.bus.call_sync(name, path, iface, method, args,
                                  GLib.VariantType(reply) if reply else None,
                                  Gio.DBusCallFlags.NONE, timeout, None)

    def has_name(self, name):
        try:
            return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "NameHasOwner", GLib.Variant("(s)", (name,)),
                             "(b)").unpack()[0]
        except GLib.Error:
            return False

    def log(self, name):
        try:
            with open(os.path.join(self.dir, name), "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def stop(self):
        for p in reversed(self.procs):
            if isinstance(p, int):
                try:
                    os.kill(p, signal.SIGTERM)
                except OSError:
                    pass
                continue
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except OSError:
                    pass
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
        # Services the bus started (the permission store, dconf) are gone with it; their
        # processes end when their connection closes.
        time.sleep(0.2)
        if not os.environ.get("BONKABOO_E2E_KEEP"):
            shutil.rmtree(self.dir, ignore_errors=True)

    # ---- what the desktop keeps ----

    def gsettings(self):
        if not shutil.which("gsettings"):
            return ""
        out = []
        for schema in GNOME_HELD_SCHEMAS:
            r = subprocess.run(["gsettings", "list-recursively", schema], env=self.env,
                               capture_output=True, timeout=30)
            out.append(r.stdout.decode(errors="replace"))
        return "".join(out)

    def permissions(self):
        """The shortcut-inhibitor table of the permission store, or None when it has none."""
        try:
            v = self.call(*PERMISSION_STORE, "Lookup", GLib.Variant("(ss)", ("gnome",
                                                                          "shortcuts-inhibitor")),
                          "(a{sas}v)")
            return v.unpack()[0]
        except GLib.Error:
            return None


def wait_until(cond, timeout, what):
    end = time.time() + timeout
    while time.time() < end:
        if cond():
            return
        time.sleep(0.05)
    raise Skip("%s did not appear within %d s" % (what, timeout))


class Mutter:
    """mutter or gnome-shell, headless, with keys through RemoteDesktop and screenshots through
    ScreenCast and PipeWire."""

    def __init__(self, session, shell, xwayland=False, second_monitor=None):
        self.s = session
        self.shell = shell
        self.x_display = None
        self.x_auth = None
        binary = "gnome-shell" if shell else "mutter"
        if not shutil.which(binary):
            raise Skip("%s is not installed" % binary)
        session.pipewire()
        if shell:
            session.system_bus()
        self.display = "wayland-bonkaboo"
        self.proc = session.spawn([binary, "--headless", "--wayland"]
                                  + ([] if xwayland else ["--no-x11"])
                                  + ["--virtual-monitor", "%dx%d" % (WIDTH, HEIGHT)]
                                  + (["--virtual-monitor", "%dx%d" % second_monitor]
                                     if second_monitor else [])
                                  + ["--wayland-display", self.display], "compositor.log")
        try:
            wait_until(lambda: self.proc.poll() is not None or (
                os.path.exists(os.path.join(session.runtime, self.display))
                and session.has_name("org.gnome.Mutter.RemoteDesktop")
                and session.has_name("org.gnome.Mutter.ScreenCast")), 30, binary)
        except Skip:
            raise Skip("%s did not start: %s" % (binary, session.log("compositor.log")[-600:]))
        if self.proc.poll() is not None:
            raise Skip("%s ended at start: %s" % (binary, session.log("compositor.log")[-600:]))
        if xwayland:
            self._find_xwayland()
        rd = session.call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                          "org.gnome.Mutter.RemoteDesktop", "CreateSession", None, "(o)")
        self.rd = rd.unpack()[0]
        # A pointer is moved within a monitor's stream of a screen cast tied to the session.
        self.pointer_streams = {}
        if second_monitor:
            self._pointer_streams()
        session.call("org.gnome.Mutter.RemoteDesktop", self.rd,
                     "org.gnome.Mutter.RemoteDesktop.Session", "Start")
        # The virtual keyboard is made by the first event, which is lost.
        self.keycode(KEY["Shift_L"], True)
        self.keycode(KEY["Shift_L"], False)
        self.node = self._screencast()

    def _pointer_streams(self):
        s = self.s
        rd_id = s.bus.call_sync("org.gnome.Mutter.RemoteDesktop", self.rd,
                                "org.freedesktop.DBus.Properties", "Get",
                                GLib.Variant("(ss)", ("org.gnome.Mutter.RemoteDesktop.Session",
                                                      "SessionId")),
                                GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 10000,
                                None).unpack()[0]
        sc = s.call("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast",
                    "org.gnome.Mutter.ScreenCast", "CreateSession",
                    GLib.Variant("(a{sv})", ({"remote-desktop-session-id":
                                              GLib.Variant("s", rd_id)},)), "(o)").unpack()[0]
        state = s.call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                       "org.gnome.Mutter.DisplayConfig", "GetCurrentState", None,
                       "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})").unpack()
        # Each logical monitor: its place in the layout and its connector.
        self.connectors = {}
        for x, y, _scale, _transform, _primary, monitors, _props in state[2]:
            connector = monitors[0][0]
            stream = s.call("org.gnome.Mutter.ScreenCast", sc,
                            "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                            GLib.Variant("(sa{sv})", (connector, {})), "(o)").unpack()[0]
            self.pointer_streams[(x, y)] = stream
            self.connectors[(x, y)] = connector

    def move(self, x, y):
        """The pointer to layout position x, y, within the monitor whose corner is nearest."""
        corner = max((c for c in self.pointer_streams if c[0] <= x and c[1] <= y),
                     default=(0, 0))
        self.s.call("org.gnome.Mutter.RemoteDesktop", self.rd,
                    "org.gnome.Mutter.RemoteDesktop.Session", "NotifyPointerMotionAbsolute",
                    GLib.Variant("(sdd)", (self.pointer_streams[corner], float(x - corner[0]),
                                           float(y - corner[1]))))
        return "ok"

    def click(self, button):
        for pressed in (True, False):
            self.s.call("org.gnome.Mutter.RemoteDesktop", self.rd,
                        "org.gnome.Mutter.RemoteDesktop.Session", "NotifyPointerButton",
                        GLib.Variant("(ib)", (button, pressed)))
        return "ok"

    def monitor_screenshot(self, corner, width, height):
        """One frame of the monitor at `corner` of the layout."""
        node = self._screencast(self.connectors[corner])
        return self.screenshot(node, width, height)

    def _find_xwayland(self):
        """The X display mutter made for Xwayland and the authority file it wrote for it."""
        def found():
            try:
                sockets = sorted(n for n in os.listdir("/tmp/.X11-unix") if n.startswith("X"))
                auths = [n for n in os.listdir(self.s.runtime)
                         if n.startswith(".mutter-Xwaylandauth")]
            except OSError:
                return False
            if sockets and auths:
                self.x_display = ":" + sockets[0][1:]
                self.x_auth = os.path.join(self.s.runtime, auths[0])
            return bool(sockets and auths)
        try:
            wait_until(found, 20, "Xwayland's socket")
        except Skip:
            raise Skip("mutter made no Xwayland display: %s"
                       % self.s.log("compositor.log")[-600:])

    def _screencast(self, connector=""):
        s = self.s
        sc = s.call("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast",
                    "org.gnome.Mutter.ScreenCast", "CreateSession",
                    GLib.Variant("(a{sv})", ({},)), "(o)").unpack()[0]
        stream = s.call("org.gnome.Mutter.ScreenCast", sc, "org.gnome.Mutter.ScreenCast.Session",
                        "RecordMonitor", GLib.Variant("(sa{sv})", (connector, {})),
                        "(o)").unpack()[0]
        nodes = []
        sub = s.bus.signal_subscribe(None, "org.gnome.Mutter.ScreenCast.Stream",
                                     "PipeWireStreamAdded", stream, None,
                                     Gio.DBusSignalFlags.NONE,
                                     lambda *a: nodes.append(a[5].unpack()[0]))
        s.call("org.gnome.Mutter.ScreenCast", sc, "org.gnome.Mutter.ScreenCast.Session", "Start")
        ctx = GLib.MainContext.default()
        end = time.time() + 10
        while not nodes and time.time() < end:
            if not ctx.iteration(False):
                time.sleep(0.01)
        s.bus.signal_unsubscribe(sub)
        if not nodes:
            raise Skip("the screen cast gave no PipeWire stream")
        return nodes[0]

    def keycode(self, code, pressed):
        self.s.call("org.gnome.Mutter.RemoteDesktop", self.rd,
                    "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeycode",
                    GLib.Variant("(ub)", (code, pressed)))

    def screenshot(self, node=None, width=None, height=None):
        # The monitor's size as it is now: a test may set WIDTH and HEIGHT for its session.
        width, height = width or WIDTH, height or HEIGHT
        raw = os.path.join(self.s.dir, "frame.rgb")
        r = subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc",
                            "path=%d" % (self.node if node is None else node),
                            "num-buffers=1", "always-copy=true", "!", "videoconvert", "!",
                            "video/x-raw,format=RGB", "!", "filesink", "location=" + raw],
                           env=self.s.env, capture_output=True, timeout=30)
        data = b""
        if r.returncode == 0 and os.path.exists(raw):
            with open(raw, "rb") as f:
                data = f.read()
        if len(data) != width * height * 3:
            return Image(b"")
        return Image.from_rgb(width, height, data)


class KWin:
    """kwin_wayland on a virtual output, with keys through its fake-input protocol (the
    kwin_keys helper, which also reads back the keymap KWin gives its clients) and screenshots
    through its ScreenShot2 D-Bus interface."""

    def __init__(self, session, helper, scale=1, outputs=1):
        self.s = session
        binary = shutil.which("kwin_wayland")
        if not binary:
            raise Skip("kwin_wayland is not installed")
        if helper == "none" or not os.access(helper, os.X_OK):
            raise Skip("the fake-input key helper was not built (wayland-client, wayland-scanner "
                       "or the Plasma Wayland protocols are missing)")
        # The installed binary carries file capabilities, which a sandbox may refuse to
        # honour ("Operation not permitted"); a plain copy runs without them.
        copy = os.path.join(session.dir, "kwin_wayland")
        shutil.copy(binary, copy)
        self.display = "wayland-bonkaboo"
        self.width, self.height = WIDTH * scale, HEIGHT * scale
        self.proc = session.spawn([copy, "--virtual", "--width", str(WIDTH), "--height",
                                   str(HEIGHT), "--scale", str(scale), "--socket", self.display,
                                   "--output-count", str(outputs), "--no-lockscreen"],
                                  "compositor.log",
                                  KWIN_WAYLAND_NO_PERMISSION_CHECKS="1",
                                  KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1",
                                  XDG_CURRENT_DESKTOP="KDE")
        try:
            wait_until(lambda: self.proc.poll() is not None or (
                os.path.exists(os.path.join(session.runtime, self.display))
                and session.has_name("org.kde.KWin")), 30, "kwin_wayland")
        except Skip:
            raise Skip("kwin_wayland did not start: %s" % session.log("compositor.log")[-600:])
        if self.proc.poll() is not None:
            raise Skip("kwin_wayland ended at start: %s" % session.log("compositor.log")[-600:])
        self.keys = subprocess.Popen([helper], env=dict(session.env, WAYLAND_DISPLAY=self.display),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=open(os.path.join(session.dir, "keys.log"), "wb"),
                                     start_new_session=True)
        session.procs.append(self.keys)
        if self._command("keymap " + os.path.join(session.dir, "probe.xkb")) != "ok":
            raise Skip("the fake-input helper could not start: %s" % session.log("keys.log"))

    def _command(self, line):
        try:
            self.keys.stdin.write((line + "\n").encode())
            self.keys.stdin.flush()
            return self.keys.stdout.readline().decode().strip()
        except OSError as e:
            return "error: %s" % e

    def keycode(self, code, pressed):
        answer = self._command("%s %d" % ("press" if pressed else "release", code))
        if answer != "ok":
            # KWin took keys at start: losing them now is a fault of the run, not a skip.
            check(False, "kwin: key %d reaches KWin (%s %s)" % (code, answer,
                                                               self.s.log("keys.log")))
            raise SystemExit(1)

    def move(self, x, y):
        return self._command("move %d %d" % (x, y))

    def click(self, button):
        return self._command("click %d" % button)

    def monitor_screenshot(self, corner, width, height):
        """The monitor at `corner` of the workspace, cut from a shot of the whole."""
        shot = self.screenshot()
        if not shot.ok or shot.width < corner[0] + width or shot.height < corner[1] + height:
            return Image(b"")
        rows = [shot.data[((corner[1] + y) * shot.width + corner[0]) * 3:
                          ((corner[1] + y) * shot.width + corner[0] + width) * 3]
                for y in range(height)]
        return Image.from_rgb(width, height, b"".join(rows))

    def keymap(self):
        """The keymap KWin sends its clients now, as XKB text."""
        path = os.path.join(self.s.dir, "keymap.xkb")
        if self._command("keymap " + path) != "ok":
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def screenshot(self):
        """The whole workspace at the output's own resolution: ScreenShot2 writes raw
        premultiplied ARGB32 (little-endian: B, G, R, A) to the pipe, its size in the reply."""
        r, w = os.pipe()
        fds = Gio.UnixFDList.new()
        fds.append(w)
        os.close(w)
        chunks = []

        def drain():
            while True:
                b = os.read(r, 1 << 20)
                if not b:
                    return
                chunks.append(b)

        reader = threading.Thread(target=drain)
        reader.start()
        meta = {}
        try:
            reply, _ = self.s.bus.call_with_unix_fd_list_sync(
                "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                "CaptureWorkspace",
                GLib.Variant("(a{sv}h)", ({"native-resolution": GLib.Variant("b", True)}, 0)),
                GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 10000, fds, None)
            meta = reply.unpack()[0]
        except GLib.Error as e:
            print("     screenshot refused: %s" % e.message)
        finally:
            for fd in fds.steal_fds():
                os.close(fd)
            reader.join(10)
            os.close(r)
        data = b"".join(chunks)
        width, height, stride = meta.get("width", 0), meta.get("height", 0), meta.get("stride", 0)
        if not width or len(data) < stride * height:
            return Image(b"")
        rgb = bytearray(width * height * 3)
        for y in range(height):
            row = data[y * stride: y * stride + width * 4]
            out = rgb[y * width * 3: (y + 1) * width * 3]
            out[0::3], out[1::3], out[2::3] = row[2::4], row[1::4], row[0::4]
            rgb[y * width * 3: (y + 1) * width * 3] = out
        return Image.from_rgb(width, height, bytes(rgb))


def press(c, *names):
    """A chord: each key down in order, then up in reverse."""
    for n in names:
        c.keycode(KEY[n], True)
    for n in reversed(names):
        c.keycode(KEY[n], False)
    time.sleep(0.08)


def end_with_f8(c, toy):
    """Ctrl+Alt+F8, then the toy's exit code; a toy that does not end is killed (code -9)."""
    press(c, "Control_L", "Alt_L", "F8")
    try:
        return toy.wait(timeout=10)
    except subprocess.TimeoutExpired:
        toy.kill()
        return toy.wait()


def install_desktop_file(session, program):
    """The menu entry as the install rules put it, with the program's own path: the compositor
    knows the window's application by it."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app",
                          "bonkaboo.desktop")
    apps = os.path.join(session.env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    with open(source) as f:
        text = re.sub(r"(?m)^Exec=.*$", "Exec=" + program, f.read())
    with open(os.path.join(apps, "bonkaboo.desktop"), "w") as f:
        f.write(text)


def scenario(kind, c, session, program):
    hive_dir = os.path.join(session.dir, "prefix")
    os.makedirs(hive_dir)
    settings_before = session.gsettings()
    permissions_before = session.permissions()
    env = dict(BONKABOO_PREFIX=hive_dir, SDL_AUDIODRIVER="dummy", WAYLAND_DISPLAY=c.display,
               XDG_SESSION_TYPE="wayland", **EXTRA_ENV)
    if kind != "kwin":
        env["XDG_CURRENT_DESKTOP"] = "GNOME"
    else:
        env["XDG_CURRENT_DESKTOP"] = "KDE"
    x11 = kind.endswith("-x11")
    if x11:
        # A GNOME session sets both displays; the user chose SDL's X11 driver.
        env.update(SDL_VIDEODRIVER="x11", DISPLAY=c.x_display, XAUTHORITY=c.x_auth)

    if kind.startswith("gnome-shell"):
        # It starts in the overview; Escape leaves it for the desktop.
        press(c, "Escape")
        time.sleep(0.5)
    empty = c.screenshot()
    check(empty.ok, "%s: the screen can be read" % kind)

    # The canvas is the work area and 100 more each way; on X11 the shell's top bar is outside
    # the work area.
    canvas_height = HEIGHT + 100
    if x11:
        canvas_height = x_work_area_height(dict(session.env, **env)) + 100
    t0 = time.time()
    toy = session.spawn([program], "toy.log", **env)
    model = Model(WIDTH + 100, canvas_height)
    model.wipe()
    img, ok = wait_for(c, banner_in(model.banner), 20)
    check(ok, "%s: start-up: the banner in %s" % (kind, model.banner))
    print("     first frame after %.2f s" % (time.time() - t0), flush=True)
    if not ok:
        toy.kill()
        toy.wait()
        print(session.log("toy.log")[-800:])
        return
    check(img.pixel(500, 700) == (0, 0, 0), "%s: start-up: the canvas is black" % kind)
    # Let the hold settle: the inhibition is granted once the window has the keyboard.
    time.sleep(0.5)
    if kind != "kwin":
        held = session.gsettings()
        check("switch-to-session-8 @as []" in held or "switch-to-session-8 []" in held,
              "%s: while running, the console-switch bindings are cleared" % kind)
    if kind == "kwin":
        f8 = f8_symbols(c.keymap())
        check(f8 is not None and "XF86Switch_VT_8" not in f8,
              "kwin: while running, F8 switches no console in KWin's keymap (%s)"
              % " ".join((f8 or "").split()))
        check("srvrkeys:none" in read_text(kxkbrc(session)),
              "kwin: while running, kxkbrc turns the console-switch keys off")
    if x11:
        check("srvrkeys:none" in gsetting(session, "org.gnome.desktop.input-sources",
                                          "xkb-options"),
              "%s: while running, the keymap GNOME gives Xwayland switches no console" % kind)
    if kind == "gnome-shell":
        granted = (session.permissions() or {}).get("bonkaboo.desktop")
        check(granted == ["GRANTED"],
              "%s: while running, the toy's shortcut inhibition is granted (%s)" % (kind, granted))

    checked = 0
    for key in "asdf":
        press(c, key)
        model.stroke()
        img, ok = wait_for(c, banner_in(model.banner), 5)
        check(ok, "%s: key %s: the banner redrawn in %s" % (kind, key, model.banner))
        shape, fill, coords = model.shapes[-1]
        p = inside_point(shape, coords)
        if ok and p and 10 <= p[0] - 10 < img.width and 100 <= p[1] - 10 < img.height:
            # The banner and the shape may reach the screen in different frames.
            img, _ = wait_for(c, lambda i: i.pixel(p[0] - 10, p[1] - 10) == fill, 3)
            got = img.pixel(p[0] - 10, p[1] - 10)
            check(got == fill, "%s: key %s: shape %d painted in %s at client %s (saw %s)"
                  % (kind, key, shape, fill, p, got))
            checked += 1
    check(checked >= 1, "%s: at least one shape checked by its pixels (%d)" % (kind, checked))

    # Super alone opens GNOME's overview and KDE's launcher, Alt+F2 GNOME's command prompt,
    # Alt+Tab switches windows. The toy takes them all and draws nothing for them, as on
    # Windows. Each is looked at on its own: an Escape after Super would close the overview
    # before the screenshot.
    still = c.screenshot()
    for chord in (["Super_L"], ["Alt_L", "F2"], ["Alt_L", "Tab"], ["Escape"]):
        press(c, *chord)
        time.sleep(0.8)
        after = c.screenshot()
        check(still.ok and after.data == still.data,
              "%s: %s changes nothing on the screen" % (kind, "+".join(chord)))
        if after.data != still.data:
            press(c, "Escape")  # close what opened, so that the next chord is seen alone
            time.sleep(0.5)
    check(toy.poll() is None, "%s: the toy is still running" % kind)

    press(c, "Control_L", "Alt_L", "F4")
    model.stroke()
    model.stroke()
    model.sound_command()
    img, ok = wait_for(c, banner_in(model.banner), 5)
    check(ok, "%s: Ctrl+Alt+F4 arrives: its stroke's banner in %s" % (kind, model.banner))

    code = end_with_f8(c, toy)
    check(code == 0, "%s: Ctrl+Alt+F8 ends the program with exit code 0 (got %s)" % (kind, code))
    check(stored_sound(hive_dir) == 0, "%s: the hive holds Sound = 0 after the exit command" % kind)
    err = session.log("toy.log")
    if err.strip():
        print("     the toy said: %s" % err.strip()[-600:])
    return settings_before, permissions_before


def x_work_area_height(env):
    """The height of the work area the window manager sets on the X root window."""
    r = subprocess.run(["xprop", "-root", "-notype", "_NET_WORKAREA"], env=env,
                       capture_output=True, timeout=30)
    m = re.search(rb"=\s*-?\d+,\s*-?\d+,\s*\d+,\s*(\d+)", r.stdout)
    return int(m.group(1)) if m else HEIGHT


def gsetting(session, schema, key):
    r = subprocess.run(["gsettings", "get", schema, key], env=session.env, capture_output=True,
                       timeout=30)
    return r.stdout.decode(errors="replace")


def run_gnome(kind, program):
    session = Session()
    try:
        if kind == "gnome-shell":
            install_desktop_file(session, program)
        c = Mutter(session, kind.startswith("gnome-shell"), xwayland=kind.endswith("-x11"))
        before = scenario(kind, c, session, program)
        if before:
            settings_before, permissions_before = before
            time.sleep(0.3)
            check(session.gsettings() == settings_before,
                  "%s: the key bindings in GSettings are exactly as before" % kind)
            # The store keeps a table once made; what counts is the entries in it.
            check((session.permissions() or {}) == (permissions_before or {}),
                  "%s: the permission store's entries are as before (%s)"
                  % (kind, session.permissions()))
            check(not os.path.exists(os.path.join(session.env["XDG_STATE_HOME"], "bonkaboo",
                                                  "desktop-state")),
                  "%s: no state file is left" % kind)
            if kind.endswith("-x11"):
                killed(kind, c, session, program, settings_before)
    finally:
        session.stop()


def killed(kind, c, session, program, settings_before):
    """The toy killed outright while it holds GNOME's settings: its watchdog puts them back."""
    env = dict(BONKABOO_PREFIX=os.path.join(session.dir, "prefix"), SDL_AUDIODRIVER="dummy",
               WAYLAND_DISPLAY=c.display, XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="GNOME",
               SDL_VIDEODRIVER="x11", DISPLAY=c.x_display, XAUTHORITY=c.x_auth)
    toy = session.spawn([program], "toy-killed.log", **env)
    held = False
    end = time.time() + 20
    while not held and time.time() < end and toy.poll() is None:
        time.sleep(0.1)
        held = "srvrkeys:none" in gsetting(session, "org.gnome.desktop.input-sources",
                                           "xkb-options")
    check(held, "%s: a second run holds GNOME's keyboard options" % kind)
    os.kill(toy.pid, signal.SIGKILL)
    toy.wait()
    state = os.path.join(session.env["XDG_STATE_HOME"], "bonkaboo", "desktop-state")
    end = time.time() + 10
    while os.path.exists(state) and time.time() < end:
        time.sleep(0.1)
    time.sleep(0.3)
    check(not os.path.exists(state) and session.gsettings() == settings_before,
          "%s: after SIGKILL the watchdog puts GNOME's settings back exactly" % kind)


KXKBRC = """[$Version]
update_info=kxkb_variants.upd:split-variants

[Layout]
DisplayNames=
LayoutList=us
Options=compose:ralt
ResetOldOptions=true
Use=true
"""


def kxkbrc(session):
    return os.path.join(session.env["XDG_CONFIG_HOME"], "kxkbrc")


def f8_symbols(keymap):
    """What F8 types at each level in an XKB keymap text, or None when F8 is not in it."""
    m = re.search(r"key <FK08>\s*\{(.*?)\};", keymap, re.S)
    return m.group(1) if m else None


def run_kwin(program, helper):
    session = Session()
    try:
        # A user's own keyboard settings, as KDE's settings module writes them: the toy adds
        # its option beside the user's and must leave the file exactly so afterwards.
        with open(kxkbrc(session), "w") as f:
            f.write(KXKBRC)
        c = KWin(session, helper)
        f8 = f8_symbols(c.keymap())
        check(f8 is not None and "XF86Switch_VT_8" in f8,
              "kwin: before the toy, F8 switches to console 8 in KWin's keymap")
        before = scenario("kwin", c, session, program)
        if before:
            time.sleep(0.3)
            check(read_text(kxkbrc(session)) == KXKBRC,
                  "kwin: kxkbrc is byte for byte as before")
            f8 = f8_symbols(c.keymap())
            check(f8 is not None and "XF86Switch_VT_8" in f8,
                  "kwin: afterwards F8 switches to console 8 again in KWin's keymap")
            check(not os.path.exists(os.path.join(session.env["XDG_STATE_HOME"], "bonkaboo",
                                                  "desktop-state")),
                  "kwin: no state file is left")
    finally:
        session.stop()


def scaled_run(program, helper, scale):
    """The toy on an output of the given scale: (the screenshot's size, the banner's rows in
    it), and whether its first shape sits where the model puts it in logical units."""
    session = Session()
    try:
        c = KWin(session, helper, scale)
        hive_dir = os.path.join(session.dir, "prefix")
        os.makedirs(hive_dir)
        toy = session.spawn([program], "toy.log", BONKABOO_PREFIX=hive_dir,
                            SDL_AUDIODRIVER="dummy", WAYLAND_DISPLAY=c.display,
                            XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="KDE")
        model = Model(WIDTH + 100, HEIGHT + 100)
        model.wipe()
        # Scaled, the compositor smooths the canvas: no pixel of the text keeps its colour.
        img, ok = wait_for(c, lambda i: i.ok and rows_lit(i, 100 * scale) is not None, 20)
        check(ok, "kwin at scale %d: the banner shows" % scale)
        time.sleep(0.5)
        img = c.screenshot()
        rows = rows_lit(img, 100 * scale)
        for key in "asdf":
            press(c, key)
            model.stroke()
            kind, fill, coords = model.shapes[-1]
            p = inside_point(kind, coords)
            if p and 10 <= p[0] - 10 < WIDTH and 100 <= p[1] - 10 < HEIGHT:
                x, y = (p[0] - 10) * scale, (p[1] - 10) * scale
                shot, painted = wait_for(c, lambda i: i.pixel(x, y) == fill, 5)
                check(painted, "kwin at scale %d: key %s: shape %d in %s at logical %s, screen "
                      "%s (saw %s)" % (scale, key, kind, fill, p, (x, y), shot.pixel(x, y)))
                break
        code = end_with_f8(c, toy)
        check(code == 0, "kwin at scale %d: Ctrl+Alt+F8 ends the toy with 0 (got %s)"
              % (scale, code))
        return (img.width, img.height), rows
    finally:
        session.stop()


def run_two_monitors(name, program, helper):
    """A parent's window on the second monitor: it is covered in black while the toy runs, and
    the pointer moved there and clicked, then keys typed, give it nothing: the pointer stays on
    the canvas and the keyboard with the toy."""
    if not shutil.which("zenity"):
        raise Skip("zenity (the other program's window) is not installed")
    session = Session()
    try:
        kind = "%s two monitors" % name
        if name == "kwin":
            c = KWin(session, helper, outputs=2)
            second = ((WIDTH, 0), WIDTH, HEIGHT)
            desktop = "KDE"
        else:
            install_desktop_file(session, program)
            c = Mutter(session, True, second_monitor=(800, 600))
            second = ((WIDTH, 0), 800, 600)
            desktop = "GNOME"
            press(c, "Escape")  # out of the overview it starts in
            time.sleep(0.5)
        (ox, oy), ow, oh = second
        other_x, other_y = ox + ow // 2, oy + oh // 2
        # New windows go to the monitor of the pointer.
        check(c.move(other_x, other_y) == "ok", "%s: the pointer can be moved" % kind)
        answer = os.path.join(session.dir, "zenity.out")
        other = subprocess.Popen(["zenity", "--entry", "--text", "a parent's window"],
                                 env=dict(session.env, WAYLAND_DISPLAY=c.display,
                                          GDK_BACKEND="wayland"),
                                 stdin=subprocess.DEVNULL, stdout=open(answer, "wb"),
                                 stderr=subprocess.DEVNULL, start_new_session=True)
        session.procs.append(other)
        time.sleep(3)
        if other.poll() is not None:
            raise Skip("zenity did not stay open under %s" % name)
        c.move(WIDTH // 2, HEIGHT // 2)
        hive_dir = os.path.join(session.dir, "prefix")
        os.makedirs(hive_dir)
        toy = session.spawn([program], "toy.log", BONKABOO_PREFIX=hive_dir,
                            SDL_AUDIODRIVER="dummy", WAYLAND_DISPLAY=c.display,
                            XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP=desktop)
        model = Model(WIDTH + 100, HEIGHT + 100)
        model.wipe()
        img, ok = wait_for(c, banner_in(model.banner), 20)
        check(ok, "%s: the toy shows its banner" % kind)
        time.sleep(0.5)
        # The other monitor, where the parent's window is, shows nothing but black.
        shot = c.monitor_screenshot((ox, oy), ow, oh)
        lit = [(x, y) for y in range(0, oh, 8) for x in range(0, ow, 8)
               if shot.pixel(x, y) != (0, 0, 0)]
        check(shot.ok and not lit, "%s: the other monitor is covered in black (%d of %d points "
              "lit)" % (kind, len(lit), (oh // 8) * (ow // 8)))
        c.move(other_x, other_y)
        c.click(272)
        time.sleep(0.3)
        for key in ("z", "z", "Return"):
            press(c, key)
        time.sleep(1)
        check(other.poll() is None and not read_text(answer).strip(),
              "%s: a click on the other monitor's window and keys give it nothing (it "
              "answered %r)" % (kind, read_text(answer).strip()))
        code = end_with_f8(c, toy)
        check(code == 0, "%s: the keyboard stayed with the toy: Ctrl+Alt+F8 ends it with 0 "
              "(got %s)" % (kind, code))
    finally:
        session.stop()


def run_kwin_scaled(program, helper):
    """A scale of 2 draws the canvas in the output's logical units, which the compositor
    doubles, as Windows stretches a program that is not DPI-aware: the banner takes the same
    share of the screen as at scale 1, at twice the pixels, neither tiny nor doubled again."""
    size1, rows1 = scaled_run(program, helper, 1)
    size2, rows2 = scaled_run(program, helper, 2)
    check(size2 == (2 * WIDTH, 2 * HEIGHT),
          "kwin at scale 2: the screen is %dx%d pixels (%s)" % (2 * WIDTH, 2 * HEIGHT, size2))
    if rows1 and rows2:
        h1, h2 = rows1[1] - rows1[0] + 1, rows2[1] - rows2[0] + 1
        print("     banner rows: %s at scale 1, %s at scale 2" % (rows1, rows2))
        check(abs(h2 - 2 * h1) <= 4 and abs(rows2[0] - 2 * rows1[0]) <= 4,
              "kwin at scale 2: the banner is twice as tall in pixels as at scale 1 "
              "(%d and %d rows)" % (h2, h1))
    else:
        check(False, "kwin: the banner was measured at both scales (%s, %s)" % (rows1, rows2))


def in_private_namespaces():
    """This script again in mount and network namespaces of its own, with a fresh /tmp and a
    loopback: the X display mutter makes (from :0 up), its sockets and the run's files are
    then the run's own."""
    setup = ("mount -t tmpfs tmpfs /tmp && mkdir -m 1777 /tmp/.X11-unix && ip link set lo up "
             "|| exit 99; exec \"$@\"")
    if not shutil.which("unshare") or not shutil.which("ip"):
        return skipped("unshare and ip (util-linux, iproute2) are needed for a private X display")
    probe = subprocess.run(["unshare", "-mn", "--propagation", "private", "/bin/sh", "-c", setup,
                            "sh", "true"], capture_output=True, timeout=30)
    if probe.returncode != 0:
        return skipped("private mount and network namespaces cannot be made here: %s"
                       % probe.stderr.decode(errors="replace").strip())
    env = dict(os.environ, BONKABOO_E2E_PRIVATE="1")
    return subprocess.run(["unshare", "-mn", "--propagation", "private", "/bin/sh", "-c", setup,
                           "sh", sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
                          env=env).returncode


NOBODY = 65534
SWAY_CONFIG = """output HEADLESS-1 resolution %dx%d
xwayland disable
bindsym Mod4+1 workspace number 1
bindsym Mod4+2 workspace number 2
bindsym Mod4+Return exec touch %s
bindsym Mod1+F2 exec touch %s
"""


class Sway:
    """sway, headless, as an unprivileged user (it refuses root): keys through the wlr_keys
    helper's virtual keyboard, what it shows through its IPC."""

    def __init__(self, session, helper):
        self.s = session
        if not shutil.which("sway") or not shutil.which("swaymsg"):
            raise Skip("sway is not installed")
        if helper == "none" or not os.access(helper, os.X_OK):
            raise Skip("the virtual-keyboard key helper was not built (wayland-client or "
                       "xkbcommon is missing)")
        if os.geteuid() == 0:
            self.user = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY,
                         "--clear-groups"]
            for root, dirs, files in os.walk(session.dir):
                for n in [root] + [os.path.join(root, f) for f in dirs + files]:
                    os.lchown(n, NOBODY, NOBODY)
        else:
            self.user = []
        self.launched = os.path.join(session.dir, "launched")
        config = os.path.join(session.dir, "sway.config")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG % (WIDTH, HEIGHT, self.launched, self.launched))
        self.display = "wayland-1"
        self.proc = session.spawn(self.user + ["sway", "-c", config], "compositor.log",
                                  WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                                  WLR_RENDERER="pixman")
        try:
            wait_until(lambda: self.proc.poll() is not None or self._ipc(), 20, "sway")
        except Skip:
            raise Skip("sway did not start: %s" % session.log("compositor.log")[-600:])
        if self.proc.poll() is not None:
            raise Skip("sway ended at start: %s" % session.log("compositor.log")[-600:])
        self.keys = subprocess.Popen(self.user + [helper],
                                     env=dict(session.env, WAYLAND_DISPLAY=self.display),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=open(os.path.join(session.dir, "keys.log"), "wb"),
                                     start_new_session=True)
        session.procs.append(self.keys)

    def _ipc(self):
        socks = [n for n in os.listdir(self.s.runtime) if n.startswith("sway-ipc")]
        if not socks or not os.path.exists(os.path.join(self.s.runtime, "wayland-1")):
            return False
        self.s.env["SWAYSOCK"] = os.path.join(self.s.runtime, socks[0])
        return True

    def msg(self, *args):
        r = subprocess.run(self.user + ["swaymsg", "-r"] + list(args), env=self.s.env,
                           capture_output=True, timeout=30)
        try:
            return json.loads(r.stdout.decode(errors="replace") or "null")
        except ValueError:
            return None

    def focused_workspace(self):
        return [w["name"] for w in self.msg("-t", "get_workspaces") or [] if w.get("focused")]

    def focused_app(self):
        def walk(node):
            if node.get("focused"):
                return node.get("app_id") or node.get("name")
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child)
                if found:
                    return found
            return None
        return walk(self.msg("-t", "get_tree") or {})

    def keycode(self, code, pressed):
        try:
            self.keys.stdin.write(("%s %d\n" % ("press" if pressed else "release", code)).encode())
            self.keys.stdin.flush()
            answer = self.keys.stdout.readline().decode().strip()
        except OSError as e:
            answer = "error: %s" % e
        if answer != "ok":
            check(False, "sway: key %d reaches sway (%s %s)" % (code, answer,
                                                               self.s.log("keys.log")))
            raise SystemExit(1)


def run_sway(program, helper, runs=3):
    """The workspace and launcher bindings do nothing while the toy runs; Ctrl+Alt+F8 ends it,
    run after run (it once died of SIGSEGV there now and then)."""
    session = Session()
    try:
        c = Sway(session, helper)
        hive_dir = os.path.join(session.dir, "prefix")
        for run in range(1, runs + 1):
            c.msg("workspace", "number", "1")
            toy = session.spawn(c.user + [program], "toy.log", BONKABOO_PREFIX=hive_dir,
                                SDL_AUDIODRIVER="dummy", WAYLAND_DISPLAY=c.display,
                                XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="sway")
            end = time.time() + 20
            while c.focused_app() != "bonkaboo" and time.time() < end and toy.poll() is None:
                time.sleep(0.1)
            check(c.focused_app() == "bonkaboo", "sway run %d: the toy's window has the focus"
                  % run)
            time.sleep(0.5)  # the inhibition follows the focus
            for chord in (["Super_L", "2"], ["Super_L", "Return"], ["Alt_L", "F2"]):
                press(c, *chord)
                time.sleep(0.3)
            check(c.focused_workspace() == ["1"] and c.focused_app() == "bonkaboo"
                  and not os.path.exists(c.launched),
                  "sway run %d: Super+2, Super+Return and Alt+F2 switch and launch nothing "
                  "(workspace %s, focus on %s)" % (run, c.focused_workspace(), c.focused_app()))
            code = end_with_f8(c, toy)
            check(code == 0, "sway run %d: Ctrl+Alt+F8 ends the toy with 0 (got %s)"
                  % (run, code))
            said = session.log("toy.log")
            # sway offers both inhibitions: nothing to say, and nothing of GNOME's to touch.
            check("dconf" not in said and "GNOME" not in said and "stay active" not in said
                  and "screen saver" not in said,
                  "sway run %d: the toy touches nothing of GNOME's and says nothing (%s)"
                  % (run, said.strip()[-300:]))
    finally:
        session.stop()


def main():
    args = sys.argv[1:]
    while "--env" in args[:-1]:
        i = args.index("--env")
        name, _, value = args[i + 1].partition("=")
        EXTRA_ENV[name] = value
        del args[i: i + 2]
    if len(args) < 2 or args[0] not in ("mutter", "gnome-shell", "gnome-shell-x11", "kwin",
                                        "kwin-scaled", "kwin-two-monitors",
                                        "gnome-shell-two-monitors", "sway") or (
            args[0] in ("kwin", "kwin-scaled", "kwin-two-monitors", "sway") and len(args) < 3):
        print(__doc__)
        return 2
    kind, program = args[0], os.path.abspath(args[1])
    helper = args[2] if len(args) > 2 and args[2] == "none" else os.path.abspath(args[-1])
    if kind.endswith("-x11") and not os.environ.get("BONKABOO_E2E_PRIVATE"):
        return in_private_namespaces()
    try:
        if kind in ("mutter", "gnome-shell", "gnome-shell-x11"):
            run_gnome(kind, program)
        elif kind == "kwin":
            run_kwin(program, helper)
        elif kind == "sway":
            run_sway(program, helper)
        elif kind.endswith("-two-monitors"):
            run_two_monitors(kind[: -len("-two-monitors")], program, helper)
        else:
            run_kwin_scaled(program, helper)
    except Skip as e:
        return skipped("%s: %s" % (kind, e))
    return finish("e2e %s" % kind)


if __name__ == "__main__":
    sys.exit(main())
