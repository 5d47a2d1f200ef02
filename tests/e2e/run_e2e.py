#!/usr/bin/env python3
"""End-to-end run of the shipped toy on a private X server: keys in; pixels, tones, the stored
setting, the exit code and the keymap out.

  run_e2e.py linux PROGRAM                 the Linux program; beeps recorded by SDL's disk driver
  run_e2e.py wine PROGRAM.exe METRICS.exe  the Windows program under Wine
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XServer, banner_in, check, finish, stored_sound, wait_for  # noqa: E402
from model import FIRST_BANNER, Model, inside_point  # noqa: E402

def tones_in(raw, rate=48000):
    """Each run of sound in a recording of signed 16-bit mono: (length in ms, pitch in Hz)."""
    samples = struct.unpack("<%dh" % (len(raw) // 2), raw[: len(raw) // 2 * 2])
    found = []
    i, n = 0, len(samples)
    while i < n:
        if samples[i] == 0:
            i += 1
            continue
        start, quiet = i, 0
        while i < n and quiet < rate // 500:  # 2 ms of silence ends a tone
            quiet = quiet + 1 if samples[i] == 0 else 0
            i += 1
        seg = samples[start: i - quiet]
        crossings = sum(1 for a, b in zip(seg, seg[1:]) if (a < 0) != (b < 0))
        seconds = len(seg) / float(rate)
        found.append((seconds * 1000.0, crossings / 2.0 / seconds if seg else 0.0))
    return found


def scenario(xs, start, width, height, sound=True):
    """The keys every build is put through, starting with sound as given (a stroke with sound
    on draws a pitch from the sequence, so a wrong start shows in the colours).
    Returns (process, model, keymap before)."""
    before = xs.keymap()
    t0 = time.time()
    proc = start()
    model = Model(width, height, sound)
    model.wipe()
    img, ok = wait_for(xs, banner_in(model.banner), 40)
    check(ok, "start-up: the banner in %s" % (model.banner,))
    print("     first frame after %.2f s" % (time.time() - t0), flush=True)
    check(img.pixel(500, 700) == (0, 0, 0), "start-up: the canvas is black")

    # Screen pixel (x, y) is client pixel (x + 10, y + 10): the window sits at (-10, -10).
    checked = 0
    for key in "asdfghjk":
        xs.key(key)
        model.stroke()
        img, ok = wait_for(xs, banner_in(model.banner), 10)
        check(ok, "key %s: the banner redrawn in %s" % (key, model.banner))
        kind, fill, coords = model.shapes[-1]
        p = inside_point(kind, coords)
        if p and 10 <= p[0] - 10 < img.width and 100 <= p[1] - 10 < img.height:
            got = img.pixel(p[0] - 10, p[1] - 10)
            check(got == fill, "key %s: shape %d painted in %s at client %s (saw %s)"
                  % (key, kind, fill, p, got))
            checked += 1
    check(checked >= 3, "at least three shapes checked by their pixels (%d)" % checked)

    still = xs.screenshot()
    xs.key("Escape")
    xs.key("Return")
    xs.run("xdotool", "mousemove", "300", "300")
    xs.run("xdotool", "mousemove", "600", "400")
    xs.key("alt+Tab")
    time.sleep(1.0)
    after = xs.screenshot()
    check(after.data == still.data, "Escape, Enter, the mouse and Alt+Tab change nothing")
    check(proc.poll() is None, "the toy is still running")

    # Ctrl and Alt are strokes of their own before the command key.
    xs.key("ctrl+alt+F4")
    model.stroke()
    model.stroke()
    model.sound_command()
    img, ok = wait_for(xs, banner_in(model.banner), 10)
    check(ok, "Ctrl+Alt+F4 arrives: its stroke's banner in %s" % (model.banner,))
    return proc, model, before


def exit_command(xs, proc, model):
    xs.key("ctrl+alt+F8")
    model.stroke()
    model.stroke()
    model.exit_command()
    try:
        code = proc.wait(timeout=15)
    except subprocess.TimeoutExpired:
        proc.kill()
        code = None
    check(code == 0, "Ctrl+Alt+F8 ends the program with exit code 0 (got %s)" % code)


def run_linux(program):
    work = tempfile.mkdtemp(prefix="bonkaboo-e2e-")
    xs = XServer()
    try:
        audio = os.path.join(work, "audio.raw")
        env = xs.toy_env(work, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=audio)

        def start():
            return subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)

        proc, model, before = scenario(xs, start, 1124, 868)
        check(xs.keymap() != before, "while running, the keymap is changed (console keys out)")
        exit_command(xs, proc, model)
        check(stored_sound(work) == 0, "the hive holds Sound = 0 after the exit command")
        check(xs.keymap() == before, "after the exit, the keymap is exactly as before")

        heard = tones_in(open(audio, "rb").read()) if os.path.exists(audio) else []
        audible = [f for f in model.tones if f < 24000]
        check(len(heard) == len(audible),
              "beeps recorded: %d, expected %d (of %d)" % (len(heard), len(audible), len(model.tones)))
        for (ms, hz), want in zip(heard, audible):
            check(36 <= ms <= 44 and abs(hz - want) <= max(0.02 * want, 30),
                  "beep of %.1f ms at %.0f Hz, expected 40 ms at %d Hz" % (ms, hz, want))

        # Killed outright: the watchdog puts the keymap back.
        proc = start()
        _, ok = wait_for(xs, banner_in(FIRST_BANNER), 40)
        check(ok, "second run started")
        proc.kill()
        proc.wait()
        deadline = time.time() + 10
        while xs.keymap() != before and time.time() < deadline:
            time.sleep(0.2)
        check(xs.keymap() == before, "after SIGKILL, the keymap is exactly as before")
    finally:
        xs.stop()
        shutil.rmtree(work, ignore_errors=True)


def run_wine(program, metrics):
    work = tempfile.mkdtemp(prefix="bonkaboo-wine-e2e-")
    xs = XServer()
    try:
        # Windows has no console-switch keys: let Ctrl+Alt+F-keys through this X server.
        xs.run("setxkbmap", "-option", "srvrkeys:none")
        env = dict(xs.env, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=300)
        out = subprocess.run(["wine", metrics], env=env, capture_output=True, timeout=120)
        numbers = [int(v) for v in out.stdout.split()]
        check(len(numbers) == 2, "full-screen metrics from the provider: %s" % numbers)
        width, height = (numbers + [1024, 768])[0] + 100, (numbers + [1024, 768])[1] + 100

        def start():
            return subprocess.Popen(["wine", program], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)

        proc, model, _ = scenario(xs, start, width, height)
        exit_command(xs, proc, model)
        q = subprocess.run(["wine", "reg", "query", r"HKLM\Software\Quillmoor\Bonkaboo", "/v",
                            "Sound"], env=env, capture_output=True, timeout=120)
        check(re.search(rb"Sound\s+REG_DWORD\s+0x0\b", q.stdout) is not None,
              "the registry holds Sound = 0 after the exit command")
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)
    finally:
        xs.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("linux", "wine"):
        print(__doc__)
        return 2
    if sys.argv[1] == "linux":
        run_linux(sys.argv[2])
    else:
        run_wine(sys.argv[2], sys.argv[3])
    return finish("e2e")


if __name__ == "__main__":
    sys.exit(main())
