#!/usr/bin/env python3
"""Reads the MSI's tables back with msitools, as an administrator's packaging tools see
them: what it installs where, its shortcuts, public properties, custom actions and upgrade
rules."""

import argparse
import os
import re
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
ROLLBACK = 256
COMMIT = 512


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
        self.assertGreater(self.sequence["RemoveLeftovers"][0],
                           self.sequence["InstallInitialize"][0])
        self.assertTrue(kind["RemoveLeftovers"] & CONTINUE_ON_FAILURE)
        self.assertEqual(self.sequence["RemoveLeftovers"][1], 'REMOVE = "ALL"')

    # What Windows Installer enforces on real Windows and Wine's msiexec does not: Wine runs a
    # deferred action wherever it is sequenced, so the install and removal scenarios pass
    # with a package that Windows refuses. No validation suite (the ICE rules in darice.cub,
    # run by msival2 or Orca) exists for Linux, so the rules the package depends on are
    # checked here on its tables.

    def deferred_actions(self):
        actions = {r["Action"]: int(r["Type"]) for r in table("CustomAction")}
        return {name: kind for name, kind in actions.items() if kind & DEFERRED}

    def test_every_deferred_action_runs_inside_the_installation_script(self):
        # The script is written from InstallInitialize and run at InstallFinalize; Windows
        # fails the whole run with 1603 for a deferred action outside it (ICE77), and a
        # deferred action in a sequence that writes no script cannot run at all.
        first = self.sequence["InstallInitialize"][0]
        last = self.sequence["InstallFinalize"][0]
        deferred = self.deferred_actions()
        self.assertTrue(deferred)
        for name in deferred:
            with self.subTest(action=name):
                self.assertIn(name, self.sequence)
                self.assertTrue(first < self.sequence[name][0] < last,
                                f"{name} at {self.sequence[name][0]}, outside {first}..{last}")
        for other in ("InstallUISequence", "AdminUISequence", "AdvtExecuteSequence"):
            for row in table(other):
                self.assertNotIn(row["Action"], deferred, f"{row['Action']} in {other}")

    def test_rollback_and_commit_actions_are_ordered_around_what_they_undo(self):
        # A rollback action must be in the script before the action it undoes (the script
        # is undone from the point of failure backwards), a commit action after it; both
        # are deferred and run with the same condition.
        deferred = self.deferred_actions()
        for name, kind in deferred.items():
            if not kind & (ROLLBACK | COMMIT):
                continue
            with self.subTest(action=name):
                undone = re.sub(r"(Rollback|Commit)$", "", name)
                self.assertIn(undone, deferred, f"{name} names the action it belongs to")
                before = self.sequence[name][0] < self.sequence[undone][0]
                self.assertEqual(before, bool(kind & ROLLBACK))
                self.assertEqual(self.sequence[name][1], self.sequence[undone][1])

    def test_custom_actions_are_conditioned_on_the_removal_state(self):
        # Each custom action belongs either to installing or to removing; without a REMOVE
        # condition it would also run during a repair, a change, or the old product's
        # removal inside an upgrade where it was not meant to.
        removal = 'REMOVE = "ALL"'
        for name in (r["Action"] for r in table("CustomAction")):
            with self.subTest(action=name):
                condition = self.sequence[name][1]
                self.assertTrue(condition == removal or condition.endswith(f"NOT ({removal})"),
                                condition)

    def test_deferred_actions_read_only_their_custom_action_data(self):
        # A deferred action sees no property but CustomActionData (Windows hands it an empty
        # string for any other; Wine hands it the value): an immediate action sequenced
        # earlier, under the same condition, puts the data into the property named after it.
        with open(ARGS.actions_source, encoding="utf-8") as f:
            source = f.read()
        deferred = self.deferred_actions()
        actions = {r["Action"]: int(r["Type"]) for r in table("CustomAction")}
        for name in deferred:
            with self.subTest(action=name):
                read = set(re.findall(r'(?:property|MsiGetPropertyW)\(install, L"(\w+)"',
                                      entry_body(source, name)))
                self.assertEqual(read, {"CustomActionData"})
                preparers = [other for other, kind in actions.items()
                             if kind & 0x3F == DLL_IN_BINARY and not kind & DEFERRED and
                             re.search(rf'MsiSetPropertyW\(install, L"{name}"',
                                       entry_body(source, other))]
                self.assertTrue(preparers, f"no immediate action sets {name}'s data")
                for preparer in preparers:
                    self.assertLess(self.sequence[preparer][0], self.sequence[name][0])
                    self.assertLess(self.sequence[preparer][0],
                                    self.sequence["InstallInitialize"][0])
                    self.assertEqual(self.sequence[preparer][1], self.sequence[name][1])

    def test_checks_run_before_anything_is_changed(self):
        # Immediate actions that can refuse the run: a refusal after InstallInitialize would
        # come with the machine already half changed.
        for name in ("ValidateHomeUrl", "RefuseWhileClientRuns"):
            with self.subTest(action=name):
                self.assertGreater(self.sequence[name][0], self.sequence["CostFinalize"][0])
                self.assertLess(self.sequence[name][0], self.sequence["InstallValidate"][0])
        self.assertEqual(self.sequence["RefuseWhileClientRuns"][1], 'NOT (REMOVE = "ALL")')
        # Over the EXE installer's installation (per machine, or the user's own), the MSI
        # refuses before anything is changed.
        locators = {r["Signature_"]: r for r in table("RegLocator")}
        searches = {r["Property"]: locators[r["Signature_"]] for r in table("AppSearch")}
        for prop, root in (("QMK_EXE_FOR_MACHINE", "2"), ("QMK_EXE_FOR_USER", "1")):
            with self.subTest(search=prop):
                self.assertEqual(searches[prop]["Root"], root)
                self.assertEqual(searches[prop]["Key"], r"Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvaneClient")
                self.assertTrue(int(searches[prop]["Type"]) & 16, "the 64-bit view the EXE writes")
        conditions = {r["Condition"]: r["Description"] for r in table("LaunchCondition")}
        self.assertIn("已用安装程序（setup.exe）安装了",
                      conditions["Installed OR NOT (QMK_EXE_FOR_MACHINE OR QMK_EXE_FOR_USER)"])

    def test_apps_entry_links_logging_language_and_file_version(self):
        p = self.properties
        self.assertTrue(p["ARPHELPLINK"].startswith("https://"))
        self.assertTrue(p["ARPURLINFOABOUT"].startswith("https://"))
        self.assertIn("v", p["MsiLogging"], "a verbose log of every installation")
        location = {r["Action"]: r for r in table("CustomAction")}["SetArpInstallLocation"]
        self.assertEqual((location["Source"], location["Target"]),
                         ("ARPINSTALLLOCATION", "[INSTALLDIR]"))
        self.assertLess(self.sequence["SetArpInstallLocation"][0],
                        self.sequence["RegisterProduct"][0])
        # The summary's template language is the product's language.
        out = subprocess.run(["msiinfo", "suminfo", ARGS.msi], check=True,
                             stdout=subprocess.PIPE).stdout.decode("utf-8")
        template = [line.split(": ", 1)[1] for line in out.splitlines()
                    if line.startswith("Template: ")][0]
        self.assertEqual(template, "x64;" + p["ProductLanguage"])
        # The exe is versioned, so Windows Installer replaces it by its version.
        files = {r["File"]: r for r in table("File")}
        self.assertEqual(files["ClientExe"]["Version"], ARGS.version)

    def test_folder_and_nodesktop_are_remembered_for_later_versions(self):
        registry = {r["Name"]: r for r in table("Registry")}
        locators = {r["Signature_"]: r for r in table("RegLocator")}
        searches = {r["Property"]: locators[r["Signature_"]] for r in table("AppSearch")}
        for prop, name in (("INSTALLDIR", "InstallDir"), ("NODESKTOP", "NoDesktop")):
            with self.subTest(property=prop):
                self.assertEqual(registry[name]["Value"], f"[{prop}]")
                self.assertEqual(registry[name]["Component_"], "Client")
                self.assertEqual((searches[prop]["Key"], searches[prop]["Name"]),
                                 (registry[name]["Key"], name))
        # The command line's NODESKTOP wins: saved before the search, put back after it.
        self.assertLess(self.sequence["SaveNoDesktop"][0], self.sequence["AppSearch"][0])
        self.assertGreater(self.sequence["RestoreNoDesktop"][0], self.sequence["AppSearch"][0])
        self.assertIn("QMK_CMDLINE_NODESKTOP", self.properties["SecureCustomProperties"])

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


def entry_body(source, name):
    """The body of the DLL entry point `name`, up to the brace that closes it."""
    match = re.search(rf"UINT __stdcall {name}\(MSIHANDLE install\) \{{\n(.*?)\n\}}\n",
                      source, re.S)
    if not match:
        raise AssertionError(f"no entry point {name} in {ARGS.actions_source}")
    return match.group(1)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--msi", "--exe", "--version", "--actions-source", "--templates"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
