"""Sound servers started privately for tests and benchmarks: PipeWire (with WirePlumber and
pipewire-pulse) or PulseAudio, each in a runtime directory and session bus of its own, with a
null sink whose monitor is recorded."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

RATE = 48000
SINK = "bonkaboo_test"


class Unavailable(Exception):
    """The server cannot be started here; the reason is the message."""


def _wait(cond, timeout):
    end = time.time() + timeout
    while time.time() < end:
        if cond():
            return True
        time.sleep(0.05)
    return cond()


class SoundServer:
    """One private sound server. `env` is what a client of it needs."""

    def __init__(self, kind):
        if kind not in ("pipewire", "pulseaudio"):
            raise ValueError(kind)
        self.kind = kind
        self.base = tempfile.mkdtemp(prefix="bonkaboo-sound-")
        self.runtime = os.path.join(self.base, "run")
        os.mkdir(self.runtime, 0o700)
        home = os.path.join(self.base, "home")
        config = os.path.join(home, ".config")
        os.makedirs(os.path.join(config, "pulse"))
        # A client never starts a server of its own: tests say when there is one.
        with open(os.path.join(config, "pulse", "client.conf"), "w") as f:
            f.write("autospawn = no\n")
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=home,
                        XDG_CONFIG_HOME=config,
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_STATE_HOME=os.path.join(home, ".local", "state"),
                        DBUS_SESSION_BUS_ADDRESS="unix:path=%s/bus" % self.runtime)
        for name in ("PULSE_SERVER", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "SDL_AUDIODRIVER",
                     "PULSE_CLIENTCONFIG"):
            self.env.pop(name, None)
        self.procs = []
        self.bus = None
        self.recorder = None
        self.record_path = None

    def _need(self, *programs):
        for p in programs:
            if shutil.which(p) is None:
                raise Unavailable("%s is not installed" % p)

    def start(self):
        """Starts the bus (once) and the server, and loads the null sink."""
        if self.kind == "pipewire":
            self._need("pipewire", "wireplumber", "pipewire-pulse", "pactl", "parec", "dbus-daemon")
        else:
            self._need("pulseaudio", "pactl", "parec", "dbus-daemon")
        if self.bus is None:
            out = subprocess.run(
                ["dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf",
                 "--address=unix:path=%s/bus" % self.runtime, "--fork", "--print-pid=1"],
                env=self.env, capture_output=True, timeout=20)
            if out.returncode != 0:
                raise Unavailable("no session bus: %s" % out.stderr.decode(errors="replace"))
            self.bus = int(out.stdout.split()[0])
        log = open(os.path.join(self.base, "server.log"), "ab")
        # A killed server leaves its sockets and lock files, which a service manager would
        # clear before starting it again.
        for name in ("pipewire-0", "pipewire-0.lock", "pipewire-0-manager",
                     "pipewire-0-manager.lock", "pulse/native", "pulse/pid"):
            try:
                os.unlink(os.path.join(self.runtime, name))
            except FileNotFoundError:
                pass
        if self.kind == "pipewire":
            for cmd in (["pipewire"], ["wireplumber"], ["pipewire-pulse"]):
                self.procs.append(subprocess.Popen(cmd, env=self.env, stdout=log, stderr=log))
                if cmd == ["pipewire"] and not _wait(
                        lambda: os.path.exists(os.path.join(self.runtime, "pipewire-0")), 20):
                    raise Unavailable("pipewire did not start: %s" % self.log_tail())
        else:
            self.procs.append(subprocess.Popen(
                ["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1",
                 "--load=module-null-sink sink_name=%s rate=%d channels=2" % (SINK, RATE),
                 "--load=module-native-protocol-unix"],
                env=self.env, stdout=log, stderr=log))
        # No client before the server's socket is there: a client makes the runtime
        # directory's pulse/ for itself, and pipewire-pulse, finding it made under its
        # hands, gives up ("failed to create context: File exists").
        if not _wait(lambda: os.path.exists(os.path.join(self.runtime, "pulse", "native")), 20):
            raise Unavailable("%s made no PulseAudio socket: %s" % (self.kind, self.log_tail()))
        if not _wait(lambda: self.pactl("info").returncode == 0, 20):
            raise Unavailable("%s does not answer: %s" % (self.kind, self.log_tail()))
        if self.kind == "pipewire":
            self.pactl("load-module", "module-null-sink", "sink_name=" + SINK,
                       "rate=%d" % RATE, "channels=2")
        if not _wait(lambda: SINK in self.pactl("list", "short", "sinks").stdout.decode(), 20):
            raise Unavailable("%s made no null sink: %s" % (self.kind, self.log_tail()))
        self.pactl("set-default-sink", SINK)
        if self.kind == "pipewire":
            # WirePlumber links new streams to the default node once it has seen it.
            _wait(lambda: SINK in self.pactl("get-default-sink").stdout.decode(), 5)

    def log_tail(self):
        try:
            return open(os.path.join(self.base, "server.log"), "rb").read()[-400:].decode(
                errors="replace")
        except OSError:
            return ""

    def pactl(self, *args):
        return subprocess.run(["pactl"] + list(args), env=self.env, capture_output=True,
                              timeout=20)

    def record(self, name):
        """Records the null sink's monitor, signed 16-bit stereo, into a file of the base. (A
        mono recording would be a downmix, which PipeWire scales by 3 dB.)"""
        self.stop_recording()
        self.record_path = os.path.join(self.base, name)
        self.recorder = subprocess.Popen(
            ["parec", "--device=%s.monitor" % SINK, "--raw", "--format=s16le",
             "--rate=%d" % RATE, "--channels=2", "--latency-msec=50", self.record_path],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The recording has started once the file grows.
        _wait(lambda: os.path.exists(self.record_path) and os.path.getsize(self.record_path) > 0,
              5)
        return self.record_path

    def stop_recording(self):
        """Ends the recording; returns its samples as bytes."""
        if self.recorder is None:
            return b""
        time.sleep(0.3)  # the last beep's samples reach the monitor
        self.recorder.send_signal(signal.SIGINT)
        try:
            self.recorder.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.recorder.kill()
            self.recorder.wait()
        self.recorder = None
        return open(self.record_path, "rb").read()

    def pids(self):
        return [p.pid for p in self.procs if p.poll() is None]

    def signal(self, sig):
        for pid in self.pids():
            os.kill(pid, sig)

    def kill(self):
        """Kills the server outright, as a crash would; the sockets stay where they were."""
        if self.recorder is not None:
            self.recorder.kill()
            self.recorder.wait()
            self.recorder = None
        for p in self.procs:
            if p.poll() is None:
                p.send_signal(signal.SIGCONT)
                p.kill()
            p.wait()
        self.procs = []

    def stop(self):
        if self.recorder is not None:
            self.recorder.kill()
            self.recorder.wait()
            self.recorder = None
        self.kill()
        if self.bus:
            try:
                os.kill(self.bus, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.bus = None
        shutil.rmtree(self.base, ignore_errors=True)
