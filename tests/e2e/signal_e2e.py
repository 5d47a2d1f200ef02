#!/usr/bin/env python3
"""Signals that land inside Xlib: SIGTERM raised inside each of the first X replies that the
shipped toy waits for after a keymap change (by a preloaded shim of Xlib's _XReply), while
Xlib holds that connection's lock. Each time the toy must end within 3 s of the signal, killed
by it, with the keymap as it was before the toy started and nothing of it left.

  signal_e2e.py PROGRAM SHIM
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XServer, banner_in, check, finish, wait_for  # noqa: E402
from model import FIRST_BANNER  # noqa: E402

REPLIES = 30


def processes_of(program, display):
    """Processes still running the program on this display (the toy or its watchdog)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % pid) != program:
                continue
            env = open("/proc/%s/environ" % pid, "rb").read().split(b"\0")
        except OSError:
            continue
        if ("DISPLAY=" + display).encode() in env:
            found.append(int(pid))
    return found


def children_of(pid):
    found = []
    for child in os.listdir("/proc"):
        try:
            if child.isdigit() and int(open("/proc/%s/stat" % child).read().rsplit(")", 1)[1].split()[1]) == pid:
                found.append(int(child))
        except OSError:
            pass
    return found


def run_case(program, shim, xs, work, n, before, stop_watchdog):
    """One run with SIGTERM at the n-th reply; True when the shim raised it inside a reply.
    With stop_watchdog the toy's watchdog is stopped first: it is there but cannot answer, as
    on a machine too loaded to run it in time."""
    what = "SIGTERM at reply %d%s" % (n, ", watchdog stopped" if stop_watchdog else "")
    mark = os.path.join(work, "raised")
    state = os.path.join(work, "state")
    env = xs.toy_env(work, SDL_AUDIODRIVER="dummy", LD_PRELOAD=shim, REPLY_SIGNAL_AT=str(n),
                     REPLY_SIGNAL_MARK=mark)
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        _, shown = wait_for(xs, banner_in(FIRST_BANNER), timeout=15)
        if not check(shown and proc.poll() is None, what + ": the toy started"):
            return False
        stopped = children_of(proc.pid) if stop_watchdog else []
        if stop_watchdog and not check(len(stopped) == 1, what + ": one watchdog"):
            return False
        for pid in stopped:
            os.kill(pid, signal.SIGSTOP)
        proc.send_signal(signal.SIGUSR2)  # arms the shim
        time.sleep(0.05)
        # A new keymap: every client is told, and the toy takes the console keys out again.
        xs.run("setxkbmap", "-layout", "us")
        deadline = time.time() + 2
        while time.time() < deadline and proc.poll() is None and not os.path.exists(mark):
            time.sleep(0.01)
        raised = os.path.exists(mark)
        if raised:
            signalled = os.stat(mark).st_mtime
        else:
            # Fewer replies came than n: the signal lands wherever the toy is now.
            signalled = time.time()
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=max(0.1, signalled + 3 - time.time()))
            ended = True
        except subprocess.TimeoutExpired:
            ended = False
        check(ended, what + ": the toy ended within 3 s")
        if ended:
            check(proc.returncode == -signal.SIGTERM,
                  what + ": ended by the signal (%s)" % proc.returncode)
        else:
            proc.kill()
            proc.wait()
            time.sleep(1)  # let the watchdog undo it, so the next case starts clean
        check(xs.keymap() == before, what + ": the keymap is as before")
        for pid in stopped:
            os.kill(pid, signal.SIGCONT)
        check(not os.path.exists(os.path.join(state, "bonkaboo", "desktop-state")),
              what + ": no state file left")
        deadline = time.time() + 2
        while processes_of(program, xs.display) and time.time() < deadline:
            time.sleep(0.05)
        check(not processes_of(program, xs.display), what + ": no process left")
        return raised
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        if os.path.exists(mark):
            os.unlink(mark)


def main():
    program = os.path.realpath(sys.argv[1])
    shim = os.path.realpath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="bonkaboo-signal-")
    xs = XServer()
    try:
        xs.run("setxkbmap", "-layout", "us")
        before = xs.keymap()
        if not check(b"XF86Switch_VT_4" in before, "the server's keymap switches consoles"):
            return 1
        for stop_watchdog in (False, True):
            inside = sum(run_case(program, shim, xs, work, n, before, stop_watchdog)
                         for n in range(1, REPLIES + 1))
            print("the signal landed inside an X reply in %d of %d runs" % (inside, REPLIES))
            # The replies after a keymap change are the toy's: the test must have hit them.
            check(inside >= REPLIES // 2, "most runs had the signal inside an X reply")
    finally:
        xs.stop()
        shutil.rmtree(work, ignore_errors=True)
    return finish("signal e2e")


if __name__ == "__main__":
    sys.exit(main())
