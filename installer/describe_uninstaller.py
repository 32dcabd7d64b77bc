#!/usr/bin/env python3
"""Makes the uninstaller describe itself as the uninstaller. NSIS gives the uninstaller the
installer's version block, whose FileDescription ends in "安装程序" (installer); the
uninstaller's copy is changed to "卸载程序" (uninstaller), which has the same length in
UTF-16, so the resource keeps its layout. Runs from !uninstfinalize, before signing.

An NSIS program checks itself when it starts: the CRC-32 of its bytes from offset 512 (past
the PE headers, which signing changes) up to the CRC stored at the end of its data. The CRC
is written anew for the changed bytes.

Usage: describe_uninstaller.py UNINSTALLER.exe DESCRIPTION_OF_THE_INSTALLER
"""

import struct
import sys
import zlib

# NSIS's first header: flags, then 0xDEADBEEF and "NullsoftInst", the header's length and
# the length of everything from the first header on, the CRC's four bytes included.
FIRST_HEADER_SIGNATURE = b"\xef\xbe\xad\xdeNullsoftInst"
UNINSTALLER_FLAG = 1
CRC_START = 512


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
    data = bytearray(data.replace(old, new))
    first = data.find(FIRST_HEADER_SIGNATURE) - 4
    if first < 0:
        print(f"describe_uninstaller: no NSIS header in {path}", file=sys.stderr)
        return 1
    flags, = struct.unpack_from("<I", data, first)
    following, = struct.unpack_from("<I", data, first + 24)
    crc_at = first + following - 4
    if not flags & UNINSTALLER_FLAG or crc_at > len(data) - 4:
        print(f"describe_uninstaller: {path} is not an NSIS uninstaller", file=sys.stderr)
        return 1
    struct.pack_into("<I", data, crc_at, zlib.crc32(bytes(data[CRC_START:crc_at])))
    with open(path, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
