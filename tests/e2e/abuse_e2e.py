#!/usr/bin/env python3
"""The shipped Linux toy under abuse on a private X server: a key flood while modifiers are
held, a hive whose lock another process holds, and a start with the standard descriptors
closed. Each must leave the adult in control.

  abuse_e2e.py PROGRAM
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (XServer, banner_in, check, cpu_seconds, finish, stored_sound,  # noqa: E402
                     wait_for)
from model import FIRST_BANNER  # noqa: E402

SOUND_OFF = ('Windows Registry Editor Version 5.00\r\n\r\n'
             '[HKEY_LOCAL_MACHINE\\Software\\Quillmoor\\Bonkaboo]\r\n'
             '"Sound"=dword:00000000\r\n')


class XTest:
    """Keys through the XTEST extension: thousands of events in a fraction of a second."""

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.t = ctypes.CDLL("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.d = ctypes.c_void_p(self.x.XOpenDisplay(display.encode()))
        if not self.d.value:
            raise RuntimeError("cannot open display " + display)
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

    def code(self, name):
        return self.x.XKeysymToKeycode(self.d, self.x.XStringToKeysym(name.encode()))

    def send(self, events):
        """events: (key name, pressed) pairs, sent in order and flushed."""
        for name, pressed in events:
            self.t.XTestFakeKeyEvent(self.d, self.code(name), int(pressed), 0)
        self.x.XSync(self.d, 0)

    def chord(self, *names):
        self.send([(n, True) for n in names] + [(n, False) for n in reversed(names)])

    def close(self):
        self.x.XCloseDisplay(self.d)


def wait_idle(proc, quiet=0.5, timeout=60.0):
    """Waits until the process has used no CPU for `quiet` seconds: its queue is drained."""
    end = time.time() + timeout
    last = cpu_seconds(proc.pid)
    still_since = time.time()
    while time.time() < end and proc.poll() is None:
        time.sleep(0.1)
        now = cpu_seconds(proc.pid)
        if now != last:
            last, still_since = now, time.time()
        elif time.time() - still_since >= quiet:
            return True
    return False


def silent(path):
    data = open(path, "rb").read() if os.path.exists(path) else b""
    return data.count(0) == len(data)


def flood(xt, proc, held, taps):
    """Holds `held` while `taps` presses of 'a' arrive, all while the toy is stopped, so that
    its queue overflows for certain; lets go, resumes it and waits for it to catch up."""
    os.kill(proc.pid, signal.SIGSTOP)
    try:
        xt.send([(k, True) for k in held])
        xt.send([("a", p) for _ in range(taps) for p in (True, False)])
        xt.send([(k, False) for k in reversed(held)])
    finally:
        os.kill(proc.pid, signal.SIGCONT)
    return wait_idle(proc)


def run_flood(program, xs, work):
    """Right Ctrl and Right Alt, then Right Shift, held over a flood that overflows the queue."""
    with open(os.path.join(work, "system.reg"), "w", newline="") as f:
        f.write(SOUND_OFF)  # no beeps: the backlog drains in seconds
    audio = os.path.join(work, "audio.raw")
    env = xs.toy_env(work, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio)
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    xt = XTest(xs.display)
    try:
        _, ok = wait_for(xs, banner_in(FIRST_BANNER), 40)
        if not check(ok, "flood: the toy started"):
            return
        t0 = time.time()
        ok = flood(xt, proc, ["Control_R", "Alt_R"], 15000)
        check(ok, "flood with Right Ctrl+Alt held: drained after %.1f s" % (time.time() - t0))
        xt.chord("F8")
        xt.chord("F4")
        xt.chord("s")
        time.sleep(1.0)
        if not check(proc.poll() is None, "after the flood, a plain F8 does not end the toy"):
            return
        check(silent(audio), "after the flood, a plain F4 does not turn the sound on")

        t0 = time.time()
        ok = flood(xt, proc, ["Shift_R"], 15000)
        check(ok, "flood with Right Shift held: drained after %.1f s" % (time.time() - t0))
        xt.chord("Control_L", "Alt_L", "F8")
        try:
            code = proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 0, "after the Shift flood, Ctrl+Alt+F8 ends the toy (exit %s)" % code)
    finally:
        xt.close()
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def start_toy(program, xs, work, audio="dummy", **popen):
    env = xs.toy_env(work, SDL_AUDIODRIVER=audio,
                     SDL_DISKAUDIOFILE=os.path.join(work, "audio.raw"))
    popen.setdefault("stdout", subprocess.DEVNULL)
    popen.setdefault("stderr", subprocess.DEVNULL)
    return subprocess.Popen([program], env=env, **popen)


def end_with_command(xs, proc, timeout, before=None):
    """Once the toy shows: `before` (which returns keys to press), then Ctrl+Alt+F8. Returns
    the exit code (None when the toy did not end within `timeout` seconds) and the seconds it
    took to end."""
    xt = XTest(xs.display)
    try:
        _, shown = wait_for(xs, banner_in(FIRST_BANNER), 40)
        check(shown, "the toy started")
        for key in before() if before else ():
            xt.chord(key)
        time.sleep(0.5)
        t0 = time.time()
        xt.chord("Control_L", "Alt_L", "F8")
        try:
            return proc.wait(timeout=timeout), time.time() - t0
        except subprocess.TimeoutExpired:
            return None, time.time() - t0
    finally:
        xt.close()
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def run_held_lock(program, xs, work):
    """Another process holds the hive's lock: Ctrl+Alt+F8 still ends the toy soon, and the
    hive is left as it was."""
    hive = os.path.join(work, "system.reg")
    with open(hive, "w", newline="") as f:
        f.write(SOUND_OFF)
    # The holder is a process of its own, as another instance or an editor would be.
    holder = subprocess.Popen(
        [sys.executable, "-c",
         "import fcntl, sys, time\n"
         "f = open(sys.argv[1], 'a')\n"
         "fcntl.flock(f, fcntl.LOCK_EX)\n"
         "print('held', flush=True)\n"
         "time.sleep(60)\n", hive + ".lock"],
        stdout=subprocess.PIPE)
    try:
        check(holder.stdout.readline().strip() == b"held", "held lock: another process holds it")
        code, took = end_with_command(xs, start_toy(program, xs, work), 10)
        check(code == 0, "held lock: Ctrl+Alt+F8 ends the toy (exit %s after %.1f s)"
              % (code, took))
        check(open(hive, newline="").read() == SOUND_OFF, "held lock: the hive is unchanged")
    finally:
        holder.kill()
        holder.wait()


def run_closed_descriptors(program, xs, work):
    """Started with standard input, output and error closed: /dev/null stands in for them,
    so that no connection or file takes their numbers, and the toy beeps and ends as usual."""
    def close_standard():
        for fd in (0, 1, 2):
            os.close(fd)

    proc = start_toy(program, xs, work, audio="disk", stdin=None, stdout=None, stderr=None,
                     preexec_fn=close_standard)
    seen = {}

    def standard_files():
        for fd in (0, 1, 2):
            try:
                seen[fd] = os.readlink("/proc/%d/fd/%d" % (proc.pid, fd))
            except OSError:
                seen[fd] = None
        return ["a"]  # a beep, through the sound device

    code, took = end_with_command(xs, proc, 10, before=standard_files)
    check(all(v == "/dev/null" for v in seen.values()),
          "closed descriptors: 0, 1 and 2 are /dev/null (%s)" % seen)
    check(code == 0, "closed descriptors: Ctrl+Alt+F8 ends the toy (exit %s after %.1f s)"
          % (code, took))
    check(stored_sound(work) == 1, "closed descriptors: the setting was saved")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    xs = XServer()
    try:
        for run in (run_flood, run_held_lock, run_closed_descriptors):
            work = tempfile.mkdtemp(prefix="bonkaboo-abuse-")
            try:
                run(program, xs, work)
            finally:
                shutil.rmtree(work, ignore_errors=True)
    finally:
        xs.stop()
    return finish("abuse e2e")


if __name__ == "__main__":
    sys.exit(main())
