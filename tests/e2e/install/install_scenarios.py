#!/usr/bin/env python3
"""The installer and uninstaller under Wine, run silently as software distribution does.

Runs in a Wine prefix of its own (created on first use): every scenario installs into
C:\\Program Files and HKLM, and the run starts by removing what an earlier run left there.
The installer makes no network access, so this needs no isolation; the check of the client
reading the written address file lives in installed_client_test.py.
"""

import argparse
import glob
import os
import shutil
import struct
import subprocess
import sys
import time
import unittest

UNINSTALL_KEY = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvaneClient"
RUNTIME_ID = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_KEYS = {
    "HKLM": r"HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\Clients" + "\\" + RUNTIME_ID,
    "HKCU": r"HKEY_CURRENT_USER\Software\Microsoft\EdgeUpdate\Clients" + "\\" + RUNTIME_ID,
}
SHORTCUT_NAME = "Orvane（QuillmarkNet）.lnk"
CONFIG = "地址配置.txt"
DEBUG_MARKER = "调试模式.txt"

ARGS = None


class Wine:
    def __init__(self, prefix):
        self.prefix = prefix
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win64", WINEDEBUG="-all",
                        # No Mono/Gecko prompts; no menu entries on the Linux desktop for
                        # the shortcuts the installer makes.
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            os.makedirs(os.path.dirname(prefix) or ".", exist_ok=True)
            subprocess.run(["wine", "wineboot", "-i"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # One server for the whole run instead of a new one for every command; a server
        # an interrupted earlier run left behind would not answer.
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-k"], env=self.env, **quiet)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=60, **quiet)
        subprocess.run(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def run(self, *argv, timeout=120):
        # Never a pipe: a Wine server started by this command would inherit it and keep it
        # open long after the command has ended.
        done = subprocess.run(["wine", *argv], env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout)
        return done.returncode

    def kill(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def drive_c(self, *parts):
        return os.path.join(self.prefix, "drive_c", *parts)

    def reg_export(self, key):
        """The key's values as a dict (strings, and ints for dwords), or None if absent."""
        out = os.path.join(self.prefix, "export.reg")
        if os.path.exists(out):
            os.remove(out)
        self.run("regedit", "/E", "Z:" + out.replace("/", "\\"), key)
        if not os.path.exists(out):
            return None
        with open(out, "rb") as f:
            text = f.read().decode("utf-16")
        values, inside, found = {}, False, False
        for line in text.splitlines():
            if line.startswith("["):
                inside = line.lower() == "[" + key.lower() + "]"
                found = found or inside
            elif inside and line.startswith('"'):
                name, _, value = line.partition('"=')
                name = name[1:]
                if value.startswith("dword:"):
                    values[name] = int(value[6:], 16)
                elif value.startswith('"'):
                    values[name] = value[1:-1].replace('\\"', '"').replace("\\\\", "\\")
        return values if found else None

    def reg_set(self, key, name, value):
        self.run("reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f")

    def reg_delete(self, key):
        self.run("reg", "delete", key, "/f")


def read_shortcut(path):
    """Working directory, icon location and the target named in a shell link file."""
    with open(path, "rb") as f:
        data = f.read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    pos = 0x4C
    target = None
    if flags & 0x01:  # target id list
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if flags & 0x02:  # link info
        size, header = struct.unpack_from("<II", data, pos)
        base = struct.unpack_from("<I", data, pos + 16)[0]
        if header >= 0x24:
            wide = struct.unpack_from("<I", data, pos + 28)[0]
            end = data.index(b"\0\0", pos + wide)
            end += (end - (pos + wide)) % 2
            target = data[pos + wide:end].decode("utf-16-le")
        else:
            target = data[pos + base:data.index(b"\0", pos + base)].decode("latin-1")
        pos += size
    strings = {}
    wide = bool(flags & 0x80)
    for bit, name in ((0x04, "name"), (0x08, "relative"), (0x10, "workdir"),
                      (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            pos += 2
            raw = data[pos:pos + count * (2 if wide else 1)]
            # Wine counts the terminating NUL in; Windows does not.
            strings[name] = raw.decode("utf-16-le" if wide else "latin-1").rstrip("\0")
            pos += len(raw)
    return target, strings


class Installation(unittest.TestCase):
    """Scenarios in order: they share one prefix and build on each other's state."""

    @classmethod
    def setUpClass(cls):
        cls.wine = Wine(ARGS.prefix)
        cls.install_dir = cls.wine.drive_c("Program Files", "OrvaneClient")
        cls.shortcuts = [
            cls.wine.drive_c("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                             SHORTCUT_NAME),
            cls.wine.drive_c("users", "Public", "Desktop", SHORTCUT_NAME),
        ]
        # A clean machine: nothing of an earlier run, no WebView2 runtime registered.
        shutil.rmtree(cls.install_dir, ignore_errors=True)
        for s in cls.shortcuts:
            if os.path.exists(s):
                os.remove(s)
        cls.wine.reg_delete(UNINSTALL_KEY)
        for key in RUNTIME_KEYS.values():
            cls.wine.reg_delete(key)
        for log in cls.setup_logs():
            os.remove(log)

    @classmethod
    def tearDownClass(cls):
        cls.wine.kill()

    @classmethod
    def setup_logs(cls):
        return glob.glob(cls.wine.drive_c("users", "*", "Temp", "OrvaneClient-setup.log")) + \
            glob.glob(cls.wine.drive_c("users", "*", "AppData", "Local", "Temp",
                                       "OrvaneClient-setup.log"))

    def setup_log_tail(self, since):
        logs = self.setup_logs()
        self.assertEqual(len(logs), 1, "one setup log in the user's TEMP")
        with open(logs[0], "rb") as f:
            return f.read()[since:].decode("utf-8")

    def setup_log_size(self):
        logs = self.setup_logs()
        return os.path.getsize(logs[0]) if logs else 0

    def install(self, *options):
        rc = self.wine.run(ARGS.setup_win, "/S", *options)
        self.assertEqual(rc, 0, f"installer exit code with {options}")

    def uninstall(self, *options):
        uninstaller = os.path.join(self.install_dir, "uninstall.exe")
        self.assertTrue(os.path.exists(uninstaller))
        rc = self.wine.run("C:\\Program Files\\OrvaneClient\\uninstall.exe", "/S", *options)
        self.assertEqual(rc, 0)
        # The uninstaller hands over to a copy of itself in TEMP and returns at once; that
        # copy removes the entry last.
        deadline = time.monotonic() + 120
        while self.wine.reg_export(UNINSTALL_KEY) is not None:
            self.assertLess(time.monotonic(), deadline, "uninstaller did not finish")
            time.sleep(0.5)
        time.sleep(1)

    def path(self, name):
        return os.path.join(self.install_dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_1_silent_install_places_files_shortcuts_and_entry(self):
        self.install()
        with open(ARGS.exe, "rb") as f:
            self.assertEqual(self.read("OrvaneClient.exe"), f.read())
        with open(ARGS.guide, "rb") as f:
            self.assertEqual(self.read("部署说明.md"), f.read())
        self.assertTrue(os.path.isfile(self.path("uninstall.exe")))
        self.assertFalse(os.path.exists(self.path(CONFIG)), "no address file without /HOMEURL=")

        exe = "C:\\Program Files\\OrvaneClient\\OrvaneClient.exe"
        for shortcut in self.shortcuts:
            with self.subTest(shortcut=shortcut):
                self.assertTrue(os.path.isfile(shortcut))
                target, strings = read_shortcut(shortcut)
                self.assertEqual(target.lower(), exe.lower())
                self.assertEqual(strings.get("icon", "").lower(), exe.lower())
                self.assertEqual(strings.get("workdir", "").lower(),
                                 "c:\\program files\\orvaneclient")

        entry = self.wine.reg_export(UNINSTALL_KEY)
        self.assertIsNotNone(entry, "uninstall entry registered")
        expected = {
            "DisplayName": "Orvane（QuillmarkNet）Windows 客户端",
            "DisplayVersion": "1.0.1.0",
            "Publisher": "QuillmarkNet",
            "DisplayIcon": exe + ",0",
            "UninstallString": '"C:\\Program Files\\OrvaneClient\\uninstall.exe"',
            "QuietUninstallString": '"C:\\Program Files\\OrvaneClient\\uninstall.exe" /S',
            "NoModify": 1,
            "NoRepair": 1,
        }
        for name, value in expected.items():
            self.assertEqual(entry.get(name), value, name)
        installed_kb = sum(os.path.getsize(os.path.join(self.install_dir, n))
                           for n in os.listdir(self.install_dir)) // 1024
        self.assertGreaterEqual(entry.get("EstimatedSize", 0), installed_kb)
        self.assertLessEqual(entry.get("EstimatedSize", 0), installed_kb + 8)

        log = self.setup_log_tail(0)
        self.assertIn("未检测到 Microsoft Edge WebView2 Runtime", log)
        self.assertIn("安装完成", log)

    def test_2_runtime_detection_reads_both_pv_values(self):
        # (per-machine pv, per-user pv, detected version or None); None = value absent.
        cases = [
            ("120.0.2210.91", None, "120.0.2210.91"),
            ("0.0.0.0", "", None),
            (None, "119.0.2151.44", "119.0.2151.44"),
            ("0.0.0.0", "121.0.2277.83", "121.0.2277.83"),
            ("", None, None),
        ]
        for machine, user, detected in cases:
            with self.subTest(machine=machine, user=user):
                for scope, value in (("HKLM", machine), ("HKCU", user)):
                    self.wine.reg_delete(RUNTIME_KEYS[scope])
                    if value is not None:
                        self.wine.reg_set(RUNTIME_KEYS[scope], "pv", value)
                since = self.setup_log_size()
                self.install()
                log = self.setup_log_tail(since)
                if detected:
                    self.assertIn("已检测到 Microsoft Edge WebView2 Runtime " + detected, log)
                else:
                    self.assertIn("未检测到 Microsoft Edge WebView2 Runtime", log)
        for key in RUNTIME_KEYS.values():
            self.wine.reg_delete(key)

    def test_3_homeurl_accepted_values_are_written_as_utf8(self):
        # Each later install replaces the file the earlier one wrote.
        for option, url in [
            ("/HOMEURL=https://cg.example.com/app/", "https://cg.example.com/app/"),
            ("/homeurl=http://cg.example.com:8080/", "http://cg.example.com:8080/"),
            ("/HOMEURL=https://例子.example/采购/", "https://例子.example/采购/"),
            # Wine quotes an argument holding a space, as Windows tools do.
            ("/HOMEURL=https://cg.example.com/a b/", "https://cg.example.com/a b/"),
        ]:
            with self.subTest(option=option):
                self.install(option)
                written = self.read(CONFIG)
                self.assertFalse(written.startswith(b"\xef\xbb\xbf"))
                lines = written.split(b"\r\n")
                self.assertEqual(len(lines), 3, written)
                self.assertTrue(lines[0].startswith(b"# "))
                lines[0].decode("utf-8")
                self.assertEqual(lines[1], url.encode("utf-8"))
                self.assertEqual(lines[2], b"")

    def test_4_homeurl_rejected_values_write_nothing(self):
        os.remove(self.path(CONFIG))
        for value in ["ftp://cg.example.com/", "HTTPS://CG.EXAMPLE.COM/", "https://", "",
                      "cg.example.com", "https://cg.example.com/\r\nhttps://other.example/",
                      "https://cg.example.com/\tx", "https://cg.example.com/\x7f",
                      "https://cg.example.com/\u2028", "https://cg.example.com/" + "a" * 1100]:
            with self.subTest(value=value[:60]):
                since = self.setup_log_size()
                self.install("/HOMEURL=" + value)
                self.assertFalse(os.path.exists(self.path(CONFIG)))
                self.assertIn("未写入 地址配置.txt", self.setup_log_tail(since))

    def test_5_upgrade_without_option_keeps_the_address_file(self):
        own = "# 管理员自己写的\r\nhttps://kept.example/\r\n".encode("utf-8")
        with open(self.path(CONFIG), "wb") as f:
            f.write(own)
        self.install()
        self.assertEqual(self.read(CONFIG), own)

    def test_6_silent_uninstall_removes_installation_keeps_configuration(self):
        config = self.read(CONFIG)
        with open(self.path(DEBUG_MARKER), "wb"):
            pass
        # What the client leaves when an administrator runs it from the install folder.
        os.makedirs(self.path(os.path.join("OrvaneClient", "Default")), exist_ok=True)
        for leftover in ("客户端诊断.log", ".qmk_write_probe",
                         os.path.join("OrvaneClient", "Default", "Cookies")):
            with open(self.path(leftover), "wb") as f:
                f.write(b"x")
        self.uninstall()
        self.assertEqual(sorted(os.listdir(self.install_dir)), sorted([CONFIG, DEBUG_MARKER]))
        self.assertEqual(self.read(CONFIG), config)
        for shortcut in self.shortcuts:
            self.assertFalse(os.path.exists(shortcut), shortcut)
        self.assertIsNone(self.wine.reg_export(UNINSTALL_KEY))

    def test_7_uninstall_with_removeconfig_leaves_nothing(self):
        self.install("/HOMEURL=https://cg.example.com/")
        self.assertTrue(os.path.exists(self.path(DEBUG_MARKER)), "marker kept over reinstall")
        self.uninstall("/REMOVECONFIG")
        self.assertFalse(os.path.exists(self.install_dir))
        self.assertIsNone(self.wine.reg_export(UNINSTALL_KEY))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--setup", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--guide", required=True)
    parser.add_argument("--prefix", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.setup_win = "Z:" + os.path.abspath(ARGS.setup).replace("/", "\\")
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
