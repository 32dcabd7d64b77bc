#!/usr/bin/env python3
"""Makes the uninstaller describe itself as the uninstaller. NSIS gives the uninstaller the
installer's version block, whose FileDescription ends in "安装程序" (installer); the
uninstaller's copy is changed to "卸载程序" (uninstaller), which has the same length in
UTF-16, so the resource keeps its layout. Runs from !uninstfinalize, before signing.

Usage: describe_uninstaller.py UNINSTALLER.exe DESCRIPTION_OF_THE_INSTALLER
"""

import sys


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    path, described = argv[1], argv[2]
    if not described.endswith("安装程序"):
        print("describe_uninstaller: the description must end in 安装程序", file=sys.stderr)
        return 2
    old = described.encode("utf-16-le")
    new = (described[:-4] + "卸载程序").encode("utf-16-le")
    with open(path, "rb") as f:
        data = f.read()
    if data.count(old) != 1:
        print(f"describe_uninstaller: expected the description once in {path}", file=sys.stderr)
        return 1
    with open(path, "wb") as f:
        f.write(data.replace(old, new))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
