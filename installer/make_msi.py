#!/usr/bin/env python3
"""Makes the MSI package with msitools: wixl builds it from orvane_client.wxs, then msibuild
writes what wixl 0.101 cannot express.

Usage: make_msi.py --wxs WXS --out OUT.msi --exe EXE --guide GUIDE --actions DLL --icon ICO
                   --policy-templates DIR
                   --product-name NAME --display-name NAME

wixl reads source files only by relative, ASCII names and stores only ASCII text (a name
with Chinese characters in it comes out empty, or crashes it), so the files are staged under
ASCII names and the package gets the Chinese code page and its Chinese names afterwards.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

# Simplified Chinese: the code page Windows Installer uses for zh-CN packages.
CODEPAGE = 936
GUIDE_NAME = "部署说明.md"
DESKTOP_CONDITION = 'NOT (NODESKTOP = "1")'
# Public properties an administrator may set; the secure list lets them through to the
# part of a per-machine installation that runs as the system.
PUBLIC_PROPERTIES = ("HOMEURL", "NODESKTOP", "REMOVECONFIG", "QMK_CMDLINE_NODESKTOP")
# Upgrade rows: 1 migrates the feature states, 512 includes the maximum version, so that
# a rebuild of the same version (a new product code) replaces the installed one too.
UPGRADE_ATTRIBUTES = 1 | 512
# Where each custom action runs, next to the standard action it belongs with (in this order
# after or before it). wixl keeps no place reliably once several custom actions name the
# same standard action: it chains them after the last one it placed, which put checks after
# InstallFinalize and a deferred action before InstallInitialize, where Windows Installer
# refuses it and fails the whole run with 1603. So the build places every one itself, and
# refuses a custom action that has no place here.
#  - NODESKTOP from the command line is saved before AppSearch replaces it with the
#    remembered value, and put back after;
#  - the checks, the removal's data and the Apps & features folder once the folders are
#    known, before anything is changed;
#  - the leftovers before RemoveFiles, so the folder can go with the files; the address
#    file once the files are in place.
CUSTOM_PLACES = {
    "SaveNoDesktop": ("AppSearch", -1),
    "RestoreNoDesktop": ("AppSearch", +1),
    "ValidateHomeUrl": ("CostFinalize", +1),
    "RefuseWhileClientRuns": ("CostFinalize", +2),
    "PrepareRemoveLeftovers": ("CostFinalize", +3),
    "SetArpInstallLocation": ("CostFinalize", +4),
    "RemoveLeftovers": ("RemoveFiles", -1),
    "WriteAddressFile": ("InstallFiles", +1),
}
# Simplified Chinese, as ProductLanguage says: the summary's template names the same.
TEMPLATE = "x64;2052"


def run(*argv, cwd=None):
    done = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        sys.stderr.write(" ".join(argv[1:]) + "\n" + done.stdout.decode("utf-8", "replace"))
        raise SystemExit(f"make_msi: {argv[0]} failed with {done.returncode}")
    return done.stdout.decode("utf-8", "replace")


def rows(msi, table):
    """The table's rows as lists of fields (msiinfo export: three header lines first)."""
    lines = run("msiinfo", "export", msi, table).split("\r\n")
    return [line.split("\t") for line in lines[3:] if line]


def sql(text):
    return "'" + text.replace("'", "''") + "'"


def long_name(short_long, name):
    """A File or Shortcut name field with its long part replaced: "SHORT~1.EXT|long"."""
    short = short_long.split("|")[0]
    return f"{short}|{name}" if "|" in short_long or short != name else name


def stage(tmp, args):
    names = {"client.exe": args.exe, "guide.md": args.guide, "actions.dll": args.actions,
             "icon.ico": args.icon}
    templates = {"PolicyAdmx": "OrvaneClient.admx", "PolicyAdmlEnUs": "en-US/OrvaneClient.adml",
                 "PolicyAdmlZhCn": "zh-CN/OrvaneClient.adml"}
    for variable, name in templates.items():
        names[variable + ".xml"] = os.path.join(args.policy_templates, name)
    for name, source in names.items():
        shutil.copyfile(source, os.path.join(tmp, name))
    return ["-D", "ExeFile=client.exe", "-D", "GuideFile=guide.md", "-D",
            "ActionsDll=actions.dll", "-D", "IconFile=icon.ico"] + [
                item for variable in templates for item in ("-D", f"{variable}={variable}.xml")]


def queries(msi, args):
    yield f"UPDATE `Property` SET `Value` = {sql(args.display_name)} WHERE `Property` = 'ProductName'"
    secure = [r[1] for r in rows(msi, "Property") if r[0] == "SecureCustomProperties"]
    if secure:
        names = ";".join([n for n in secure[0].split(";") if n] + list(PUBLIC_PROPERTIES))
        yield (f"UPDATE `Property` SET `Value` = {sql(names)} "
               "WHERE `Property` = 'SecureCustomProperties'")
    else:
        names = ";".join(PUBLIC_PROPERTIES)
        yield ("INSERT INTO `Property` (`Property`, `Value`) "
               f"VALUES ('SecureCustomProperties', {sql(names)})")
    for key, _, name, *_ in rows(msi, "File"):
        if key == "Guide":
            yield (f"UPDATE `File` SET `FileName` = {sql(long_name(name, GUIDE_NAME))} "
                   "WHERE `File` = 'Guide'")
    for key, _, name, *_ in rows(msi, "Shortcut"):
        shortcut = long_name(name, args.product_name + ".lnk")
        yield f"UPDATE `Shortcut` SET `Name` = {sql(shortcut)} WHERE `Shortcut` = {sql(key)}"
    yield (f"UPDATE `Component` SET `Condition` = {sql(DESKTOP_CONDITION)} "
           "WHERE `Component` = 'DesktopShortcut'")
    # Attributes is part of the Upgrade table's key, which SQL here cannot update in place.
    for code, low, high, language, _, remove, action in rows(msi, "Upgrade"):
        if action == "WIX_UPGRADE_DETECTED":
            yield f"DELETE FROM `Upgrade` WHERE `ActionProperty` = {sql(action)}"
            yield ("INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMin`, `VersionMax`, "
                   "`Language`, `Attributes`, `Remove`, `ActionProperty`) VALUES "
                   f"({sql(code)}, {sql(low)}, {sql(high)}, {sql(language)}, "
                   f"{UPGRADE_ATTRIBUTES}, {sql(remove)}, {sql(action)})")
    # The old version goes before anything of the new one is installed: wixl moves the step
    # behind the file copy once custom actions are sequenced there.
    sequence = {action: int(seq) for action, _, seq in rows(msi, "InstallExecuteSequence")}
    yield (f"UPDATE `InstallExecuteSequence` SET `Sequence` = {sequence['InstallValidate'] + 1} "
           "WHERE `Action` = 'RemoveExistingProducts'")
    custom = [r[0] for r in rows(msi, "CustomAction")]
    unplaced = [a for a in custom if a in sequence and a not in CUSTOM_PLACES]
    if unplaced:
        raise SystemExit(f"make_msi: no place for the custom actions {unplaced}")
    yield from places(sequence, CUSTOM_PLACES)
    # The exe's own version, so that Windows Installer replaces it by version, as it does
    # for every versioned file, rather than by date.
    version = file_version(args.exe)
    if version:
        yield (f"UPDATE `File` SET `Version` = {sql(version)}, `Language` = '2052' "
               "WHERE `File` = 'ClientExe'")
    message = f"已安装更新版本的 {args.display_name}，安装已取消。请先卸载它，或安装更新的版本。"
    yield (f"UPDATE `LaunchCondition` SET `Description` = {sql(message)} "
           "WHERE `Description` = 'DowngradeMessage'")
    message = (f"此计算机上已用安装程序（setup.exe）安装了 {args.display_name}，"
               "安装已取消，未做任何更改。请先在“应用和功能”中卸载它，再安装 MSI 包。")
    yield (f"UPDATE `LaunchCondition` SET `Description` = {sql(message)} "
           "WHERE `Description` = 'ExeInstalledMessage'")


def file_version(path):
    """The file version in the executable's version resource, "a.b.c.d", if it has one."""
    with open(path, "rb") as f:
        data = f.read()
    # The fixed part (VS_FIXEDFILEINFO, found by its signature) follows the block's key.
    key = data.find("VS_VERSION_INFO".encode("utf-16-le"))
    at = data.find(struct.pack("<I", 0xFEEF04BD), key) if key >= 0 else -1
    if at < 0:
        return None
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def places(sequence, wanted):
    """Moves each action next to its standard action, into a free number."""
    taken = {seq for action, seq in sequence.items() if action not in wanted}
    for action, (anchor, step) in wanted.items():
        if action not in sequence:
            raise SystemExit(f"make_msi: {action} is not in InstallExecuteSequence")
        place = sequence[anchor] + step
        if place in taken:
            raise SystemExit(f"make_msi: no free sequence number beside {anchor} for {action}")
        taken.add(place)
        yield (f"UPDATE `InstallExecuteSequence` SET `Sequence` = {place} "
               f"WHERE `Action` = {sql(action)}")


def main():
    p = argparse.ArgumentParser()
    for option in ("--wxs", "--out", "--exe", "--guide", "--actions", "--icon",
                   "--product-name", "--display-name", "--policy-templates"):
        p.add_argument(option, required=True)
    args = p.parse_args()
    out = os.path.abspath(args.out)
    with tempfile.TemporaryDirectory(prefix="qmk-msi-") as tmp:
        defines = stage(tmp, args)
        built = os.path.join(tmp, "package.msi")
        run("wixl", "-a", "x64", *defines, "-o", built, os.path.abspath(args.wxs), cwd=tmp)
        codepage = os.path.join(tmp, "_ForceCodepage.idt")
        with open(codepage, "wb") as f:
            f.write(f"\r\n\r\n{CODEPAGE}\t_ForceCodepage\r\n".encode("ascii"))
        run("msibuild", built, "-i", codepage)
        for query in list(queries(built, args)):
            run("msibuild", built, "-q", query)
        summary = dict(line.split(": ", 1) for line in
                       run("msiinfo", "suminfo", built).splitlines() if ": " in line)
        run("msibuild", built, "-s", summary["Subject"], summary["Author"], TEMPLATE,
            summary["Revision number (UUID)"])
        os.makedirs(os.path.dirname(out), exist_ok=True)
        shutil.move(built, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
