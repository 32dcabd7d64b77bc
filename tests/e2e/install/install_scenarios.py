#!/usr/bin/env python3
"""The installer and uninstaller under Wine, run silently as software distribution does.

Runs in a Wine prefix of its own (created on first use): every scenario installs into
C:\\Program Files and HKLM, and the run starts by removing what an earlier run left there.
The installer makes no network access, so this needs no isolation; the check of the client
reading the written address file lives in installed_client_test.py.

Exit codes checked here: 0 installed or removed, 3 a refused /HOMEURL=, 4 the client is
running, 5 a file could not be written.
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
USER_UNINSTALL_KEY = UNINSTALL_KEY.replace("HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER")
STABLE = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
BETA = "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"
# Where the runtime's updater registers each channel's folder (the 32-bit registry view).
RUNTIME_KEYS = {
    "HKLM": r"HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate\ClientState" + "\\",
    "HKCU": r"HKEY_CURRENT_USER\Software\Microsoft\EdgeUpdate\ClientState" + "\\",
}
POLICY_KEY = r"HKEY_LOCAL_MACHINE\Software\Policies\Microsoft\Edge\WebView2\BrowserExecutableFolder"
RUNTIME_DLL = os.path.join("EBWebView", "x64", "EmbeddedBrowserWebView.dll")
SHORTCUT_NAME = "Orvane（QuillmarkNet）.lnk"
CONFIG = "地址配置.txt"
DEBUG_MARKER = "调试模式.txt"
SHARED_WIN = "C:\\Shared\\OrvaneClient"
LONGEST_URL = "https://cg.example.com/" + "a" * (2048 - len("https://cg.example.com/"))
VICTIM_TEXT = b"the other folder's own\r\n"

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

    def run_command_line(self, line, timeout=180):
        """Runs a command line as Windows runs an uninstall entry's, without Wine's quoting."""
        env = dict(self.env, QMK_COMMAND_LINE=line)
        return subprocess.run(["wine", ARGS.runner_win], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout).returncode

    def pending_removals(self):
        """Paths Windows removes at the next restart (PendingFileRenameOperations)."""
        out = os.path.join(self.prefix, "pending.txt")
        env = dict(self.env)
        with open(out, "wb") as f:
            subprocess.run(["wine", "reg", "query",
                            r"HKLM\System\CurrentControlSet\Control\Session Manager",
                            "/v", "PendingFileRenameOperations"], env=env,
                           stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.DEVNULL)
        with open(out, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        values = text.partition("REG_MULTI_SZ")[2].strip()
        return [p.strip()[4:].lower() for p in values.split("\\0")
                if p.strip().startswith("\\??\\")]

    def restart(self):
        """What a restart of Windows does to files: the pending removals happen."""
        self.run("wineboot", "-r", timeout=120)

    def user_dir(self, *parts):
        return self.drive_c("users", os.environ.get("USER", "root"), *parts)

    def keep_desktop_inside(self):
        """Wine links the user's desktop to the Linux home folder; a shortcut the installer
        puts there must stay inside the prefix."""
        desktop = self.user_dir("Desktop")
        if os.path.islink(desktop):
            os.remove(desktop)
        os.makedirs(desktop, exist_ok=True)


# The Group Policy templates, installed beside the client in Windows' own layout.
POLICY_TEMPLATES = ("OrvaneClient.admx", os.path.join("en-US", "OrvaneClient.adml"),
                    os.path.join("zh-CN", "OrvaneClient.adml"))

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
        cls.wine.keep_desktop_inside()
        cls.install_dir = cls.wine.drive_c("Program Files", "OrvaneClient")
        cls.user_install_dir = cls.wine.user_dir("AppData", "Local", "Programs", "OrvaneClient")
        cls.shortcuts = [
            cls.wine.drive_c("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                             SHORTCUT_NAME),
            cls.wine.drive_c("users", "Public", "Desktop", SHORTCUT_NAME),
        ]
        cls.user_shortcuts = [
            cls.wine.user_dir("AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                              "Programs", SHORTCUT_NAME),
            cls.wine.user_dir("Desktop", SHORTCUT_NAME),
        ]
        cls.setup_log = cls.wine.drive_c("ProgramData", "OrvaneClient", "setup.log")
        cls.user_setup_log = cls.wine.user_dir("AppData", "Local", "OrvaneClient", "setup.log")
        # A clean machine: nothing of an earlier run, no WebView2 runtime registered.
        for folder in (cls.install_dir, cls.user_install_dir):
            shutil.rmtree(folder, ignore_errors=True)
        for s in cls.shortcuts + cls.user_shortcuts + [cls.setup_log, cls.user_setup_log]:
            if os.path.exists(s):
                os.remove(s)
        cls.wine.reg_delete(UNINSTALL_KEY)
        cls.wine.reg_delete(USER_UNINSTALL_KEY)
        cls.clear_runtimes()

    @classmethod
    def clear_runtimes(cls):
        for root in RUNTIME_KEYS.values():
            for channel in (STABLE, BETA):
                cls.wine.reg_delete(root + channel)
        cls.wine.reg_delete(POLICY_KEY)

    @classmethod
    def tearDownClass(cls):
        cls.wine.kill()

    def log_size(self, log=None):
        log = log or self.setup_log
        return os.path.getsize(log) if os.path.exists(log) else 0

    def log_since(self, since, log=None):
        with open(log or self.setup_log, "rb") as f:
            return f.read()[since:].decode("utf-8")

    def run_setup(self, *options):
        return self.wine.run(ARGS.setup_win, "/S", *options)

    def install(self, *options):
        rc = self.run_setup(*options)
        self.assertEqual(rc, 0, f"installer exit code with {options}")

    def uninstall(self, *options, entry=UNINSTALL_KEY):
        """The entry's QuietUninstallString, run as a deployment tool runs it: when it
        returns, the files must be gone."""
        line = self.wine.reg_export(entry)["QuietUninstallString"]
        # _?= takes the rest of the command line as the folder: options go before it.
        program, cut, folder = line.partition(" _?=")
        self.assertTrue(cut, line)
        return self.wine.run_command_line(" ".join([program, *options]) + cut + folder)

    def assert_removed(self, folder, folder_win, keep=()):
        """After an uninstall has returned: nothing left but `keep`, except the running
        uninstaller itself where the system could not move it out of the way (Wine cannot
        rename a running program; Windows can), which must then be due for removal at the
        next restart, and go with it."""
        left = sorted(os.listdir(folder)) if os.path.exists(folder) else []
        self.assertEqual([n for n in left if n != "uninstall.exe"], sorted(keep))
        if "uninstall.exe" in left:
            pending = self.wine.pending_removals()
            self.assertIn((folder_win + "\\uninstall.exe").lower(), " ".join(pending))
            self.wine.restart()
            left = sorted(os.listdir(folder)) if os.path.exists(folder) else []
            self.assertEqual(left, sorted(keep))
        if not keep:
            self.assertFalse(os.path.exists(folder), folder)

    def path(self, name):
        return os.path.join(self.install_dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_01_silent_install_places_files_shortcuts_entry_and_log(self):
        self.install()
        with open(ARGS.exe, "rb") as f:
            self.assertEqual(self.read("OrvaneClient.exe"), f.read())
        with open(ARGS.guide, "rb") as f:
            self.assertEqual(self.read("部署说明.md"), f.read())
        for name in POLICY_TEMPLATES:
            with self.subTest(template=name), open(os.path.join(ARGS.templates, name), "rb") as f:
                self.assertEqual(self.read(os.path.join("PolicyDefinitions", name)), f.read())
        self.assertFalse(os.path.exists(self.path(CONFIG)), "no address file without /HOMEURL=")
        # The uninstaller's version block calls it the uninstaller (the later scenarios show
        # that it still passes its own integrity check).
        uninstaller = self.read("uninstall.exe")
        self.assertIn("Windows 客户端 卸载程序".encode("utf-16-le"), uninstaller)
        self.assertNotIn("Windows 客户端 安装程序".encode("utf-16-le"), uninstaller)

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
        folder = "C:\\Program Files\\OrvaneClient"
        expected = {
            "DisplayName": "Orvane（QuillmarkNet）Windows 客户端",
            "DisplayVersion": "1.0.1.0",
            "Publisher": "QuillmarkNet",
            "DisplayIcon": exe + ",0",
            "InstallLocation": folder,
            # _?= keeps the uninstaller in place, so it returns only when it is done.
            "UninstallString": f'"{folder}\\uninstall.exe" _?={folder}',
            "QuietUninstallString": f'"{folder}\\uninstall.exe" /S _?={folder}',
            "NoModify": 1,
            "NoRepair": 1,
        }
        for name, value in expected.items():
            self.assertEqual(entry.get(name), value, name)
        installed_kb = sum(os.path.getsize(os.path.join(d, n))
                           for d, _, names in os.walk(self.install_dir) for n in names) // 1024
        self.assertGreaterEqual(entry.get("EstimatedSize", 0), installed_kb)
        self.assertLessEqual(entry.get("EstimatedSize", 0), installed_kb + 8)

        log = self.log_since(0)
        lines = log.splitlines()
        # Local time stamps on every line, and a header that starts the run.
        for line in lines:
            self.assertRegex(line, r"^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  ")
        self.assertIn("========== ", lines[0])
        self.assertIn("/S", lines[0])
        runtime = [i for i, l in enumerate(lines) if "未检测到 Microsoft Edge WebView2 Runtime" in l]
        done = [i for i, l in enumerate(lines) if l.endswith("安装完成")]
        self.assertTrue(runtime and done, log)
        self.assertTrue(lines[-1].endswith("结束，退出代码 0"), log)

    def test_02_runtime_is_found_as_the_client_finds_it(self):
        runtime = self.wine.drive_c("Program Files (x86)", "Microsoft", "EdgeWebView",
                                    "Application", "120.0.2210.91")
        fixed = self.wine.drive_c("FixedRuntime")
        win = {runtime: "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91",
               fixed: "C:\\FixedRuntime"}

        def place_dll(folder, present):
            dll = os.path.join(folder, RUNTIME_DLL)
            if present:
                os.makedirs(os.path.dirname(dll), exist_ok=True)
                open(dll, "wb").close()
            elif os.path.exists(dll):
                os.remove(dll)

        # (registered where, DLL there, fixed-folder policy, what the log must say)
        cases = [
            ("HKLM", True, None, "已检测到 Microsoft Edge WebView2 Runtime 120.0.2210.91（本机安装，稳定版）"),
            ("HKCU", True, None, "已检测到 Microsoft Edge WebView2 Runtime 120.0.2210.91（当前用户安装，稳定版）"),
            ("HKLM", False, None, "未检测到 Microsoft Edge WebView2 Runtime，客户端需要它才能运行。"),
            (None, False, fixed, "未检测到 Microsoft Edge WebView2 Runtime：计算机策略 BrowserExecutableFolder（固定版本）指定的文件夹 C:\\FixedRuntime 中没有"),
        ]
        for scope, dll, policy, expected in cases:
            with self.subTest(scope=scope, dll=dll, policy=policy):
                self.clear_runtimes()
                if scope:
                    self.wine.reg_set(RUNTIME_KEYS[scope] + STABLE, "EBWebView", win[runtime])
                place_dll(runtime, dll)
                if policy:
                    self.wine.reg_set(POLICY_KEY, "*", win[policy])
                since = self.log_size()
                self.install()
                log = self.log_since(since)
                self.assertIn(expected, log)
                # Said before any file is copied: nothing is written before the check.
                self.assertLess(log.index(expected), log.index("安装完成"))
        self.clear_runtimes()

    def test_03_homeurl_accepted_values_are_written_as_utf8(self):
        # Each later install replaces the file the earlier one wrote.
        for option, url in [
            ("/HOMEURL=https://cg.example.com/app/", "https://cg.example.com/app/"),
            ("/homeurl=http://cg.example.com:8080/", "http://cg.example.com:8080/"),
            ("/HOMEURL=https://例子.example/采购/", "https://例子.example/采购/"),
            ("/HOMEURL=https://cg.example.com/a%20b/?next=/x", "https://cg.example.com/a%20b/?next=/x"),
            # The longest address both installers take, longer than the installer's own
            # strings: the setup steps read it from the whole command line.
            ("/HOMEURL=" + LONGEST_URL, LONGEST_URL),
        ]:
            with self.subTest(option=option[:60]):
                since = self.log_size()
                self.install(option)
                # However long the command line, every line keeps its time stamp and its
                # end: a line cut by the installer's string length runs into the next one.
                stamp = r"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  "
                for line in self.log_since(since).splitlines():
                    self.assertRegex(line, "^" + stamp)
                    self.assertNotRegex(line[1:], stamp, "two lines in one")
                written = self.read(CONFIG)
                self.assertFalse(written.startswith(b"\xef\xbb\xbf"))
                lines = written.split(b"\r\n")
                self.assertEqual(len(lines), 3, written)
                self.assertTrue(lines[0].startswith(b"# "))
                lines[0].decode("utf-8")
                self.assertEqual(lines[1], url.encode("utf-8"))
                self.assertEqual(lines[2], b"")

    def test_04_refused_homeurl_fails_with_3_and_changes_nothing(self):
        before = self.read(CONFIG)
        exe_time = os.path.getmtime(self.path("OrvaneClient.exe"))
        for value in ["ftp://cg.example.com/", "HTTPS://CG.EXAMPLE.COM/", "https://",
                      "cg.example.com", "https://cg.example.com/\r\nhttps://other.example/",
                      "https://cg.example.com/\tx", "https://cg.example.com/\x7f",
                      "https://cg.example.com/\u2028", LONGEST_URL + "a",
                      # Wine quotes an argument holding a space, as Windows tools do.
                      "https://cg.example.com/a b/", "https://cg.example.com:99999/",
                      "https://[cg.example.com]/"]:
            with self.subTest(value=value[:60]):
                since = self.log_size()
                self.assertEqual(self.run_setup("/HOMEURL=" + value), 3)
                self.assertEqual(self.read(CONFIG), before)
                log = self.log_since(since)
                self.assertIn("/HOMEURL= 的值无效", log)
                self.assertNotIn("安装完成", log)
                self.assertIn("结束，退出代码 3", log)
        self.assertEqual(os.path.getmtime(self.path("OrvaneClient.exe")), exe_time)

    def test_05_upgrade_without_option_keeps_the_address_file(self):
        own = "# 管理员自己写的\r\nhttps://kept.example/\r\n".encode("utf-8")
        with open(self.path(CONFIG), "wb") as f:
            f.write(own)
        self.install()
        self.assertEqual(self.read(CONFIG), own)
        # An empty value is no address, as an empty HOMEURL property is for the MSI.
        self.install("/HOMEURL=")
        self.assertEqual(self.read(CONFIG), own)

    def test_06_nodesktop_skips_and_removes_the_desktop_shortcut(self):
        self.assertTrue(os.path.isfile(self.shortcuts[1]))
        self.install("/NODESKTOP")
        self.assertTrue(os.path.isfile(self.shortcuts[0]))
        self.assertFalse(os.path.exists(self.shortcuts[1]))
        self.install()
        self.assertTrue(os.path.isfile(self.shortcuts[1]))

    def test_07_running_client_fails_with_4_and_leaves_the_old_exe(self):
        exe = self.path("OrvaneClient.exe")
        shutil.copyfile(ARGS.busy, exe)
        with open(exe, "rb") as f:
            busy = f.read()
        env = dict(self.wine.env)
        client = subprocess.Popen(["wine", "C:\\Program Files\\OrvaneClient\\OrvaneClient.exe"],
                                  env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            time.sleep(3)
            since = self.log_size()
            self.assertEqual(self.run_setup(), 4)
            log = self.log_since(since)
            self.assertIn("客户端正在运行", log)
            self.assertNotIn("安装完成", log)
            self.assertEqual(self.read("OrvaneClient.exe"), busy, "nothing replaced")
            # The uninstaller refuses too, and removes nothing.
            self.assertEqual(self.uninstall(), 4)
            self.assertTrue(os.path.isfile(exe))
            self.assertIsNotNone(self.wine.reg_export(UNINSTALL_KEY))
        finally:
            client.kill()
            client.wait()
            self.wine.run("taskkill", "/f", "/im", "OrvaneClient.exe")
            time.sleep(1)
        self.install()
        with open(ARGS.exe, "rb") as f:
            self.assertEqual(self.read("OrvaneClient.exe"), f.read())

    def test_08_file_that_cannot_be_written_fails_with_5_and_changes_nothing(self):
        guide = self.path("部署说明.md")
        os.remove(guide)
        os.makedirs(os.path.join(guide, "blocked"))  # a folder where the file must go
        # The earlier installation as it was: every file is checked before any is replaced.
        with open(self.path("OrvaneClient.exe"), "wb") as f:
            f.write(b"the earlier version")
        uninstaller = self.read("uninstall.exe")
        entry = self.wine.reg_export(UNINSTALL_KEY)
        try:
            since = self.log_size()
            self.assertEqual(self.run_setup("/HOMEURL=https://changed.example/"), 5)
            log = self.log_since(since)
            self.assertIn("无法写入或替换", log)
            self.assertNotIn("安装完成", log)
            self.assertEqual(self.read("OrvaneClient.exe"), b"the earlier version")
            self.assertEqual(self.read("uninstall.exe"), uninstaller)
            self.assertNotIn(b"changed.example", self.read(CONFIG))
            self.assertEqual(self.wine.reg_export(UNINSTALL_KEY), entry)
        finally:
            shutil.rmtree(guide)
        self.install()

    def test_09_quiet_uninstall_returns_when_files_are_gone_and_keeps_configuration(self):
        config = self.read(CONFIG)
        with open(self.path(DEBUG_MARKER), "wb"):
            pass
        # What the client leaves when an administrator runs it from the install folder.
        os.makedirs(self.path(os.path.join("OrvaneClient", "Default")), exist_ok=True)
        for leftover in ("客户端诊断.log", ".qmk_write_probe",
                         os.path.join("OrvaneClient", "Default", "Cookies")):
            with open(self.path(leftover), "wb") as f:
                f.write(b"x")
        since = self.log_size()
        self.assertEqual(self.uninstall(), 0)
        # Checked at once, as a deployment tool checks.
        self.assert_removed(self.install_dir, "C:\\Program Files\\OrvaneClient",
                            keep=[CONFIG, DEBUG_MARKER])
        self.assertEqual(self.read(CONFIG), config)
        for shortcut in self.shortcuts:
            self.assertFalse(os.path.exists(shortcut), shortcut)
        self.assertIsNone(self.wine.reg_export(UNINSTALL_KEY))
        self.assertIn("卸载完成", self.log_since(since))

    def test_10_uninstall_with_removeconfig_leaves_nothing(self):
        self.install("/HOMEURL=https://cg.example.com/")
        self.assertTrue(os.path.exists(self.path(DEBUG_MARKER)), "marker kept over reinstall")
        self.assertEqual(self.uninstall("/REMOVECONFIG"), 0)
        self.assert_removed(self.install_dir, "C:\\Program Files\\OrvaneClient")
        self.assertIsNone(self.wine.reg_export(UNINSTALL_KEY))

    def test_11_per_user_install_and_uninstall(self):
        since = self.log_size(self.user_setup_log)
        self.install("/CURRENTUSER", "/HOMEURL=https://user.example/")
        folder = self.user_install_dir
        self.assertTrue(os.path.isfile(os.path.join(folder, "OrvaneClient.exe")))
        with open(os.path.join(folder, CONFIG), "rb") as f:
            self.assertIn(b"https://user.example/", f.read())
        self.assertFalse(os.path.exists(self.install_dir), "nothing per machine")
        self.assertIsNone(self.wine.reg_export(UNINSTALL_KEY))
        for shortcut in self.shortcuts:
            self.assertFalse(os.path.exists(shortcut), shortcut)
        exe = "c:\\users\\" + os.environ.get("USER", "root") + \
            "\\appdata\\local\\programs\\orvaneclient\\orvaneclient.exe"
        for shortcut in self.user_shortcuts:
            with self.subTest(shortcut=shortcut):
                self.assertEqual(read_shortcut(shortcut)[0].lower(), exe)
        entry = self.wine.reg_export(USER_UNINSTALL_KEY)
        self.assertIsNotNone(entry, "the user's own Apps & features entry")
        self.assertEqual(entry["DisplayVersion"], "1.0.1.0")
        self.assertIn("为当前用户安装", self.log_since(since, self.user_setup_log))

        self.assertEqual(self.uninstall("/REMOVECONFIG", entry=USER_UNINSTALL_KEY), 0)
        self.assert_removed(folder, "C:\\users\\" + os.environ.get("USER", "root") +
                            "\\AppData\\Local\\Programs\\OrvaneClient")
        for shortcut in self.user_shortcuts:
            self.assertFalse(os.path.exists(shortcut), shortcut)
        self.assertIsNone(self.wine.reg_export(USER_UNINSTALL_KEY))

    def test_12_chosen_folder_is_kept_by_the_next_installation(self):
        folder = self.wine.drive_c("Apps", "OrvaneClient")
        shutil.rmtree(folder, ignore_errors=True)
        self.install("/D=C:\\Apps\\OrvaneClient")
        self.assertTrue(os.path.isfile(os.path.join(folder, "OrvaneClient.exe")))
        self.assertEqual(self.wine.reg_export(UNINSTALL_KEY)["InstallLocation"],
                         "C:\\Apps\\OrvaneClient")
        # An upgrade without /D= goes where the earlier installation is.
        self.install()
        self.assertFalse(os.path.exists(self.install_dir))
        self.assertEqual(self.wine.reg_export(UNINSTALL_KEY)["InstallLocation"],
                         "C:\\Apps\\OrvaneClient")
        self.assertEqual(self.uninstall(), 0)
        self.assert_removed(folder, "C:\\Apps\\OrvaneClient")

    def dialog_of(self, argv, button):
        """Starts the installer with a window, reads the message box it shows (caption,
        control texts) and presses `button`; returns (text, exit code)."""
        if not os.environ.get("DISPLAY"):
            self.skipTest("needs an X display")
        out = os.path.join(self.wine.prefix, "dialog.txt")
        setup = subprocess.Popen(["wine", ARGS.setup_win, *argv], env=self.wine.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        try:
            with open(out, "wb") as f:
                found = subprocess.run(["wine", ARGS.probe_win, "Orvane（QuillmarkNet） 安装",
                                        "30000", button], env=self.wine.env,
                                       stdin=subprocess.DEVNULL, stdout=f,
                                       stderr=subprocess.DEVNULL, timeout=60).returncode
            self.assertEqual(found, 0, "the message box appeared")
            code = setup.wait(timeout=60)
        finally:
            if setup.poll() is None:
                setup.kill()
        with open(out, "rb") as f:
            return f.read().decode("utf-8", "replace").replace("\x1f", "\n"), code

    def test_13_usage_lists_switches_and_exit_codes(self):
        text, code = self.dialog_of(["/?"], "ok")
        for switch in ("/S", "/HOMEURL=", "/NODESKTOP", "/CURRENTUSER", "/ALLUSERS", "/D=",
                       "退出代码", "setup.log"):
            self.assertIn(switch, text)
        self.assertEqual(code, 0)
        self.assertFalse(os.path.exists(self.install_dir), "nothing installed")

    def test_14_interactive_refused_homeurl_says_why_and_installs_nothing(self):
        text, code = self.dialog_of(["/HOMEURL=ftp://cg.example.com/"], "ok")
        self.assertIn("/HOMEURL= 的值无效（须以 http:// 或 https:// 开头）", text)
        self.assertIn("ftp://cg.example.com/", text)
        self.assertEqual(code, 3)
        self.assertFalse(os.path.exists(self.install_dir))

    def plant_victim(self):
        """A folder a standard user can write to, and another folder of value that what they
        plant there points into. Wine shows a Linux symbolic link to a folder in the prefix
        as a reparse point, as Windows shows a junction."""
        folder = self.wine.drive_c("Shared", "OrvaneClient")
        victim = self.wine.drive_c("Victim")
        for place in (folder, victim):
            shutil.rmtree(place, ignore_errors=True)
        os.makedirs(os.path.join(victim, "data"))
        for name in ("secret.txt", os.path.join("data", "kept.txt")):
            with open(os.path.join(victim, name), "wb") as f:
                f.write(VICTIM_TEXT)
        self.install("/D=" + SHARED_WIN)
        return folder, victim

    def assert_victim_intact(self, victim):
        for name in ("secret.txt", os.path.join("data", "kept.txt")):
            with open(os.path.join(victim, name), "rb") as f:
                self.assertEqual(f.read(), VICTIM_TEXT, name)

    def test_15_the_address_file_is_never_written_through_a_link(self):
        folder, victim = self.plant_victim()
        config = os.path.join(folder, CONFIG)
        os.symlink(os.path.join(victim, "secret.txt"), config)
        self.install("/HOMEURL=https://cg.example.com/", "/D=" + SHARED_WIN)
        self.assert_victim_intact(victim)
        self.assertFalse(os.path.islink(config), "the link is replaced by the file")
        with open(config, "rb") as f:
            self.assertIn(b"https://cg.example.com/", f.read())
        # A second name of the other file (a hard link) is replaced the same way.
        os.remove(config)
        os.link(os.path.join(victim, "secret.txt"), config)
        self.install("/HOMEURL=https://other.example/", "/D=" + SHARED_WIN)
        self.assert_victim_intact(victim)
        with open(config, "rb") as f:
            self.assertIn(b"https://other.example/", f.read())
        self.assertEqual(self.uninstall("/REMOVECONFIG"), 0)

    def test_17_removal_never_descends_into_a_link(self):
        folder, victim = self.plant_victim()
        os.symlink(os.path.join(victim, "data"), os.path.join(folder, "OrvaneClient"))
        self.assertEqual(self.uninstall("/REMOVECONFIG"), 0)
        self.assert_victim_intact(victim)
        shutil.rmtree(folder, ignore_errors=True)
        # The same deeper down: the walk goes through the client's own folders and stops at
        # the link inside them, removing what is the client's.
        folder, victim = self.plant_victim()
        inner = os.path.join(folder, "OrvaneClient", "Default")
        os.makedirs(inner)
        with open(os.path.join(inner, "Cookies"), "wb") as f:
            f.write(b"x")
        os.symlink(os.path.join(victim, "data"), os.path.join(inner, "Cache"))
        self.assertEqual(self.uninstall("/REMOVECONFIG"), 0)
        self.assert_victim_intact(victim)
        self.assertFalse(os.path.exists(os.path.join(inner, "Cookies")), "the client's own file")
        # Windows removes the link itself; Wine opens what a link names even when asked
        # for the link, so there the link stays rather than anything it names.
        left = [n for n in os.listdir(folder) if n != "uninstall.exe"] \
            if os.path.exists(folder) else []
        self.assertIn(left, ([], ["OrvaneClient"]))
        self.assertIsNone(self.wine.reg_export(UNINSTALL_KEY))
        shutil.rmtree(victim)
        shutil.rmtree(folder, ignore_errors=True)

    def test_18_one_product_per_pc(self):
        msi = "Z:" + os.path.abspath(ARGS.msi).replace("/", "\\")
        self.assertEqual(self.wine.run("msiexec", "/i", msi, "ALLUSERS=1", "/qn", timeout=300), 0)
        try:
            with open(self.path("OrvaneClient.exe"), "rb") as f:
                installed = f.read()
            since = self.log_size()
            self.assertEqual(self.run_setup(), 7)
            self.assertIn("已通过 MSI 包安装了", self.log_since(since))
            self.assertIsNone(self.wine.reg_export(UNINSTALL_KEY), "no second entry")
            self.assertFalse(os.path.exists(self.path("uninstall.exe")))
            with open(self.path("OrvaneClient.exe"), "rb") as f:
                self.assertEqual(f.read(), installed)
        finally:
            self.assertEqual(self.wine.run("msiexec", "/x", msi, "/qn", timeout=300), 0)
        # And the other way round: the MSI refuses over this installer's installation.
        self.install()
        uninstaller = self.read("uninstall.exe")
        self.assertEqual(self.wine.run("msiexec", "/i", msi, "ALLUSERS=1", "/qn", timeout=300),
                         1603 & 0xFF)
        self.assertEqual(self.read("uninstall.exe"), uninstaller)
        self.assertTrue(os.path.isfile(self.path("OrvaneClient.exe")))
        self.assertEqual(self.uninstall("/REMOVECONFIG"), 0)
        self.assert_removed(self.install_dir, "C:\\Program Files\\OrvaneClient")

    def test_19_uninstaller_refuses_a_folder_that_is_not_the_installation(self):
        self.install()
        program = self.wine.reg_export(UNINSTALL_KEY)["QuietUninstallString"].partition(" _?=")[0]
        elsewhere = self.wine.drive_c("Elsewhere")
        os.makedirs(elsewhere, exist_ok=True)
        since = self.log_size()
        self.assertEqual(self.wine.run_command_line(program + " /REMOVECONFIGX _?=C:\\Program Files\\OrvaneClient"), 9)
        self.assertIn("未知的选项 /REMOVECONFIGX", self.log_since(since))
        self.assertTrue(os.path.isfile(self.path("OrvaneClient.exe")))
        for line in [
            # An option after _?= becomes part of the folder's name.
            program + " _?=C:\\Program Files\\OrvaneClient /REMOVECONFIG",
            program + " _?=C:\\Elsewhere",
        ]:
            with self.subTest(line=line):
                since = self.log_size()
                self.assertEqual(self.wine.run_command_line(line), 8)
                self.assertIn("不是 Orvane（QuillmarkNet） 的安装目录", self.log_since(since))
                self.assertTrue(os.path.isfile(self.path("OrvaneClient.exe")))
                self.assertIsNotNone(self.wine.reg_export(UNINSTALL_KEY))
                self.assertTrue(os.path.isfile(self.shortcuts[0]))
        shutil.rmtree(elsewhere)
        self.assertEqual(self.uninstall(), 0)
        self.assert_removed(self.install_dir, "C:\\Program Files\\OrvaneClient")

    def test_20_switches_match_whole_and_unknown_ones_change_nothing(self):
        # Silent, as software distribution runs it (an interactive run would wait on the
        # message box); "/s" is not the framework's /S, so it is one more unknown option.
        for options in [("/S", "/NODESKTOPX"), ("/S", "/nodesktop=1"), ("/S", "/s"),
                        ("/S", "/CURRENTUSERS")]:
            with self.subTest(options=options):
                since = self.log_size()
                self.assertEqual(self.wine.run(ARGS.setup_win, *options), 9)
                self.assertIn("未知的选项 " + options[-1], self.log_since(since))
                self.assertFalse(os.path.exists(self.install_dir))
        # Usage asked for: shown (or, silent, skipped), and nothing installed.
        self.assertEqual(self.run_setup("/?"), 0)
        self.assertFalse(os.path.exists(self.install_dir))
        self.assertIsNone(self.wine.reg_export(UNINSTALL_KEY))

    def test_21_package_files_are_never_written_through_a_link(self):
        folder, victim = self.plant_victim()
        guide = os.path.join(folder, "部署说明.md")
        uninstaller = os.path.join(folder, "uninstall.exe")
        for name, target in ((guide, "secret.txt"), (uninstaller, os.path.join("data", "kept.txt"))):
            os.remove(name)
            os.symlink(os.path.join(victim, target), name)
        self.install("/D=" + SHARED_WIN)
        self.assert_victim_intact(victim)
        for name in (guide, uninstaller):
            self.assertFalse(os.path.islink(name), "the link is replaced by the file")
        with open(ARGS.guide, "rb") as f, open(guide, "rb") as g:
            self.assertEqual(g.read(), f.read())
        self.assertEqual([n for n in os.listdir(folder) if n.endswith(".tmp")], [],
                         "no file left under its temporary name")
        self.assertEqual(self.uninstall("/REMOVECONFIG"), 0)
        self.assert_victim_intact(victim)
        shutil.rmtree(victim)
        shutil.rmtree(folder, ignore_errors=True)

    def test_16_a_quote_in_homeurl_is_refused_for_its_own_reason(self):
        since = self.log_size()
        line = f'"{ARGS.setup_win}" /S /HOMEURL=https://cg.example.com/"x'
        self.assertEqual(self.wine.run_command_line(line), 3)
        log = self.log_since(since)
        self.assertIn("/HOMEURL= 的值无效（不得含空格、引号或 <>{}|\\^）", log)
        self.assertFalse(os.path.exists(self.install_dir))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--setup", required=True)
    parser.add_argument("--msi", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--guide", required=True)
    parser.add_argument("--templates", required=True)
    parser.add_argument("--runner", required=True)
    parser.add_argument("--busy", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--prefix", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.setup_win = "Z:" + os.path.abspath(ARGS.setup).replace("/", "\\")
    ARGS.runner_win = "Z:" + os.path.abspath(ARGS.runner).replace("/", "\\")
    ARGS.probe_win = "Z:" + os.path.abspath(ARGS.probe).replace("/", "\\")
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
