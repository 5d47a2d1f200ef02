#!/usr/bin/env python3
"""The toy's canvas in the compositor's shared memory, under headless mutter (started as
wayland_e2e.py starts it):

  wayland_shm_e2e.py PROGRAM

- the canvas is shown from shared memory (the toy maps its memfd), with no GL driver loaded,
  and the toy says nothing on standard error (no decoration library looked for);
  BONKABOO_WAYLAND_SHM=0 shows it through the renderer instead, without that memory;
- a compositor that keeps its buffers: the toy reaches mutter through a small proxy of the
  Wayland connection that, after the first frame, holds back every wl_buffer.release. The toy
  keeps taking keys without spinning, shows nothing new meanwhile, and once the releases are
  let through it shows the last stroke by itself, without another key; then it goes on as
  usual and ends with Ctrl+Alt+F8;
- the monitor the toy is on switched off, another left (mutter's DisplayConfig): the toy
  shows its strokes there;
- the monitor's scale changed to 2 and back while the toy runs (mutter's DisplayConfig, for
  the session only): the canvas stays on the screen as it was and strokes go on showing.

Exit status 0 when every check passed, 1 when one failed, 77 when mutter cannot be started
here (the reason is printed).
"""

import os
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wayland_e2e as w  # noqa: E402  (re-runs itself with the system's Python for python3-gi)
from harness import Skip, banner_in, check, cpu_seconds, finish, skipped, wait_for  # noqa: E402
from model import Model  # noqa: E402

MEMFD = "memfd:bonkaboo-canvas"


def maps_of(pid):
    try:
        with open("/proc/%d/maps" % pid) as f:
            return f.read()
    except OSError:
        return ""


class HoldingProxy:
    """A Wayland socket in front of the compositor's that passes everything through, except
    wl_buffer.release events while `holding`: those wait until let_go()."""

    def __init__(self, runtime, upstream, name="wayland-holding"):
        self.upstream = os.path.join(runtime, upstream)
        self.path = os.path.join(runtime, name)
        self.name = name
        self.holding = False
        self.held = 0
        self.lock = threading.Lock()
        self.links = []
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(4)
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            server.connect(self.upstream)
            link = {"client": client, "server": server, "buffers": set(), "shm": set(),
                    "registries": set(), "pools": set(), "waiting": []}
            self.links.append(link)
            threading.Thread(target=self._requests, args=(link,), daemon=True).start()
            threading.Thread(target=self._events, args=(link,), daemon=True).start()

    @staticmethod
    def _recv(sock):
        fds = []
        data, anc, _, _ = sock.recvmsg(65536, socket.CMSG_SPACE(28 * 4))
        for level, kind, payload in anc:
            if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
                n = len(payload) // 4
                fds.extend(struct.unpack("%di" % n, payload[: n * 4]))
        return data, fds

    @staticmethod
    def _send(sock, data, fds):
        anc = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, struct.pack("%di" % len(fds), *fds))] \
            if fds else []
        sock.sendmsg([data], anc)
        for fd in fds:
            os.close(fd)

    @staticmethod
    def _messages(buf):
        """Complete messages at the front of buf: [(object, opcode, body, raw)], rest."""
        out = []
        while len(buf) >= 8:
            obj, word = struct.unpack_from("<II", buf)
            size = word >> 16
            if size < 8 or len(buf) < size:
                break
            out.append((obj, word & 0xFFFF, buf[8:size], buf[:size]))
            buf = buf[size:]
        return out, buf

    def _requests(self, link):
        """Client to compositor, as it comes; read on the way to know the buffers' ids."""
        buf = b""
        while True:
            try:
                data, fds = self._recv(link["client"])
            except OSError:
                return
            if not data:
                link["server"].close()
                return
            self._send(link["server"], data, fds)
            msgs, buf = self._messages(buf + data)
            for obj, op, body, _ in msgs:
                if obj == 1 and op == 1:  # wl_display.get_registry
                    link["registries"].add(struct.unpack_from("<I", body)[0])
                elif obj in link["registries"] and op == 0:  # wl_registry.bind
                    length = struct.unpack_from("<I", body, 4)[0]
                    interface = body[8: 8 + length - 1].decode()
                    at = 8 + (length + 3) // 4 * 4
                    new_id = struct.unpack_from("<I", body, at + 4)[0]
                    if interface == "wl_shm":
                        link["shm"].add(new_id)
                elif obj in link["shm"] and op == 0:  # wl_shm.create_pool
                    link["pools"].add(struct.unpack_from("<I", body)[0])
                elif obj in link["pools"] and op == 0:  # wl_shm_pool.create_buffer
                    link["buffers"].add(struct.unpack_from("<I", body)[0])
                elif obj in link["pools"] and op == 1:  # wl_shm_pool.destroy: the id is free
                    link["pools"].discard(obj)
                elif obj in link["buffers"] and op == 0:  # wl_buffer.destroy
                    link["buffers"].discard(obj)

    def _events(self, link):
        """Compositor to client, message by message, the releases held back while holding."""
        buf = b""
        fds = []  # sent with the next bytes: a stream carries them only beside some
        while True:
            try:
                data, more = self._recv(link["server"])
            except OSError:
                return
            if not data:
                link["client"].close()
                return
            fds += more
            msgs, buf = self._messages(buf + data)
            out = b""
            with self.lock:
                for obj, op, _, raw in msgs:
                    if self.holding and obj in link["buffers"] and op == 0:
                        link["waiting"].append(raw)
                        self.held += 1
                    else:
                        out += raw
                if out:
                    self._send(link["client"], out, fds)
                    fds = []

    def hold(self):
        with self.lock:
            self.holding = True

    def let_go(self):
        with self.lock:
            self.holding = False
            for link in self.links:
                if link["waiting"]:
                    self._send(link["client"], b"".join(link["waiting"]), [])
                    link["waiting"] = []

    def close(self):
        self.listener.close()
        for link in self.links:
            for s in (link["client"], link["server"]):
                try:
                    s.close()
                except OSError:
                    pass


def start_toy(session, display, program, hive_dir, **extra):
    env = dict(session.env, WAYLAND_DISPLAY=display, XDG_SESSION_TYPE="wayland",
               XDG_CURRENT_DESKTOP="GNOME", BONKABOO_PREFIX=hive_dir, SDL_AUDIODRIVER="dummy",
               **extra)
    err = open(os.path.join(session.dir, "toy.err"), "wb")
    return subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=err)


def toy_said(session):
    """What the toy said, less the line that headless mutter's session earns anywhere: it has
    neither a screen saver service nor idle inhibition, and the toy says so."""
    with open(os.path.join(session.dir, "toy.err"), errors="replace") as f:
        lines = f.read().strip().splitlines()
    return "\n".join(l for l in lines if "offers no idle inhibition" not in l)


def paths(c, session, program):
    for name, extra, shared in [("shared memory", {}, True),
                                ("renderer", {"BONKABOO_WAYLAND_SHM": "0"}, False)]:
        hive_dir = os.path.join(session.dir, "prefix-" + name.replace(" ", "-"))
        os.makedirs(hive_dir)
        toy = start_toy(session, c.display, program, hive_dir, **extra)
        model = Model(w.WIDTH + 100, w.HEIGHT + 100)
        model.wipe()
        _, ok = wait_for(c, banner_in(model.banner), 20)
        check(ok, "%s: the banner in %s" % (name, model.banner,))
        maps = maps_of(toy.pid)
        mapped = MEMFD in maps
        check(mapped == shared, "%s: the canvas's memory is %sshared with the compositor"
              % (name, "" if shared else "not "))
        # The renderer needs a GL driver; the shared memory does not, and brings up none.
        gl = "libEGL" in maps
        check(gl != shared, "%s: %sGL driver loaded" % (name, "no " if shared else "a "))
        code = w.end_with_f8(c, toy)
        check(code == 0, "%s: Ctrl+Alt+F8 ends the program with exit code 0 (got %s)"
              % (name, code))
        said = toy_said(session)
        if shared:
            check(said == "", "%s: nothing said on standard error (%r)" % (name, said[-300:]))


def held_buffers(c, session, program):
    proxy = HoldingProxy(session.runtime, c.display)
    toy = None
    try:
        hive_dir = os.path.join(session.dir, "prefix-held")
        os.makedirs(hive_dir)
        toy = start_toy(session, proxy.name, program, hive_dir)
        model = Model(w.WIDTH + 100, w.HEIGHT + 100)
        model.wipe()
        _, ok = wait_for(c, banner_in(model.banner), 20)
        check(ok, "held: the first frame shows the banner in %s" % (model.banner,))
        time.sleep(0.5)
        # From here on the compositor gives no buffer back.
        proxy.hold()
        for key in "asd":
            w.press(c, key)
            model.stroke()
        time.sleep(0.3)
        cpu0, t0 = cpu_seconds(toy.pid), time.monotonic()
        time.sleep(1.0)
        spent = (cpu_seconds(toy.pid) - cpu0) / (time.monotonic() - t0)
        img = c.screenshot()
        check(proxy.held > 0, "held: the compositor's releases were held back (%d)" % proxy.held)
        check(toy.poll() is None, "held: the toy is still running")
        check(spent < 0.2, "held: waiting for a buffer costs no CPU (%.2f s per s)" % spent)
        check(not banner_in(model.banner)(img),
              "held: the last stroke is not shown while every buffer is held")
        proxy.let_go()
        _, ok = wait_for(c, banner_in(model.banner), 5)
        check(ok, "held: the buffers given back, the last stroke shows by itself (%s)"
              % (model.banner,))
        w.press(c, "f")
        model.stroke()
        _, ok = wait_for(c, banner_in(model.banner), 5)
        check(ok, "held: the next stroke shows as usual (%s)" % (model.banner,))
        code = w.end_with_f8(c, toy)
        check(code == 0, "held: Ctrl+Alt+F8 ends the program with exit code 0 (got %s)" % code)
    finally:
        if toy and toy.poll() is None:
            toy.kill()
            toy.wait()
        proxy.close()


DISPLAY_CONFIG = ("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                  "org.gnome.Mutter.DisplayConfig")


def set_scale(session, scale):
    """The one monitor's scale, for this session only (nothing stored)."""
    from gi.repository import GLib
    serial, monitors, _, _ = session.call(
        *DISPLAY_CONFIG, "GetCurrentState", None,
        "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})").unpack()
    connector, mode = monitors[0][0][0], monitors[0][1][0][0]
    session.call(*DISPLAY_CONFIG, "ApplyMonitorsConfig",
                 GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})",
                              (serial, 1, [(0, 0, scale, 0, True, [(connector, mode, {})])], {})))


def output_gone(program):
    """The monitor the toy is on is switched off while it runs, another one left: the toy goes
    on showing its strokes there."""
    w.WIDTH, w.HEIGHT = 1024, 768
    session = w.Session()
    spawn = session.spawn

    def two_monitors(argv, log, **extra):
        if argv[0] == "mutter":
            argv = argv + ["--virtual-monitor", "%dx%d" % (w.WIDTH, w.HEIGHT)]
        return spawn(argv, log, **extra)

    session.spawn = two_monitors
    toy = None
    try:
        c = w.Mutter(session, shell=False)
        hive_dir = os.path.join(session.dir, "prefix-output")
        os.makedirs(hive_dir)
        toy = start_toy(session, c.display, program, hive_dir)
        model = Model(w.WIDTH + 100, w.HEIGHT + 100)
        model.wipe()
        _, ok = wait_for(c, banner_in(model.banner), 20)
        check(ok, "output: the banner in %s on the primary monitor" % (model.banner,))
        from gi.repository import GLib
        serial, monitors, logical, _ = session.call(
            *DISPLAY_CONFIG, "GetCurrentState", None,
            "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})").unpack()
        primary = [m for m in logical if m[4]][0][5][0][0]
        other = [m for m in monitors if m[0][0] != primary]
        check(len(other) == 1, "output: mutter has a second monitor (%d)" % len(other))
        if not other:
            return
        session.call(*DISPLAY_CONFIG, "ApplyMonitorsConfig",
                     GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})",
                                  (serial, 1, [(0, 0, 1.0, 0, True,
                                                [(other[0][0][0], other[0][1][0][0], {})])],
                                   {})))
        time.sleep(1.0)
        check(toy.poll() is None, "output: the toy runs on after its monitor went")
        c.node = c._screencast()  # the primary one now
        for key in "as":
            w.press(c, key)
            model.stroke()
            _, ok = wait_for(c, banner_in(model.banner), 5)
            check(ok, "output: key %s's banner in %s on the monitor left" % (key, model.banner))
        code = w.end_with_f8(c, toy)
        check(code == 0, "output: Ctrl+Alt+F8 ends the program with exit code 0 (got %s)" % code)
    finally:
        if toy and toy.poll() is None:
            toy.kill()
            toy.wait()
        session.stop()


def scale_change(program):
    """The monitor's scale goes from 1 to 2 and back while the toy runs: its canvas stays as
    it was on the screen (the banner where it was) and strokes go on showing."""
    w.WIDTH, w.HEIGHT = 2048, 1536  # scale 2 needs a logical size mutter accepts
    session = w.Session()
    toy = None
    try:
        c = w.Mutter(session, shell=False)
        hive_dir = os.path.join(session.dir, "prefix-scale")
        os.makedirs(hive_dir)
        toy = start_toy(session, c.display, program, hive_dir)
        model = Model(w.WIDTH + 100, w.HEIGHT + 100)
        model.wipe()
        _, ok = wait_for(c, banner_in(model.banner), 20)
        check(ok, "scale: the banner in %s at scale 1" % (model.banner,))
        for scale, key in [(2.0, "a"), (1.0, "s")]:
            set_scale(session, scale)
            time.sleep(1.0)
            w.press(c, key)
            model.stroke()
            _, ok = wait_for(c, banner_in(model.banner), 5)
            check(ok, "scale: after a change to %g, key %s's banner in %s where it was"
                  % (scale, key, model.banner))
        code = w.end_with_f8(c, toy)
        check(code == 0, "scale: Ctrl+Alt+F8 ends the program with exit code 0 (got %s)" % code)
        said = toy_said(session)
        check(said == "", "scale: nothing said on standard error (%r)" % said[-300:])
    finally:
        if toy and toy.poll() is None:
            toy.kill()
            toy.wait()
        session.stop()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    try:
        session = w.Session()
    except Skip as e:
        return skipped("the session: %s" % e)
    try:
        c = w.Mutter(session, shell=False)
        paths(c, session, program)
        held_buffers(c, session, program)
    except Skip as e:
        return skipped("mutter: %s" % e)
    finally:
        session.stop()
    for part in (output_gone, scale_change):
        try:
            part(program)
        except Skip as e:
            # The first part ran: what could not start here is said, and counts as a failure.
            check(False, "%s: mutter could not start: %s" % (part.__name__, e))
    return finish("e2e wayland shm")


if __name__ == "__main__":
    sys.exit(main())
