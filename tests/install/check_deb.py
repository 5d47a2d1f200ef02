#!/usr/bin/env python3
"""The Debian package as a parent gets it, on a fresh Debian 12 root made with debootstrap.

  check_deb.py lint    DEB VERSION
  check_deb.py install DEB VERSION CACHE_DIR

lint: the package's fields, its dependencies as dpkg-shlibdeps computed them, and lintian
(no errors; its other remarks are printed).

install: in a copy of a cached minimal Debian 12 root, an older version installs with
apt-get install ./FILE, the installed menu entry's command runs on a private Xvfb, paints and
ends with code 0 on Ctrl+Alt+F8; the package installs over it and the setting is kept; removed
while the toy runs, the watchdog still puts the keymap back; and nothing is left behind but
the user's own setting file. Exits 77 (skipped) when no root can be made here.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import XServer, banner_in, check, finish, skipped, wait_for  # noqa: E402
from model import Model  # noqa: E402
from run_e2e import exit_command, scenario  # noqa: E402

SUITE = "bookworm"
USER_ID = 4242
HOME = "/home/parent"
SETTING = HOME + "/.local/share/bonkaboo/system.reg"


def skip(why):
    sys.exit(skipped(why))


def field(deb, name):
    out = subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True)
    return out.stdout.strip()


def lint(deb, version):
    check(os.path.basename(deb) == "bonkaboo_%s_amd64.deb" % version,
          "the file is named bonkaboo_%s_amd64.deb (got %s)" % (version, os.path.basename(deb)))
    check(field(deb, "Version") == version, "Version: %s" % version)
    check(field(deb, "Section") == "games", "Section: games")
    depends = field(deb, "Depends")
    print("     Depends: " + depends)
    for lib in ("libc6", "libsdl2-2.0-0", "libcairo2", "libfontconfig1", "libx11-6"):
        check(re.search(r"(^|, )%s( |,|$)" % re.escape(lib), depends) is not None,
              "the computed dependencies name %s" % lib)
    size = os.path.getsize(deb)
    print("     size: %d bytes" % size)
    # lintian leaves a cache file in its temporary directory: give it one of ours, removed after.
    with tempfile.TemporaryDirectory(prefix="bonkaboo-lintian-") as scratch:
        out = subprocess.run(["lintian", "--pedantic", "--display-info", deb], capture_output=True,
                             text=True, timeout=300, env=dict(os.environ, TMPDIR=scratch))
    remarks = [line for line in (out.stdout + out.stderr).splitlines()
               if re.match(r"^[EWIPX]: ", line)]
    for line in remarks:
        print("     lintian " + line)
    errors = [line for line in remarks if line.startswith("E: ")]
    check(out.returncode == 0 and not errors, "lintian reports no errors (%d)" % len(errors))


def mirror():
    """The Debian mirror this machine's apt uses, or debootstrap's default."""
    sources = ["/etc/apt/sources.list"]
    d = "/etc/apt/sources.list.d"
    if os.path.isdir(d):
        sources += [os.path.join(d, f) for f in sorted(os.listdir(d))]
    for path in sources:
        try:
            text = open(path, encoding="utf-8", errors="replace").read()
        except OSError:
            continue
        for m in re.finditer(r"(?:^deb\s+(?:\[[^\]]*\]\s+)?|^URIs:\s*)(\S+)", text, re.M):
            uri = m.group(1).rstrip("/")
            if uri.startswith("http") and uri.endswith("/debian"):
                return uri
    return None


def make_base(cache):
    """A minimal Debian 12 root with apt's lists, made once and kept under the build tree."""
    base = os.path.join(cache, SUITE)
    if os.path.isfile(os.path.join(base, "etc", "debian_version")):
        return base
    if shutil.which("debootstrap") is None:
        skip("debootstrap is not installed, so no Debian root can be made")
    os.makedirs(cache, exist_ok=True)
    partial = tempfile.mkdtemp(prefix="base-", dir=cache)
    args = ["debootstrap", "--variant=minbase", SUITE, partial]
    if mirror():
        args.append(mirror())
    print("     making the Debian root: " + " ".join(args[:3]), flush=True)
    done = subprocess.run(args, capture_output=True, text=True, timeout=900)
    if done.returncode != 0:
        tail = (done.stdout + done.stderr).strip().splitlines()[-5:]
        shutil.rmtree(partial, ignore_errors=True)
        skip("debootstrap could not make a Debian root here:\n  " + "\n  ".join(tail))
    os.chmod(partial, 0o755)  # mkdtemp's 0700 would keep the parent's user out of "/"
    os.rename(partial, base)
    return base


class Root:
    """A throw-away copy of the base root, with /proc, /dev and apt's download cache mounted.
    The mounts live in this process's own mount namespace, so they go when it ends."""

    def __init__(self, base, cache, work):
        self.path = os.path.join(work, "root")
        subprocess.run(["cp", "-a", "--reflink=auto", base, self.path], check=True)
        archives = os.path.join(cache, "archives")
        os.makedirs(os.path.join(archives, "partial"), exist_ok=True)
        for source, target, kind in (("proc", "proc", ["-t", "proc"]),
                                     ("/dev", "dev", ["--bind"]),
                                     (archives, "var/cache/apt/archives", ["--bind"])):
            subprocess.run(["mount"] + kind + [source, os.path.join(self.path, target)],
                           check=True)

    def run(self, *cmd, user=None, env=None, timeout=600):
        base = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "DEBIAN_FRONTEND": "noninteractive",
                "LANG": "C.UTF-8"}
        base.update(env or {})
        as_user = ["--userspec=%d:%d" % (user, user)] if user else []
        return subprocess.run(["chroot"] + as_user + [self.path, "env", "-i"] +
                              ["%s=%s" % kv for kv in base.items()] + list(cmd),
                              capture_output=True, text=True, timeout=timeout)

    def apt(self, *args):
        done = self.run("apt-get", "-y", "-q", *args)
        if done.returncode != 0:
            print(done.stdout[-3000:] + done.stderr[-3000:])
        return done.returncode == 0

    def files(self):
        """Every path under the root but the kernel's, the package managers' and caches'."""
        skip_dirs = {"proc", "dev", "sys", "var/cache", "var/lib/apt", "var/lib/dpkg", "var/log"}
        found = set()
        for top, dirs, names in os.walk(self.path):
            rel = os.path.relpath(top, self.path)
            rel = "" if rel == "." else rel
            dirs[:] = [d for d in dirs if os.path.join(rel, d) not in skip_dirs]
            for n in dirs + names:
                found.add("/" + os.path.join(rel, n))
        return found

    def owned(self):
        """Every path an installed package owns, by dpkg's lists."""
        info = os.path.join(self.path, "var", "lib", "dpkg", "info")
        paths = set()
        for name in os.listdir(info):
            if name.endswith(".list"):
                paths.update(line.strip() for line in open(os.path.join(info, name)))
        return paths

    def package_files(self):
        return set(self.run("dpkg-query", "-L", "bonkaboo").stdout.split("\n")) - {""}


def desktop_command(root):
    entry = os.path.join(root.path, "usr", "share", "applications", "bonkaboo.desktop")
    for line in open(entry, encoding="utf-8"):
        if line.startswith("Exec="):
            return line[5:].strip().split()
    return []


def install(deb, version, cache):
    if os.geteuid() != 0:
        skip("making and entering a Debian root needs root")
    if os.environ.get("BONKABOO_IN_NAMESPACE") != "1":
        # Mounts made below belong to a private mount namespace and vanish with it.
        if shutil.which("unshare") is None:
            skip("unshare is missing, so the root's mounts could not be kept private")
        env = dict(os.environ, BONKABOO_IN_NAMESPACE="1")
        done = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable,
                               os.path.abspath(__file__), "install", deb, version, cache],
                              env=env)
        return done.returncode
    t0 = time.time()
    base = make_base(cache)
    work = tempfile.mkdtemp(prefix="run-", dir=cache)
    xs = None
    try:
        root = Root(base, cache, work)
        print("     root ready after %.0f s" % (time.time() - t0), flush=True)
        if not root.apt("update"):
            skip("apt-get update fails inside the Debian root: no mirror reachable")
        # An older build of the same package, to be upgraded from.
        unpacked = os.path.join(work, "old")
        subprocess.run(["dpkg-deb", "-R", deb, unpacked], check=True)
        control = os.path.join(unpacked, "DEBIAN", "control")
        text = open(control).read().replace("Version: %s\n" % version,
                                            "Version: %s~old\n" % version)
        open(control, "w").write(text)
        debs = os.path.join(root.path, "srv")
        subprocess.run(["dpkg-deb", "--root-owner-group", "-b", unpacked,
                        os.path.join(debs, "old.deb")], check=True, capture_output=True)
        shutil.copy(deb, os.path.join(debs, os.path.basename(deb)))
        new_deb = "/srv/" + os.path.basename(deb)
        check(root.run("useradd", "-m", "-u", str(USER_ID), "parent").returncode == 0,
              "a user for the parent")
        check(root.apt("install", "/srv/old.deb"),
              "apt-get install ./old.deb installs an older version and its dependencies")
        print("     installed after %.0f s" % (time.time() - t0), flush=True)
        command = desktop_command(root)
        check(command == ["/usr/games/bonkaboo"], "the menu entry runs %s" % command)
        # What is there with the package installed; its files and whatever appears from
        # here on (but the setting) must be gone once it is removed.
        before = root.files()
        ours = root.package_files()

        xs = XServer()
        env = {"HOME": HOME, "DISPLAY": xs.display, "SDL_AUDIODRIVER": "dummy",
               "PATH": "/usr/bin:/bin"}  # no /usr/games: the menu entry must not need it

        def start():
            return subprocess.Popen(
                ["chroot", "--userspec=%d:%d" % (USER_ID, USER_ID), root.path, "env", "-i"] +
                ["%s=%s" % kv for kv in env.items()] + command,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        proc, model, keymap = scenario(xs, start, 1124, 868)
        exit_command(xs, proc, model)
        hive = root.path + SETTING
        saved = open(hive, "rb").read() if os.path.exists(hive) else b""
        check(b'"Sound"=dword:00000000' in saved, "the setting is saved: sound off")

        # The new version over the old one: the setting stays, and the program reads it.
        check(root.apt("install", new_deb), "apt-get install ./%s upgrades it"
              % os.path.basename(deb))
        got = root.run("dpkg-query", "-W", "-f", "${Version}", "bonkaboo").stdout
        check(got == version, "version %s installed (got %s)" % (version, got))
        ours |= root.package_files()
        check(os.path.exists(hive) and open(hive, "rb").read() == saved,
              "the upgrade keeps the setting file as it was")
        proc = start()
        quiet = Model(1124, 868, sound=False)
        quiet.wipe()
        _, ok = wait_for(xs, banner_in(quiet.banner), 40)
        check(ok, "the new version starts")
        for key in "qw":  # with sound off no pitch is drawn between them: the banners show it
            xs.key(key)
            quiet.stroke()
        _, ok = wait_for(xs, banner_in(quiet.banner), 10)
        check(ok, "it plays with sound off, as the setting says (banner in %s)"
              % (quiet.banner,))
        check(xs.keymap() != keymap, "while it runs, the console keys are out of the keymap")

        # Removed while it runs, then killed: the watchdog still gives the keys back.
        check(root.apt("remove", "bonkaboo"), "apt-get remove bonkaboo while the toy runs")
        check(proc.poll() is None, "the toy keeps running")
        proc.kill()
        proc.wait()
        deadline = time.time() + 10
        while xs.keymap() != keymap and time.time() < deadline:
            time.sleep(0.2)
        check(xs.keymap() == keymap, "after the kill, the watchdog has put the keymap back")
        deadline = time.time() + 10
        while time.time() < deadline and running_in(root.path):
            time.sleep(0.2)
        check(not running_in(root.path), "no process of the toy is left")

        after = root.files()
        owned = root.owned()
        left = sorted(p for p in (after - before) | (after & ours)
                      if not allowed_leftover(p) and p not in owned)
        check(not left, "removal leaves nothing but the setting (left: %s)" % left)
        check(os.path.exists(hive), "the user's setting file is still there")
        print("     done after %.0f s" % (time.time() - t0), flush=True)
    finally:
        if xs:
            xs.stop()
        for target in ("var/cache/apt/archives", "dev", "proc"):
            subprocess.run(["umount", "-l", os.path.join(work, "root", target)],
                           capture_output=True)
        shutil.rmtree(work, ignore_errors=True)
    return finish("deb install")


def allowed_leftover(path):
    """The user's setting with its lock file and the folders holding them, the empty XDG state
    folder the program made, and fontconfig's own cache."""
    for keep in (SETTING, SETTING + ".lock"):
        if keep == path or keep.startswith(path + "/"):
            return True
    return path in (HOME + "/.local/state", HOME + "/.cache") or path.startswith(
        HOME + "/.cache/fontconfig")


def running_in(root):
    """Whether any process runs a program from inside the root."""
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                if os.readlink("/proc/%s/root" % pid) == root:
                    return True
            except OSError:
                pass
    return False


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "lint":
        lint(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 5 and sys.argv[1] == "install":
        return install(*sys.argv[2:])
    else:
        print(__doc__)
        return 2
    return finish("deb")


if __name__ == "__main__":
    sys.exit(main())
