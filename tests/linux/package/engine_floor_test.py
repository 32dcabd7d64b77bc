#!/usr/bin/env python3
"""The oldest WebKitGTK the Linux edition accepts is checked when the tree is configured: an
engine older than the floor stops the configuration with a message naming both versions (not a
compiler error later), the floor itself is accepted, and each API switch finds its own module.
A fake engine module in front of pkg-config's search path stands for the older distribution.

    engine_floor_test.py SOURCE WORK
"""

import os
import shutil
import subprocess
import sys

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def fake_engine(folder, module, version):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, module + ".pc"), "w") as f:
        f.write(f"Name: {module}\nDescription: stand-in of an older engine\nVersion: {version}\n"
                "Libs:\nCflags:\n")


def configure(source, work, name, api, module, version):
    pc = os.path.join(work, name, "pc")
    fake_engine(pc, module, version)
    tree = os.path.join(work, name, "tree")
    env = dict(os.environ, PKG_CONFIG_PATH=pc)
    r = subprocess.run(["cmake", "-S", source, "-B", tree, "-G", "Ninja", "-DQMK_LINUX_EDITION=ON",
                        "-DQMK_BUILD_TESTS=OFF", f"-DQMK_WEBKIT_API={api}"], env=env,
                       capture_output=True, text=True)
    return r.returncode, " ".join((r.stdout + r.stderr).split())


CASES = [
    # name, API switch, module faked, version, configures, text expected in the output
    ("older_41", "4.1", "webkit2gtk-4.1", "2.40.5", False,
     "WebKitGTK 2.40.5 (webkit2gtk-4.1) is older than 2.42.0"),
    ("older_40", "4.0", "webkit2gtk-4.0", "2.41.92", False,
     "WebKitGTK 2.41.92 (webkit2gtk-4.0) is older than 2.42.0"),
    ("at_floor_40", "4.0", "webkit2gtk-4.0", "2.42.0", True,
     "WebKitGTK 2.42.0 through webkit2gtk-4.0"),
    ("bad_switch", "4.2", "webkit2gtk-4.1", "2.50.0", False,
     'QMK_WEBKIT_API is "4.2": use 4.1, 4.0 or leave it empty'),
]


def main(argv):
    source, work = argv[1], argv[2]
    shutil.rmtree(work, ignore_errors=True)
    for name, api, module, version, configures, text in CASES:
        code, out = configure(source, work, name, api, module, version)
        check((code == 0) == configures and text in out,
              f"{name}: configure {'succeeds' if configures else 'fails'} saying '{text}' "
              f"(exit {code}{'' if text in out else ', said: ' + out[-300:]})")
    print("FAILED: " + "; ".join(failures) if failures else "PASSED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
