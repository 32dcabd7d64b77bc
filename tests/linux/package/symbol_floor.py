#!/usr/bin/env python3
"""The oldest base the Linux client runs on, read off its binary: the highest symbol version
it needs from the C library, the C++ library and its ABI must not pass the supported floor
(glibc 2.34, the libstdc++ of GCC 11). A new call that quietly needs a newer library would
make the packages refuse to install, or the client refuse to start, on the oldest supported
distributions.

    symbol_floor.py BINARY
"""

import os
import re
import subprocess
import sys

# Each library's highest version the client may need. GLIBC_2.34 comes with any build on a
# glibc 2.34+ machine (__libc_start_main, pthread in libc); GLIBCXX_3.4.29 and CXXABI_1.3.13
# are GCC 11's libstdc++.
FLOOR = {"GLIBC": (2, 34), "GLIBCXX": (3, 4, 29), "CXXABI": (1, 3, 13)}


def needed_versions(binary):
    # OBJDUMP names the target's objdump for a cross-built binary.
    out = subprocess.run([os.environ.get("OBJDUMP", "objdump"), "-T", binary], capture_output=True,
                         text=True, check=True).stdout
    found = {}
    for name, version in re.findall(r"\((GLIBC|GLIBCXX|CXXABI)_([0-9.]+)\)", out):
        v = tuple(int(x) for x in version.split("."))
        found.setdefault(name, set()).add(v)
    return found


def over_floor(found):
    """The (library, version) pairs above the floor, highest first."""
    over = [(name, v) for name, vs in found.items() for v in vs if v > FLOOR[name]]
    return sorted(over, key=lambda p: p[1], reverse=True)


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = needed_versions(argv[1])
    if "GLIBC" not in found:
        print(f"FAIL no versioned C library symbols in {argv[1]}: not a dynamic ELF binary?")
        return 1
    for name in sorted(found):
        top = ".".join(map(str, max(found[name])))
        print(f"{name}: needs up to {top}, floor {'.'.join(map(str, FLOOR[name]))}")
    over = over_floor(found)
    for name, v in over:
        print(f"FAIL {name}_{'.'.join(map(str, v))} is newer than the supported floor")
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
