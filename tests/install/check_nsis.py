#!/usr/bin/env python3
"""The Windows installer as a parent runs it, under Wine in a fresh prefix on a private Xvfb.

  check_nsis.py INSTALLER.exe ZIP VERSION METRICS.exe

The zip holds the program and the note naming the adult's two commands. The installer, run
silently (/S), puts Bonkaboo.exe under Program Files, a Start-menu shortcut and an entry in the
installed-programs list (publisher, version, icon, uninstaller); the program that the
shortcut names paints and ends with code 0 on Ctrl+Alt+F8; installing again over it keeps the
program's own key, HKLM\\Software\\Quillmoor\\Bonkaboo; the silent uninstall removes all the
installer made and leaves that key as it was.
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import run_e2e  # noqa: E402
from run_e2e import XServer, check, scenario, exit_command  # noqa: E402

PROGRAM_DIR = r"C:\Program Files\Bonkaboo"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Bonkaboo Installer"
TOY_KEY = r"HKLM\Software\Quillmoor\Bonkaboo"


def check_zip(path, version):
    names = zipfile.ZipFile(path).namelist()
    top = "Bonkaboo-%s-win64/" % version
    check(top + "Bonkaboo.exe" in names, "the zip holds %sBonkaboo.exe (%s)" % (top, names))
    if check(top + "Bonkaboo.txt" in names, "the zip holds %sBonkaboo.txt" % top):
        note = zipfile.ZipFile(path).read(top + "Bonkaboo.txt").decode("utf-8")
        check("Ctrl+Alt+F4" in note and "Ctrl+Alt+F8" in note,
              "the note names Ctrl+Alt+F4 and Ctrl+Alt+F8")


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


class Wine:
    def __init__(self, xs, work):
        self.prefix = os.path.join(work, "prefix")
        self.env = dict(xs.env, WINEPREFIX=self.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.run("wineboot", "-i")
        self.wait()

    def run(self, *cmd, timeout=300):
        return subprocess.run(list(cmd), env=self.env, capture_output=True, timeout=timeout)

    def wine(self, *args):
        return self.run("wine", *args)

    def wait(self):
        """Until every process in the prefix has ended (an uninstaller runs from a copy)."""
        self.run("wineserver", "-w")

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


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    installer, zip_path, version, metrics = sys.argv[1:]
    check_zip(zip_path, version)
    work = tempfile.mkdtemp(prefix="bonkaboo-nsis-")
    xs = XServer()
    try:
        # Windows has no console-switch keys: let Ctrl+Alt+F-keys through this X server.
        xs.run("setxkbmap", "-option", "srvrkeys:none")
        w = Wine(xs, work)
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

        out = subprocess.run(["wine", metrics], env=w.env, capture_output=True, timeout=120)
        numbers = [int(v) for v in out.stdout.split()]
        check(len(numbers) == 2, "full-screen metrics from the provider: %s" % numbers)
        width, height = (numbers + [1024, 768])[0] + 100, (numbers + [1024, 768])[1] + 100

        def start():  # the installed program, as the shortcut names it
            return subprocess.Popen(["wine", PROGRAM_DIR + r"\Bonkaboo.exe"], env=w.env,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        proc, model, _ = scenario(xs, start, width, height)
        exit_command(xs, proc, model)
        setting = w.key(TOY_KEY)
        check(setting is not None and setting.get("Sound") == ("REG_DWORD", "0x0"),
              "the program saved Sound = 0 in its key (%s)" % setting)

        # An update: the installer again, over the installed program.
        done = w.wine(installer, "/S")
        w.wait()
        check(done.returncode == 0 and os.path.isfile(exe), "installing over it succeeds")
        check(w.key(TOY_KEY) == setting, "the update leaves the program's key as it was")

        done = w.wine(uninstaller, "/S")
        w.wait()
        check(done.returncode == 0, "the uninstaller runs silently with /S")
        check(not os.path.exists(w.unix(PROGRAM_DIR)), "%s is gone" % PROGRAM_DIR)
        check(not os.path.exists(menu), "the Start menu folder is gone")
        check(w.key(UNINSTALL_KEY) is None, "the installed-programs entry is gone")
        check(w.key(r"HKLM\Software\Quillmoor\Bonkaboo Installer") is None,
              "the installer's own records are gone")
        check(w.key(TOY_KEY) == setting, "the program's key is left exactly as it was")
        w.run("wineserver", "-k")
    finally:
        xs.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("installer: %d passed, %d failed" % (run_e2e.PASSED[0], len(run_e2e.FAILURES)))
    return 1 if run_e2e.FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
