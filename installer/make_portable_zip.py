#!/usr/bin/env python3
"""Makes the portable package: one folder with the client, the sample address file, the
deployment guide and the Group Policy templates.

Usage: make_portable_zip.py OUT.zip FOLDER_NAME EXE SAMPLE GUIDE POLICY_TEMPLATES_DIR

The templates keep the layout of Windows' PolicyDefinitions folder (the ADMX, one folder of
ADML files per language), so an administrator copies that folder's content as it is.

Entries get fixed names and the build's date: the local time of the build, or the time
SOURCE_DATE_EPOCH names (in UTC) when it is set, so a reproducible build gives the same zip
for the same inputs. Names are stored as UTF-8 with the zip format's UTF-8 flag set.
"""

import os
import sys
import time
import zipfile

ENTRY_NAMES = ("OrvaneClient.exe", "地址配置.示例.txt", "部署说明.md")
POLICY_FOLDER = "PolicyDefinitions"
POLICY_FILES = ("OrvaneClient.admx", "en-US/OrvaneClient.adml", "zh-CN/OrvaneClient.adml")


def entry_date():
    """The date every entry carries: zip stores local date and time, from 1980 on, in two-second
    steps."""
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    moment = time.gmtime(int(epoch)) if epoch else time.localtime()
    date = tuple(moment[:6])
    return max(date, (1980, 1, 1, 0, 0, 0))


def add(archive, folder, name, source, date):
    info = zipfile.ZipInfo(f"{folder}/{name}", date_time=date)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = 0o644 << 16
    with open(source, "rb") as f:
        archive.writestr(info, f.read(), compresslevel=9)


def main(argv):
    if len(argv) != 7:
        print(__doc__, file=sys.stderr)
        return 2
    out, folder, sources, templates = argv[1], argv[2], argv[3:6], argv[6]
    date = entry_date()
    with zipfile.ZipFile(out, "w") as archive:
        for name, source in zip(ENTRY_NAMES, sources):
            add(archive, folder, name, source, date)
        for name in POLICY_FILES:
            add(archive, folder, f"{POLICY_FOLDER}/{name}", os.path.join(templates, name), date)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
