#!/usr/bin/env python3
"""Makes the portable package: one folder with the client, the sample address file and the
deployment guide.

Usage: make_portable_zip.py OUT.zip FOLDER_NAME EXE SAMPLE GUIDE

Entries get fixed names and a fixed date, so the same inputs give the same zip. Names are
stored as UTF-8 with the zip format's UTF-8 flag set.
"""

import sys
import zipfile

FIXED_DATE = (2024, 1, 1, 0, 0, 0)
ENTRY_NAMES = ("OrvaneClient.exe", "地址配置.示例.txt", "部署说明.md")


def add(archive, folder, name, source):
    info = zipfile.ZipInfo(f"{folder}/{name}", date_time=FIXED_DATE)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.external_attr = 0o644 << 16
    with open(source, "rb") as f:
        archive.writestr(info, f.read(), compresslevel=9)


def main(argv):
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    out, folder, sources = argv[1], argv[2], argv[3:]
    with zipfile.ZipFile(out, "w") as archive:
        for name, source in zip(ENTRY_NAMES, sources):
            add(archive, folder, name, source)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
