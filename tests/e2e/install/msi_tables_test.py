#!/usr/bin/env python3
"""Reads the MSI's tables back with msitools, as an administrator's packaging tools see
them: what it installs where, its shortcuts, public properties, custom actions and upgrade
rules."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

ARGS = None
# Must never change: every later version finds and replaces the earlier ones by it.
UPGRADE_CODE = "{36AF1AD2-79DA-4E4B-BF8F-030119861F1D}"
PRODUCT_NAME = "Orvane（QuillmarkNet）"
DISPLAY_NAME = "Orvane（QuillmarkNet）Windows 客户端"
# Custom action type bits (the Windows Installer's msidbCustomActionType values).
DLL_IN_BINARY = 1
CONTINUE_ON_FAILURE = 64
DEFERRED = 1024
NO_IMPERSONATE = 2048


def table(name):
    """Rows of the table as dicts by column name."""
    # Exporting a table with binary columns writes their streams into the working folder.
    with tempfile.TemporaryDirectory() as cwd:
        out = subprocess.run(["msiinfo", "export", os.path.abspath(ARGS.msi), name],
                             check=True, cwd=cwd, stdout=subprocess.PIPE).stdout.decode("utf-8")
    lines = out.split("\r\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


def long_name(field):
    return field.split("|")[-1]


class MsiTables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.properties = {r["Property"]: r["Value"] for r in table("Property")}
        cls.sequence = {r["Action"]: (int(r["Sequence"]), r["Condition"])
                        for r in table("InstallExecuteSequence")}

    def test_product_identity_and_apps_entry(self):
        p = self.properties
        self.assertEqual(p["ProductName"], DISPLAY_NAME)
        self.assertEqual(p["Manufacturer"], "QuillmarkNet")
        self.assertEqual(p["ProductVersion"], ARGS.version)
        self.assertEqual(p["UpgradeCode"], UPGRADE_CODE)
        self.assertEqual(p["ALLUSERS"], "1", "per machine")
        icons = [r["Name"] for r in table("Icon")]
        self.assertIn(p["ARPPRODUCTICON"], icons, "Apps & features shows the client's icon")
        secure = p["SecureCustomProperties"].split(";")
        for name in ("HOMEURL", "NODESKTOP", "REMOVECONFIG"):
            self.assertIn(name, secure)

    def check_policy_templates(self, dirs, components, rows):
        """The Group Policy templates, each in its folder of PolicyDefinitions\ beside the
        client, byte for byte the shipped ones."""
        def folder(directory):
            parts = []
            while directory != "INSTALLDIR":
                parts.insert(0, long_name(dirs[directory]["DefaultDir"]))
                directory = dirs[directory]["Directory_Parent"]
            return "/".join(parts)
        placed = sorted(f"{folder(components[r['Component_']]['Directory_'])}/"
                        f"{long_name(r['FileName'])}" for r in rows
                        if components[r["Component_"]]["Directory_"] != "INSTALLDIR")
        self.assertEqual(placed, ["PolicyDefinitions/OrvaneClient.admx",
                                  "PolicyDefinitions/en-US/OrvaneClient.adml",
                                  "PolicyDefinitions/zh-CN/OrvaneClient.adml"])
        for r in rows:
            if components[r["Component_"]]["Directory_"] != "INSTALLDIR":
                name = folder(components[r["Component_"]]["Directory_"]).split("/", 1)[1:]
                source = os.path.join(ARGS.templates, *name, long_name(r["FileName"]))
                self.assertEqual(int(r["FileSize"]), os.path.getsize(source), source)
                self.assertTrue(int(components[r["Component_"]]["Attributes"]) & 256)

    def test_files_go_into_program_files_orvaneclient(self):
        dirs = {r["Directory"]: r for r in table("Directory")}
        self.assertEqual(dirs["INSTALLDIR"]["Directory_Parent"], "ProgramFiles64Folder")
        self.assertEqual(long_name(dirs["INSTALLDIR"]["DefaultDir"]), "OrvaneClient")
        components = {r["Component"]: r for r in table("Component")}
        rows = table("File")
        files = {long_name(r["FileName"]): r for r in rows
                 if components[r["Component_"]]["Directory_"] == "INSTALLDIR"}
        self.assertEqual(sorted(files), ["OrvaneClient.exe", "部署说明.md"])
        self.check_policy_templates(dirs, components, rows)
        for name, row in files.items():
            with self.subTest(file=name):
                component = components[row["Component_"]]
                self.assertEqual(component["Directory_"], "INSTALLDIR")
                # 256: a 64-bit component, so nothing is redirected to the 32-bit views.
                self.assertTrue(int(component["Attributes"]) & 256)
        with open(ARGS.exe, "rb") as f:
            self.assertEqual(int(files["OrvaneClient.exe"]["FileSize"]), len(f.read()))

    def test_shortcuts_and_the_desktop_condition(self):
        shortcuts = {r["Directory_"]: r for r in table("Shortcut")}
        self.assertEqual(sorted(shortcuts), ["DesktopFolder", "ProgramMenuFolder"])
        components = {r["Component"]: r for r in table("Component")}
        for folder, row in shortcuts.items():
            with self.subTest(folder=folder):
                self.assertEqual(long_name(row["Name"]), PRODUCT_NAME + ".lnk")
                self.assertEqual(row["Target"], "[INSTALLDIR]OrvaneClient.exe")
                self.assertEqual(row["WkDir"], "INSTALLDIR")
        self.assertEqual(components[shortcuts["DesktopFolder"]["Component_"]]["Condition"],
                         'NOT (NODESKTOP = "1")')
        self.assertEqual(components[shortcuts["ProgramMenuFolder"]["Component_"]]["Condition"], "")

    def test_custom_actions_check_before_any_change_and_write_after_the_files(self):
        actions = {r["Action"]: r for r in table("CustomAction")}
        binaries = [r["Name"] for r in table("Binary")]
        for name in ("ValidateHomeUrl", "WriteAddressFile", "PrepareRemoveLeftovers",
                     "RemoveLeftovers"):
            self.assertTrue(int(actions[name]["Type"]) & DLL_IN_BINARY, name)
            self.assertIn(actions[name]["Source"], binaries, name)
            self.assertEqual(actions[name]["Target"], name, "the DLL's entry point")
        kind = {name: int(actions[name]["Type"]) for name in actions}
        # The check runs in the installing user's session, before the script that changes
        # the machine starts; a failure there leaves nothing behind.
        self.assertFalse(kind["ValidateHomeUrl"] & DEFERRED)
        self.assertFalse(kind["ValidateHomeUrl"] & CONTINUE_ON_FAILURE)
        self.assertLess(self.sequence["ValidateHomeUrl"][0], self.sequence["InstallInitialize"][0])
        self.assertGreater(self.sequence["ValidateHomeUrl"][0], self.sequence["CostFinalize"][0],
                           "the install folder is known")
        # The file is written as the system, into the folder just installed.
        self.assertTrue(kind["WriteAddressFile"] & DEFERRED)
        self.assertTrue(kind["WriteAddressFile"] & NO_IMPERSONATE)
        self.assertFalse(kind["WriteAddressFile"] & CONTINUE_ON_FAILURE)
        self.assertGreater(self.sequence["WriteAddressFile"][0], self.sequence["InstallFiles"][0])
        for name in ("ValidateHomeUrl", "WriteAddressFile"):
            self.assertEqual(self.sequence[name][1], 'HOMEURL AND NOT (REMOVE = "ALL")')
        # Leftovers go before the installer removes its files, so the folder can go too;
        # failing to remove one never blocks the removal.
        self.assertLess(self.sequence["RemoveLeftovers"][0], self.sequence["RemoveFiles"][0])
        self.assertTrue(kind["RemoveLeftovers"] & CONTINUE_ON_FAILURE)
        self.assertEqual(self.sequence["RemoveLeftovers"][1], 'REMOVE = "ALL"')

    def test_major_upgrade_replaces_every_earlier_build(self):
        rows = {r["ActionProperty"]: r for r in table("Upgrade")}
        for row in rows.values():
            self.assertEqual(row["UpgradeCode"], UPGRADE_CODE)
        upgrade = rows["WIX_UPGRADE_DETECTED"]
        self.assertEqual(upgrade["VersionMin"], "")
        self.assertEqual(upgrade["VersionMax"], ARGS.version)
        # 512: the maximum is included, so a rebuild of the same version replaces it too;
        # 2 (detect only) must not be set.
        self.assertTrue(int(upgrade["Attributes"]) & 512)
        self.assertFalse(int(upgrade["Attributes"]) & 2)
        downgrade = rows["WIX_DOWNGRADE_DETECTED"]
        self.assertEqual(downgrade["VersionMin"], ARGS.version)
        self.assertTrue(int(downgrade["Attributes"]) & 2)
        conditions = {r["Condition"]: r["Description"] for r in table("LaunchCondition")}
        self.assertIn("已安装更新版本", conditions["NOT WIX_DOWNGRADE_DETECTED"])
        # The old version is removed before anything of the new one is installed.
        self.assertEqual(self.sequence["RemoveExistingProducts"][0],
                         self.sequence["InstallValidate"][0] + 1)
        self.assertLess(self.sequence["FindRelatedProducts"][0],
                        self.sequence["LaunchConditions"][0])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--msi", "--exe", "--version", "--templates"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
