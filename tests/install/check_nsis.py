#!/usr/bin/env python3
"""The Windows installer as a parent runs it, under Wine in a fresh prefix on a private Xvfb.

  check_nsis.py INSTALLER.exe ZIP VERSION METRICS.exe KEY_SECURITY.exe

The zip holds the program and the note naming the adult's two commands and how the setting is
kept. The installer, run silently (/S), puts Bonkaboo.exe under Program Files, a Start-menu
shortcut and an entry in the installed-programs list (publisher, version, icon, uninstaller),
and makes the program's own key, HKLM\\Software\\Quillmoor\\Bonkaboo, with full control for the
Users group on that key alone. The program that the shortcut names, run by a standard account
(a token without the Administrators group), paints, saves its setting on Ctrl+Alt+F8 and ends
with code 0, and reads the setting at its next start; installing again over it keeps the key,
its value and its security as they were; the silent uninstall removes all the installer made
and leaves them too.

Wine checks a key's DACL only once a program has set one, and keeps that only while its
server runs (the prefix's registry files hold no security): the server is kept running from
the install to the uninstall.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import XServer, check, finish  # noqa: E402
from run_e2e import exit_command, scenario  # noqa: E402

PROGRAM_DIR = r"C:\Program Files\Bonkaboo"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Bonkaboo Installer"
TOY_KEY = r"HKLM\Software\Quillmoor\Bonkaboo"
TOY_SUBKEY = TOY_KEY[len("HKLM\\"):]
PARENT_SUBKEY = r"Software\Quillmoor"
PROBE_SUBKEY = r"Software\Bonkaboo test, Administrators only"


def check_zip(path, version):
    names = zipfile.ZipFile(path).namelist()
    top = "Bonkaboo-%s-win64/" % version
    check(top + "Bonkaboo.exe" in names, "the zip holds %sBonkaboo.exe (%s)" % (top, names))
    if check(top + "Bonkaboo.txt" in names, "the zip holds %sBonkaboo.txt" % top):
        note = zipfile.ZipFile(path).read(top + "Bonkaboo.txt").decode("utf-8")
        check("Ctrl+Alt+F4" in note and "Ctrl+Alt+F8" in note,
              "the note names Ctrl+Alt+F4 and Ctrl+Alt+F8")
        check("Bonkaboo-%s-win64.exe" % version in note and "Run as administrator" in note,
              "the note says the setting is kept through the installer, or run as administrator")


def shortcut_target(path):
    """The local path a shell link (.lnk) points at: its LinkInfo's LocalBasePath."""
    data = open(path, "rb").read()
    (flags,) = struct.unpack_from("<I", data, 0x14)
    at = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        (size,) = struct.unpack_from("<H", data, at)
        at += 2 + size
    if not flags & 0x2:  # HasLinkInfo
        return None
    (base_offset,) = struct.unpack_from("<I", data, at + 16)
    start = at + base_offset
    return data[start: data.index(b"\0", start)].decode("latin-1")


# Reading: all that Users may do with the key above the program's.
KEY_READ_RIGHTS = 0x00020019 | 0x80000000  # KEY_READ, GENERIC_READ
KEY_ALL_ACCESS = 0x000F003F
USERS = "S-1-5-32-545"
ADMINISTRATORS = "S-1-5-32-544"


class Wine:
    def __init__(self, xs, work, security):
        self.prefix = os.path.join(work, "prefix")
        self.security = security
        self.env = dict(xs.env, WINEPREFIX=self.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.run("wineboot", "-i")
        self.run("wineserver", "-w")
        # Kept running to the end, so that the keys' security lives as long as the test.
        self.run("wineserver", "-p")

    def run(self, *cmd, timeout=300):
        """Output through files, not pipes: the services Wine starts hold them while the
        server runs."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            done = subprocess.run(list(cmd), env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=err, timeout=timeout)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(done.args, done.returncode, out.read(), err.read())

    def wine(self, *args):
        return self.run("wine", *args)

    def wait(self, timeout=120):
        """Until every program started in the prefix has ended, Wine's own services aside
        (an uninstaller runs on from a copy of itself)."""
        mark = ("WINEPREFIX=%s" % self.prefix).encode()
        deadline = time.time() + timeout
        while time.time() < deadline:
            busy = []
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    with open("/proc/%s/environ" % pid, "rb") as f:
                        if mark not in f.read().split(b"\0"):
                            continue
                    with open("/proc/%s/cmdline" % pid, "rb") as f:
                        name = f.read().split(b"\0")[0].decode("utf-8", "replace")
                except OSError:
                    continue
                if not name.lower().startswith("c:\\windows\\") and "wineserver" not in name:
                    busy.append(name)
            if not busy:
                return
            time.sleep(0.2)
        check(False, "programs still running in the prefix: %s" % busy)

    def unix(self, path):
        drive = os.path.join(self.prefix, "drive_c")
        return os.path.join(drive, *path[3:].split("\\"))

    def key(self, key):
        """The values of a key as {name: (type, data)}, or None when it does not exist."""
        out = self.wine("reg", "query", key)
        if out.returncode != 0:
            return None
        values = {}
        for line in out.stdout.decode("utf-8", "replace").splitlines():
            m = re.match(r"^\s{4}(.+?)\s{4}(REG_\w+)\s{4}(.*)$", line.rstrip("\r"))
            if m:
                values[m.group(1)] = (m.group(2), m.group(3))
        return values

    def acl(self, key):
        """A key's DACL as [(type, SID, mask, flags)], or None when it cannot be read."""
        out = self.wine(self.security, "acl", key)
        if out.returncode != 0:
            return None
        entries = []
        for line in out.stdout.decode("utf-8", "replace").splitlines():
            f = line.split()
            if len(f) == 4 and f[0] in ("allow", "deny"):
                entries.append((f[0], f[1], int(f[2], 16), int(f[3], 16)))
        return entries

    def as_user(self, key):
        """The program's own open and create of a key, by a standard account."""
        out = self.wine(self.security, "as-user", key).stdout.decode("utf-8", "replace")
        return dict(zip(out.split()[::2], map(int, out.split()[1::2])))


INHERITED_ACE, INHERIT_ONLY_ACE = 0x10, 0x08


def check_grant(acl, when):
    """The toy's key: one entry of its own for Users, full control of the key itself and
    nothing passed on to keys below; the entries it had besides are kept."""
    own = [e for e in acl or [] if e[0] == "allow" and e[1] == USERS
           and not e[3] & (INHERITED_ACE | INHERIT_ONLY_ACE)]
    check(own == [("allow", USERS, KEY_ALL_ACCESS, 0)],
          "%s: the key grants Users full control, on itself only (%s)" % (when, acl))
    check(any(e[0] == "allow" and e[1] == ADMINISTRATORS and e[2] & KEY_ALL_ACCESS ==
              KEY_ALL_ACCESS for e in acl or []),
          "%s: Administrators keep their full control of the key" % when)


def main():
    if len(sys.argv) != 6:
        print(__doc__)
        return 2
    installer, zip_path, version, metrics, security = sys.argv[1:]
    check_zip(zip_path, version)
    work = tempfile.mkdtemp(prefix="bonkaboo-nsis-")
    xs = XServer()
    w = None
    try:
        # Windows has no console-switch keys: let Ctrl+Alt+F-keys through this X server.
        xs.run("setxkbmap", "-option", "srvrkeys:none")
        w = Wine(xs, work, security)
        done = w.wine(installer, "/S")
        w.wait()
        check(done.returncode == 0, "the installer runs silently with /S (code %d)"
              % done.returncode)
        exe = w.unix(PROGRAM_DIR + r"\Bonkaboo.exe")
        uninstaller = PROGRAM_DIR + r"\Uninstall.exe"
        menu = w.unix(r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Bonkaboo")
        shortcut = os.path.join(menu, "Bonkaboo.lnk")
        check(os.path.isfile(exe), "Bonkaboo.exe is in %s" % PROGRAM_DIR)
        check(os.path.isfile(w.unix(uninstaller)), "the uninstaller is beside it")
        check(sorted(os.listdir(w.unix(PROGRAM_DIR))) ==
              ["Bonkaboo.exe", "Bonkaboo.txt", "Uninstall.exe"],
              "the program folder holds the program, its note and the uninstaller alone (%s)"
              % os.listdir(w.unix(PROGRAM_DIR)))
        if check(os.path.isfile(shortcut), "the Start menu has Programs\\Bonkaboo\\Bonkaboo.lnk"):
            target = shortcut_target(shortcut)
            check(target == PROGRAM_DIR + r"\Bonkaboo.exe", "the shortcut starts %s (got %s)"
                  % (PROGRAM_DIR + r"\Bonkaboo.exe", target))
        entry = w.key(UNINSTALL_KEY) or {}
        want = {"DisplayName": "Bonkaboo", "DisplayVersion": version, "Publisher": "Quillmoor",
                "DisplayIcon": PROGRAM_DIR + r"\Bonkaboo.exe",
                "UninstallString": '"%s"' % uninstaller}
        for name, value in want.items():
            got = entry.get(name, (None, None))[1]
            check(got == value, "installed-programs entry: %s = %s (got %r)" % (name, value, got))

        # The key for the setting, made by the installer with no value in it (the program
        # starts with sound on), and open to every account.
        check(w.key(TOY_KEY) == {}, "the installer makes the program's key, empty (%s)"
              % w.key(TOY_KEY))
        granted = w.acl(TOY_SUBKEY)
        check_grant(granted, "after the install")
        parent = w.acl(PARENT_SUBKEY)
        check(parent is not None and all(e[2] & ~KEY_READ_RIGHTS == 0 for e in parent
                                         if e[0] == "allow" and e[1] == USERS),
              "Users may only read the key above it, %s (%s)" % (PARENT_SUBKEY, parent))
        # The standard-account token is refused where the DACL does not let it in, so that
        # its success on the program's key is the grant's doing.
        w.wine(security, "admin-only", PROBE_SUBKEY)
        refused = w.as_user(PROBE_SUBKEY)
        check(refused == {"admin": 0, "open": 5, "create": 5},
              "a standard account cannot open a key only Administrators may (%s)" % refused)
        opened = w.as_user(TOY_SUBKEY)
        check(opened == {"admin": 0, "open": 0, "create": 0},
              "a standard account opens and creates the program's key with full access (%s)"
              % opened)

        out = w.wine(metrics)
        numbers = [int(v) for v in out.stdout.split()]
        check(len(numbers) == 2, "full-screen metrics from the provider: %s" % numbers)
        width, height = (numbers + [1024, 768])[0] + 100, (numbers + [1024, 768])[1] + 100

        def start():  # the installed program, as the shortcut names it, by a standard account
            return subprocess.Popen(["wine", security, "run-as-user",
                                     '"%s"' % (PROGRAM_DIR + r"\Bonkaboo.exe")], env=w.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        proc, model, _ = scenario(xs, start, width, height)
        exit_command(xs, proc, model)
        setting = w.key(TOY_KEY)
        check(setting == {"Sound": ("REG_DWORD", "0x0")},
              "the program saved Sound = 0 in its key (%s)" % setting)
        # Started again with sound off: the colours follow a sequence without pitches. Sound
        # on again, saved.
        proc, model, _ = scenario(xs, start, width, height, sound=False)
        exit_command(xs, proc, model)
        setting = w.key(TOY_KEY)
        check(setting == {"Sound": ("REG_DWORD", "0x1")},
              "the program read Sound = 0, then saved Sound = 1 (%s)" % setting)

        # An update: the installer again, over the installed program.
        done = w.wine(installer, "/S")
        w.wait()
        check(done.returncode == 0 and os.path.isfile(exe), "installing over it succeeds")
        check(w.key(TOY_KEY) == setting, "the update leaves the program's key as it was")
        check(w.acl(TOY_SUBKEY) == granted, "the update leaves the key's DACL as it was (%s)"
              % w.acl(TOY_SUBKEY))

        done = w.wine(uninstaller, "/S")
        w.wait()
        check(done.returncode == 0, "the uninstaller runs silently with /S")
        check(not os.path.exists(w.unix(PROGRAM_DIR)), "%s is gone" % PROGRAM_DIR)
        check(not os.path.exists(menu), "the Start menu folder is gone")
        check(w.key(UNINSTALL_KEY) is None, "the installed-programs entry is gone")
        check(w.key(r"HKLM\Software\Quillmoor\Bonkaboo Installer") is None,
              "the installer's own records are gone")
        check(w.key(TOY_KEY) == setting, "the program's key is left exactly as it was")
        check(w.acl(TOY_SUBKEY) == granted, "the key keeps the grant (%s)" % w.acl(TOY_SUBKEY))
        check(w.as_user(TOY_SUBKEY) == opened, "a standard account still opens it")
    finally:
        if w is not None:
            w.run("wineserver", "-k")
        xs.stop()
        shutil.rmtree(work, ignore_errors=True)
    return finish("installer")


if __name__ == "__main__":
    sys.exit(main())
