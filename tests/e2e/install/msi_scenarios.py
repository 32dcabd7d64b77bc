#!/usr/bin/env python3
"""The MSI under Wine, installed and removed silently as Group Policy and deployment tools
do: msiexec /i ... /qn with public properties, msiexec /x ... /qn.

Its own Wine prefix; the run starts by removing whatever an earlier run left. Wine's
msiexec takes the package's per-machine setting only from the command line, so every
install passes ALLUSERS=1 (Windows reads it from the package's Property table as well).
Wine's msiexec also resolves ProgramMenuFolder and DesktopFolder to the user's folders
whatever ALLUSERS says (Windows takes the all-users folders for a per-machine package), so
the shortcuts are looked for in whichever of the two the installer chose.
A second version of the package, made by the same build script with a higher version,
shows the major upgrade.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from install_scenarios import Wine, read_shortcut  # noqa: E402

ARGS = None
UNINSTALL_ROOT = r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall"
SHORTCUT_NAME = "Orvane（QuillmarkNet）.lnk"
CONFIG = "地址配置.txt"
DEBUG_MARKER = "调试模式.txt"
# Unix keeps only the low byte of a Windows exit code: 1603 (the installation failed)
# arrives as 67.
INSTALL_FAILURE = 1603 & 0xFF
NEXT_VERSION = "1.0.9.0"
SHARED_WIN = "C:\\Shared\\OrvaneClient"
VICTIM_TEXT = b"the other folder's own\r\n"


# The Group Policy templates, installed beside the client in Windows' own layout.
POLICY_TEMPLATES = ("OrvaneClient.admx", os.path.join("en-US", "OrvaneClient.adml"),
                    os.path.join("zh-CN", "OrvaneClient.adml"))

def product_code(msi):
    out = subprocess.run(["msiinfo", "export", msi, "Property"], check=True,
                         stdout=subprocess.PIPE).stdout.decode("utf-8")
    for line in out.split("\r\n"):
        if line.startswith("ProductCode\t"):
            return line.split("\t")[1]
    raise AssertionError("no ProductCode in " + msi)


def make_next_version(out_dir):
    """The same package built by the build's own script, one version later."""
    with open(ARGS.wxs, encoding="utf-8") as f:
        wxs = f.read()
    current = f'Version="{ARGS.version}"'
    assert current in wxs
    path = os.path.join(out_dir, "next.wxs")
    with open(path, "w", encoding="utf-8") as f:
        f.write(wxs.replace(current, f'Version="{NEXT_VERSION}"'))
    msi = os.path.join(out_dir, f"OrvaneClient-{NEXT_VERSION}-x64.msi")
    subprocess.run([sys.executable, ARGS.make_msi, "--wxs", path, "--out", msi,
                    "--exe", ARGS.exe, "--guide", ARGS.guide, "--actions", ARGS.actions,
                    "--icon", ARGS.icon, "--product-name", "Orvane（QuillmarkNet）",
                    "--display-name", "Orvane（QuillmarkNet）Windows 客户端",
                    "--policy-templates", ARGS.templates], check=True)
    return msi


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class MsiInstallation(unittest.TestCase):
    """Scenarios in order: they share one prefix and build on each other's state."""

    @classmethod
    def setUpClass(cls):
        cls.wine = Wine(ARGS.prefix)
        cls.tmp = tempfile.mkdtemp(prefix="qmk-msi-test-")
        cls.next_msi = make_next_version(cls.tmp)
        cls.codes = {ARGS.version: product_code(ARGS.msi),
                     NEXT_VERSION: product_code(cls.next_msi)}
        cls.install_dir = cls.wine.drive_c("Program Files", "OrvaneClient")
        user = cls.wine.drive_c("users", os.environ.get("USER", "root"))
        # Wine links the user's desktop to the Linux home folder: a shortcut the package
        # puts there must stay inside the prefix.
        desktop = os.path.join(user, "Desktop")
        if os.path.islink(desktop):
            os.remove(desktop)
        os.makedirs(desktop, exist_ok=True)
        cls.start_menus = [
            cls.wine.drive_c("ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                             SHORTCUT_NAME),
            os.path.join(user, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                         "Programs", SHORTCUT_NAME)]
        cls.desktops = [cls.wine.drive_c("users", "Public", "Desktop", SHORTCUT_NAME),
                        os.path.join(desktop, SHORTCUT_NAME)]
        # Every earlier build's product too: the next version is made anew, with a new
        # product code, by every run, and one a failed run left would refuse this version.
        for code in set(cls.codes.values()) | set(cls.installed_products()):
            cls.wine.run("msiexec", "/x", code, "/qn")
        shutil.rmtree(cls.install_dir, ignore_errors=True)
        for s in cls.start_menus + cls.desktops:
            if os.path.exists(s):
                os.remove(s)

    @classmethod
    def installed_products(cls):
        """Product codes of the installed packages of the client."""
        out = os.path.join(cls.wine.prefix, "uninstall-keys.txt")
        with open(out, "wb") as f:
            subprocess.run(["wine", "reg", "query", UNINSTALL_ROOT], env=cls.wine.env,
                           stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.DEVNULL)
        with open(out, "rb") as f:
            keys = f.read().decode("utf-8", "replace").split()
        codes = [k.rpartition("\\")[2] for k in keys if k.endswith("}")]
        return [c for c in codes
                if (cls.wine.reg_export(UNINSTALL_ROOT + "\\" + c) or {}).get("DisplayName")
                == "Orvane（QuillmarkNet）Windows 客户端"]

    @property
    def start_menu(self):
        return self.one_of(self.start_menus)

    @property
    def desktop(self):
        return self.one_of(self.desktops)

    def one_of(self, places):
        """The shortcut where the installer put it; the per-machine place if nowhere."""
        found = [p for p in places if os.path.exists(p)]
        self.assertLessEqual(len(found), 1, found)
        return found[0] if found else places[0]

    @classmethod
    def tearDownClass(cls):
        cls.wine.kill()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def msiexec(self, *argv):
        return self.wine.run("msiexec", *argv, "/qn", timeout=300)

    def install(self, *properties, msi=None):
        return self.msiexec("/i", windows_path(msi or ARGS.msi), "ALLUSERS=1", *properties)

    def entry(self, version):
        return self.wine.reg_export(UNINSTALL_ROOT + "\\" + self.codes[version])

    def path(self, name):
        return os.path.join(self.install_dir, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_1_refused_homeurl_fails_with_1603_and_installs_nothing(self):
        longest = "https://cg.example.com/" + "a" * (2048 - len("https://cg.example.com/"))
        for value in ["ftp://cg.example.com/", "HTTPS://CG.EXAMPLE.COM/", "https://",
                      "cg.example.com", "https://cg.example.com/\tx", longest + "a",
                      "https://cg.example.com/a b/", "https://cg.example.com:99999/"]:
            with self.subTest(value=value):
                self.assertEqual(self.install("HOMEURL=" + value), INSTALL_FAILURE)
                self.assertFalse(os.path.exists(self.install_dir))
                self.assertIsNone(self.entry(ARGS.version))
                self.assertFalse(os.path.exists(self.start_menu))

    def test_2_install_places_files_shortcuts_entry_and_address_file(self):
        url = "https://例子.example/采购/a%20b/"
        self.assertEqual(self.install("HOMEURL=" + url), 0)
        with open(ARGS.exe, "rb") as f:
            self.assertEqual(self.read("OrvaneClient.exe"), f.read())
        with open(ARGS.guide, "rb") as f:
            self.assertEqual(self.read("部署说明.md"), f.read())
        for name in POLICY_TEMPLATES:
            with self.subTest(template=name), open(os.path.join(ARGS.templates, name), "rb") as f:
                self.assertEqual(self.read(os.path.join("PolicyDefinitions", name)), f.read())
        lines = self.read(CONFIG).split(b"\r\n")
        self.assertEqual(len(lines), 3)
        self.assertTrue(lines[0].startswith(b"# "))
        self.assertEqual(lines[1], url.encode("utf-8"))

        exe = "C:\\Program Files\\OrvaneClient\\OrvaneClient.exe"
        for shortcut in (self.start_menu, self.desktop):
            with self.subTest(shortcut=shortcut):
                target, strings = read_shortcut(shortcut)
                self.assertEqual(target.lower(), exe.lower())
                self.assertEqual(strings.get("workdir", "").lower().rstrip("\\"),
                                 "c:\\program files\\orvaneclient")
        entry = self.entry(ARGS.version)
        self.assertIsNotNone(entry, "Apps & features entry")
        self.assertEqual(entry.get("DisplayVersion"), ARGS.version)
        self.assertEqual(entry.get("Publisher"), "QuillmarkNet")
        self.assertEqual(entry.get("DisplayName"), "Orvane（QuillmarkNet）Windows 客户端")

    def test_3_next_version_replaces_this_one_and_keeps_the_address_file(self):
        config = self.read(CONFIG)
        self.assertEqual(self.install(msi=self.next_msi), 0)
        self.assertIsNone(self.entry(ARGS.version), "the older version is gone")
        self.assertEqual(self.entry(NEXT_VERSION).get("DisplayVersion"), NEXT_VERSION)
        self.assertTrue(os.path.isfile(self.path("OrvaneClient.exe")))
        self.assertTrue(os.path.isfile(self.start_menu))
        self.assertEqual(self.read(CONFIG), config)

    def test_4_older_version_does_not_install_over_a_newer_one(self):
        self.assertNotEqual(self.install(), 0)
        self.assertIsNone(self.entry(ARGS.version))
        self.assertIsNotNone(self.entry(NEXT_VERSION))

    def test_5_uninstall_keeps_configuration_files(self):
        with open(self.path(DEBUG_MARKER), "wb"):
            pass
        # What the client leaves when an administrator runs it from the install folder.
        os.makedirs(self.path(os.path.join("OrvaneClient", "Default")), exist_ok=True)
        for leftover in ("客户端诊断.log", ".qmk_write_probe",
                         os.path.join("OrvaneClient", "Default", "Cookies")):
            with open(self.path(leftover), "wb") as f:
                f.write(b"x")
        config = self.read(CONFIG)
        self.assertEqual(self.msiexec("/x", self.codes[NEXT_VERSION]), 0)
        self.assertEqual(sorted(os.listdir(self.install_dir)), sorted([CONFIG, DEBUG_MARKER]))
        self.assertEqual(self.read(CONFIG), config)
        self.assertIsNone(self.entry(NEXT_VERSION))
        for shortcut in (self.start_menu, self.desktop):
            self.assertFalse(os.path.exists(shortcut), shortcut)

    def test_6_nodesktop_and_removeconfig(self):
        self.assertEqual(self.install("NODESKTOP=1"), 0)
        self.assertTrue(os.path.isfile(self.start_menu))
        self.assertFalse(os.path.exists(self.desktop), "no desktop shortcut with NODESKTOP=1")
        self.assertTrue(os.path.isfile(self.path(CONFIG)), "kept from the earlier installation")
        self.assertEqual(self.msiexec("/x", windows_path(ARGS.msi), "REMOVECONFIG=1"), 0)
        self.assertFalse(os.path.exists(self.install_dir))
        self.assertIsNone(self.entry(ARGS.version))

    def test_9_upgrade_while_the_client_runs_fails_and_changes_nothing(self):
        self.assertEqual(self.install(), 0)
        exe = self.path("OrvaneClient.exe")
        shutil.copyfile(ARGS.busy, exe)
        with open(exe, "rb") as f:
            busy = f.read()
        client = subprocess.Popen(["wine", "C:\\Program Files\\OrvaneClient\\OrvaneClient.exe"],
                                  env=self.wine.env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(3)
            self.assertEqual(self.install(msi=self.next_msi), INSTALL_FAILURE)
            self.assertIsNotNone(self.entry(ARGS.version), "the installed version stays")
            self.assertIsNone(self.entry(NEXT_VERSION))
            with open(exe, "rb") as f:
                self.assertEqual(f.read(), busy, "nothing replaced")
        finally:
            client.kill()
            client.wait()
            self.wine.run("taskkill", "/f", "/im", "OrvaneClient.exe")
            time.sleep(1)
        self.assertEqual(self.install(msi=self.next_msi), 0)
        self.assertEqual(self.msiexec("/x", self.codes[NEXT_VERSION], "REMOVECONFIG=1"), 0)
        self.assertFalse(os.path.exists(self.install_dir))

    def test_10_nodesktop_and_the_folder_hold_for_the_next_version(self):
        self.assertEqual(self.install("NODESKTOP=1", "INSTALLDIR=" + SHARED_WIN), 0)
        folder = self.wine.drive_c("Shared", "OrvaneClient")
        self.assertFalse(os.path.exists(self.desktop))
        self.assertEqual(self.install(msi=self.next_msi), 0)
        self.assertFalse(os.path.exists(self.desktop), "no desktop shortcut after the upgrade")
        self.assertTrue(os.path.isfile(os.path.join(folder, "OrvaneClient.exe")))
        self.assertFalse(os.path.exists(self.install_dir), "the upgrade stays in its folder")
        entry = self.entry(NEXT_VERSION)
        self.assertEqual(entry.get("InstallLocation", "").rstrip("\\").lower(),
                         SHARED_WIN.lower())
        self.assertEqual(self.msiexec("/x", self.codes[NEXT_VERSION], "REMOVECONFIG=1"), 0)
        self.assertFalse(os.path.exists(folder))

    def plant_victim(self):
        """A custom install folder a standard user can write to, and another folder of value
        that what they plant there points into. The actions run as the system, so a link
        followed there would let that user replace or delete any file. Wine shows a Linux
        symbolic link to a folder in the prefix as a reparse point, as Windows shows a
        junction."""
        folder = self.wine.drive_c("Shared", "OrvaneClient")
        victim = self.wine.drive_c("Victim")
        for place in (folder, victim):
            shutil.rmtree(place, ignore_errors=True)
        os.makedirs(os.path.join(victim, "data"))
        os.makedirs(folder)
        for name in ("secret.txt", os.path.join("data", "kept.txt")):
            with open(os.path.join(victim, name), "wb") as f:
                f.write(VICTIM_TEXT)
        return folder, victim

    def assert_victim_intact(self, victim):
        for name in ("secret.txt", os.path.join("data", "kept.txt")):
            with open(os.path.join(victim, name), "rb") as f:
                self.assertEqual(f.read(), VICTIM_TEXT, name)

    def test_7_the_address_file_is_never_written_through_a_link(self):
        folder, victim = self.plant_victim()
        config = os.path.join(folder, CONFIG)
        os.symlink(os.path.join(victim, "secret.txt"), config)
        self.assertEqual(self.install("INSTALLDIR=" + SHARED_WIN, "HOMEURL=https://cg.example.com/"), 0)
        self.assert_victim_intact(victim)
        self.assertFalse(os.path.islink(config), "the link is replaced by the file")
        with open(config, "rb") as f:
            self.assertIn(b"https://cg.example.com/", f.read())
        self.assertEqual(self.msiexec("/x", windows_path(ARGS.msi), "REMOVECONFIG=1"), 0)

    def test_8_removal_never_descends_into_a_link(self):
        folder, victim = self.plant_victim()
        self.assertEqual(self.install("INSTALLDIR=" + SHARED_WIN), 0)
        os.symlink(os.path.join(victim, "data"), os.path.join(folder, "OrvaneClient"))
        self.assertEqual(self.msiexec("/x", windows_path(ARGS.msi), "REMOVECONFIG=1"), 0)
        self.assert_victim_intact(victim)
        # Windows removes the link itself; Wine opens what a link names even when asked
        # for the link, so there the link stays rather than anything it names.
        left = os.listdir(folder) if os.path.exists(folder) else []
        self.assertIn(left, ([], ["OrvaneClient"]))
        shutil.rmtree(victim)
        shutil.rmtree(folder, ignore_errors=True)

def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--msi", "--wxs", "--make-msi", "--exe", "--guide", "--actions", "--icon",
                   "--version", "--busy", "--prefix", "--templates"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
