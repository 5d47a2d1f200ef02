#!/usr/bin/env python3
"""The toy's start under mutter while the compositor is busy: mutter stopped for half a second
at several moments just after the toy starts, as on a loaded machine. Each time the banner
must show, and Ctrl+Alt+F8 end the toy.

  wayland_busy_e2e.py PROGRAM

Exits 77 (skipped) when mutter, or what it needs around it, cannot be started here, saying why.
"""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wayland_e2e as w  # noqa: E402
from harness import Skip, banner_in, check, finish, skipped, wait_for  # noqa: E402
from model import Model  # noqa: E402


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
        c = w.Mutter(session, False)
        prefix = os.path.join(session.dir, "prefix")
        os.makedirs(prefix)
        env = dict(BONKABOO_PREFIX=prefix, SDL_AUDIODRIVER="dummy", WAYLAND_DISPLAY=c.display,
                   XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="GNOME")
        # The window's first configure and exposure come late by different amounts: before,
        # during and after the toy's own first paint.
        for stopped_at in (0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.4):
            what = "mutter stopped for 0.5 s from %.2f s after the start" % stopped_at
            toy = session.spawn([program], "toy.log", **env)
            time.sleep(stopped_at)
            os.kill(c.proc.pid, signal.SIGSTOP)
            time.sleep(0.5)
            os.kill(c.proc.pid, signal.SIGCONT)
            model = Model(w.WIDTH + 100, w.HEIGHT + 100)
            model.wipe()
            _, ok = wait_for(c, banner_in(model.banner), 10)
            check(ok, "%s: the banner shows in %s" % (what, model.banner))
            code = w.end_with_f8(c, toy)
            check(code == 0, "%s: Ctrl+Alt+F8 ends the toy (exit code %s)" % (what, code))
    except Skip as e:
        return skipped("mutter: %s" % e)
    finally:
        session.stop()
    return finish("e2e mutter, busy at start")


if __name__ == "__main__":
    sys.exit(main())
