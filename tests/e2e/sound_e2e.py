#!/usr/bin/env python3
"""The shipped Linux program beeping through a real sound server, started privately with a
null sink whose monitor is recorded: every beep matched sample by sample against the model
and silence everywhere else, Ctrl+Alt+F4, and the server stalled, killed and restarted, or
missing: painting goes on one stroke per key, Ctrl+Alt+F8 ends the program with 0 within a
second, at most one line on standard error, and sound comes back after a restart or when a
stalled server wakes; left alone for a few seconds the toy lets go of its stream, and the next
key is heard whole.

  sound_e2e.py pipewire|pulseaudio PROGRAM

Exits 77 (skipped) when the server cannot be started here.
"""

import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import XServer, banner_in, check, finish, skipped, wait_for  # noqa: E402
from model import Model  # noqa: E402
from sound_servers import RATE, SoundServer, Unavailable  # noqa: E402

# Samples this far from zero count as silence, and as a match of the model's sample (the
# server converts formats and channels on the way to the monitor).
QUIET = 2
TOLERANCE = 2
TONE_MS = 40


def model_tone(frequency, rate=RATE, ms=TONE_MS):
    """The samples the program synthesises: a sine with 1.5 ms raised-cosine fades."""
    count = rate * ms // 1000
    out = [0] * count
    if frequency == 0 or 2 * frequency >= rate:
        return out
    fade = min(count // 2, max(1, int(rate * 1.5 / 1000)))
    step = 2 * math.pi * frequency / rate
    for i in range(count):
        edge = min(i, count - 1 - i)
        gain = 0.5 - 0.5 * math.cos(math.pi * edge / fade) if edge < fade else 1.0
        v = 12000 * gain * math.sin(step * i)
        out[i] = int(math.copysign(math.floor(abs(v) + 0.5), v))
    return out


def samples_of(raw):
    """The left channel of a stereo recording (the toy's mono stream is on both)."""
    frames = len(raw) // 4
    return list(struct.unpack("<%dh" % (2 * frames), raw[: 4 * frames]))[0::2]


def match_beeps(samples, pitches):
    """Finds the beeps of `pitches`, in order, each sample by sample. Returns (matched count,
    the first mismatch's description or None, loud samples outside the beeps found)."""
    loud = [i for i, s in enumerate(samples) if abs(s) > QUIET]
    covered = bytearray(len(samples))
    cursor, li, matched, problem = 0, 0, 0, None
    n_samples = len(samples)

    def start_fits(at, want):
        # The beep's first 4 ms, every third sample: enough to tell its start from the
        # middle of another beep (the fade) and from another pitch.
        for i in range(0, min(len(want), RATE // 250), 3):
            if at + i >= n_samples or abs(samples[at + i] - want[i]) > TOLERANCE:
                return False
        return True

    for n, pitch in enumerate(pitches):
        want = model_tone(pitch)
        while li < len(loud) and loud[li] < cursor:
            li += 1
        if li == len(loud):
            problem = problem or "beep %d (%d Hz) missing: the recording ends" % (n, pitch)
            break
        onset = loud[li]
        # The fade's first samples are within the silence threshold: the beep starts a little
        # before its first loud sample. It may also start later than that sample, when the
        # sound there is what is left of a broken beep before it.
        at = next((a for a in range(max(cursor, onset - 100), onset + len(want) + RATE // 20)
                   if start_fits(a, want)), None)
        if at is None:
            problem = problem or ("beep %d (%d Hz) near %.1f ms: its start is not found"
                                  % (n, pitch, onset * 1000.0 / RATE))
            cursor = onset + len(want)
            continue
        full = max(abs((samples[at + i] if at + i < n_samples else 0) - want[i])
                   for i in range(len(want)))
        if full <= TOLERANCE:
            matched += 1
            for i in range(at, min(at + len(want), n_samples)):
                covered[i] = 1
        else:
            problem = problem or ("beep %d (%d Hz) at %.1f ms differs from the model by up "
                                  "to %d" % (n, pitch, at * 1000.0 / RATE, full))
        cursor = at + len(want)
    stray = sum(1 for i in loud if not covered[i])
    return matched, problem, stray


def audible(pitches):
    return [p for p in pitches if 2 * p < RATE]


class Toy:
    """The shipped program on the test's X server, a client of `server` (or of none)."""

    started = []  # every toy of the run, each ended by end_all() if its case did not

    def __init__(self, program, xs, server, extra_env=None):
        self.xs = xs
        self.work = tempfile.mkdtemp(prefix="bonkaboo-sound-toy-")
        self.err_path = os.path.join(self.work, "stderr")
        env = dict(server.env, DISPLAY=xs.display, BONKABOO_PREFIX=self.work,
                   XDG_STATE_HOME=os.path.join(self.work, "state"))
        env.pop("WAYLAND_DISPLAY", None)
        env.update(extra_env or {})
        with open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                                         stderr=err)
        Toy.started.append(self)
        self.model = Model(1124, 868)
        self.model.wipe()
        _, ok = wait_for(xs, banner_in(self.model.banner), 40)
        check(ok, "the toy starts: its banner in %s" % (self.model.banner,))

    def keys(self, keys, what):
        """Types `keys`; each is one stroke, seen in the banner's colour after the last."""
        for k in keys:
            self.xs.key(k)
            self.model.stroke()
        _, ok = wait_for(self.xs, banner_in(self.model.banner), 5)
        check(ok, "%s: painting goes on, one stroke per key (%d keys)" % (what, len(keys)))

    def sound_command(self):
        self.xs.key("ctrl+alt+F4")
        self.model.stroke()
        self.model.stroke()
        self.model.sound_command()
        _, ok = wait_for(self.xs, banner_in(self.model.banner), 5)
        check(ok, "Ctrl+Alt+F4 arrives")

    def exit(self, what):
        """Ctrl+Alt+F8: exit code 0 within a second. Returns the lines on standard error."""
        t0 = time.monotonic()
        self.xs.key("ctrl+alt+F8")
        self.model.stroke()
        self.model.stroke()
        self.model.exit_command()
        try:
            code = self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            code = None
        took = time.monotonic() - t0
        check(code == 0 and took <= 1.0, "%s: Ctrl+Alt+F8 ends the program with 0 within 1 s "
              "(exit code %s after %.2f s)" % (what, code, took))
        lines = open(self.err_path, "rb").read().decode(errors="replace").splitlines()
        check(len(lines) <= 1, "%s: at most one line on standard error (%r)" % (what, lines))
        shutil.rmtree(self.work, ignore_errors=True)
        return lines

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    @staticmethod
    def end_all():
        """Ends by its PID each toy a case left running (one that stopped on an error)."""
        while Toy.started:
            Toy.started.pop().kill()


def stream_api(server):
    """The client API of the toy's stream, as the PulseAudio side of PipeWire lists it."""
    out = server.pactl("list", "sink-inputs").stdout.decode(errors="replace")
    for block in out.split("Sink Input #")[1:]:
        if 'application.name = "Bonkaboo"' in block:
            for line in block.splitlines():
                if "client.api" in line:
                    return line.split("=", 1)[1].strip().strip('"')
            return "pipewire"
    return None


def heard_again(server, after, what):
    """Sound is back: the recording holds the beeps of the strokes `after`, but for the first
    few (the device reopens behind them, later on a busy machine), each whole, and nothing
    else."""
    samples = samples_of(server.stop_recording())
    sure = audible(after[4:])
    best, tries = None, []
    for skip in range(0, 5):
        want = audible(after[skip:])
        matched, problem, stray = match_beeps(samples, want)
        tries.append("%d of %d, %d loud elsewhere, %s" % (matched, len(want), stray, problem))
        if matched == len(want) and stray == 0:
            best = (skip, len(want))
            break
    check(best is not None and len(sure) > 0,
          "sound is back %s: the beeps heard are the model's last %s (of %d strokes; %d sure)%s"
          % (what, best and best[1], len(after), len(sure),
             "" if best else ": " + "; ".join(tries)))


def case_beeps_and_toggle(kind, program, xs):
    """Every beep as the model has it, in order and whole, the first too; silence between
    them and while sound is off."""
    server = SoundServer(kind)
    try:
        server.start()
        server.record("toggle.raw")
        toy = Toy(program, xs, server)
        if kind == "pipewire":
            check(stream_api(server) == "pipewire",
                  "on PipeWire the toy's stream is SDL's own PipeWire client (%s)"
                  % stream_api(server))
        toy.keys("asdfg", "sound on")
        toy.sound_command()
        toy.keys("hjk", "sound off")
        toy.sound_command()
        toy.keys("lzx", "sound on again")
        lines = toy.exit("beeps")
        check(lines == [], "with a server, nothing on standard error (%r)" % lines)
        samples = samples_of(server.stop_recording())
        want = audible(toy.model.tones)
        matched, problem, stray = match_beeps(samples, want)
        check(matched == len(want) and problem is None,
              "each of %d beeps matches the model sample by sample (%d do; %s)"
              % (len(want), matched, problem))
        check(stray == 0, "silence outside the beeps (%d loud samples elsewhere)" % stray)
    finally:
        server.stop()


def case_user_driver(kind, program, xs):
    """A user's SDL_AUDIODRIVER is kept: on PipeWire, its PulseAudio side plays the beep."""
    server = SoundServer(kind)
    try:
        server.start()
        server.record("user.raw")
        toy = Toy(program, xs, server, {"SDL_AUDIODRIVER": "pulseaudio"})
        check(stream_api(server) == "pipewire-pulse",
              "SDL_AUDIODRIVER=pulseaudio: the stream goes through pipewire-pulse (%s)"
              % stream_api(server))
        toy.keys("as", "the user's driver")
        toy.exit("the user's driver")
        samples = samples_of(server.stop_recording())
        want = audible(toy.model.tones)
        matched, problem, _ = match_beeps(samples, want)
        check(matched == len(want), "the user's driver: %d of %d beeps match (%s)"
              % (matched, len(want), problem))
    finally:
        server.stop()


def case_stalled_before(kind, program, xs):
    """The server stops answering before the program starts."""
    server = SoundServer(kind)
    try:
        server.start()
        server.signal(signal.SIGSTOP)
        toy = Toy(program, xs, server)
        toy.keys("asdfgh", "server stalled from the start")
        toy.exit("server stalled from the start")
    finally:
        server.signal(signal.SIGCONT)
        server.stop()


def case_stalled_after(kind, program, xs):
    """The server stops answering after the first beep."""
    server = SoundServer(kind)
    try:
        server.start()
        server.record("stall.raw")
        toy = Toy(program, xs, server)
        toy.keys("a", "before the stall")
        time.sleep(0.3)
        server.recorder.send_signal(signal.SIGINT)  # the beep so far, before the stall
        server.recorder.wait(timeout=5)
        server.recorder = None
        first = samples_of(open(server.record_path, "rb").read())
        matched, problem, _ = match_beeps(first, audible(toy.model.tones))
        check(matched == len(audible(toy.model.tones)),
              "before the stall, the first beep is heard whole (%s)" % problem)
        server.signal(signal.SIGSTOP)
        # More than a second of beeps into the stalled server.
        toy.keys("sdfghjklzxcvbnm", "server stalled after a beep")
        toy.exit("server stalled after a beep")
        server.signal(signal.SIGCONT)
        # Again, and this time the server wakes up: the beeps come back.
        toy = Toy(program, xs, server)
        toy.keys("a", "before the stall")
        server.signal(signal.SIGSTOP)
        toy.keys("sdfghjklzxcvbnm", "server stalled after a beep")
        server.signal(signal.SIGCONT)
        time.sleep(0.3)  # what the server kept from before the stall is played out
        server.record("woken.raw")
        first = len(toy.model.tones)
        toy.keys("q", "server woken")
        time.sleep(1.2)
        toy.keys("w", "server woken")
        time.sleep(0.6)
        toy.keys("ertyuiop", "server woken")
        toy.exit("server stalled, then woken")
        heard_again(server, toy.model.tones[first:], "after the server woke")
    finally:
        server.signal(signal.SIGCONT)
        server.stop()


def case_killed_and_restarted(kind, program, xs):
    """The server dies and a new one starts: beeps come back without a restart of the toy."""
    server = SoundServer(kind)
    try:
        server.start()
        toy = Toy(program, xs, server)
        toy.keys("a", "before the kill")
        time.sleep(0.2)
        server.kill()
        toy.keys("sdfg", "server killed")
        server.start()
        server.record("restart.raw")
        first = len(toy.model.tones)
        # A later beep tries again, no more than about once a second.
        toy.keys("q", "server restarted")
        time.sleep(1.2)
        toy.keys("w", "server restarted")
        time.sleep(0.6)
        toy.keys("ertyuiop", "server restarted")
        toy.exit("killed and restarted")
        heard_again(server, toy.model.tones[first:], "after the restart")
    finally:
        server.stop()


def case_quiet_rest(kind, program, xs):
    """Left alone, the toy lets go of its stream; the next key opens it again, heard whole."""
    server = SoundServer(kind)
    try:
        server.start()
        server.record("rest.raw")
        toy = Toy(program, xs, server)
        toy.keys("as", "before the quiet")
        check(stream_api(server) is not None, "while keys come, the toy has a stream")
        t0 = time.monotonic()
        while stream_api(server) is not None and time.monotonic() - t0 < 10:
            time.sleep(0.2)
        gone = time.monotonic() - t0
        check(stream_api(server) is None and gone >= 4.0,
              "after about 5 s without a key the stream is gone (after %.1f s)" % gone)
        toy.keys("dfg", "after the quiet")
        check(stream_api(server) is not None, "the next key opens the stream again")
        toy.exit("quiet rest")
        samples = samples_of(server.stop_recording())
        want = audible(toy.model.tones)
        matched, problem, stray = match_beeps(samples, want)
        check(matched == len(want) and stray == 0,
              "each of %d beeps, before the quiet and after it, heard whole (%d are; %s; %d "
              "loud elsewhere)" % (len(want), matched, problem, stray))
    finally:
        server.stop()


def case_no_server(kind, program, xs):
    """No server at all: one line saying so, and the toy plays on silently."""
    server = SoundServer(kind)  # its private runtime directory, with nothing listening
    try:
        toy = Toy(program, xs, server)
        toy.keys("asdfgh", "no server")
        lines = toy.exit("no server")
        check(len(lines) == 1 and "no sound server" in lines[0],
              "no server: one line naming it (%r)" % lines)
    finally:
        server.stop()


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("pipewire", "pulseaudio"):
        print(__doc__)
        return 2
    kind, program = sys.argv[1], sys.argv[2]
    probe = SoundServer(kind)
    try:
        probe.start()
    except Unavailable as e:
        return skipped("%s cannot be started here: %s" % (kind, e))
    finally:
        probe.stop()
    xs = XServer()
    try:
        cases = [case_beeps_and_toggle, case_stalled_before, case_stalled_after,
                 case_killed_and_restarted, case_quiet_rest, case_no_server]
        if kind == "pipewire":
            cases.append(case_user_driver)
        for case in cases:
            print("--- %s" % case.__doc__.split("\n")[0], flush=True)
            try:
                case(kind, program, xs)
            finally:
                Toy.end_all()
    finally:
        xs.stop()
    return finish("sound e2e (%s)" % kind)


if __name__ == "__main__":
    sys.exit(main())
