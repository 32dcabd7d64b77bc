#!/usr/bin/env python3
"""The arm64 packages: the .deb and the .rpm built from the cross-built tree carry the arm64
client, say so in their architecture, take their dependencies from the target's own root
(dpkg-shlibdeps run there under qemu; rpm's ELF scanner) and hold the same files; the binary
they carry stays within the supported library floor. The client itself is run by the arm64
start-up scenario. Exit code 77 means skipped.

    arm64_packages_test.py --source SRC --build BUILD --work DIR
"""

import argparse
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import installed_rpm_test as rpm_test  # noqa: E402
import symbol_floor  # noqa: E402

failures = rpm_test.deb_test.failures
check = rpm_test.check


def run(*args, env=None, cwd=None):
    return subprocess.run(list(args), capture_output=True, text=True, env=env, cwd=cwd)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--source", required=True)
    p.add_argument("--build", required=True)
    p.add_argument("--work", required=True)
    args = p.parse_args()
    for tool in ("dpkg-deb", "lintian", "rpmbuild", "rpmlint", "qemu-aarch64-static",
                 "aarch64-linux-gnu-objdump"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is missing (scripts/setup.sh installs it)")
            return 77
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    env = dict(os.environ, QMK_DEB_SKIP_BUILD="1", QMK_DEB_BUILD_DIR=args.build,
               QMK_RPM_BUILD_DIR=args.build)
    r = run("bash", "packaging/rpm/build_rpm.sh", env=env, cwd=args.source)
    print(r.stdout + r.stderr)
    check(r.returncode == 0, "arm64 .deb (lintian) and .rpm (rpmlint) built without errors")
    packages = os.path.join(args.build, "packages")
    debs = [f for f in os.listdir(packages) if f.endswith("_arm64.deb")] if os.path.isdir(packages) else []
    rpms = [f for f in os.listdir(packages) if f.endswith(".aarch64.rpm")] if os.path.isdir(packages) else []
    if not check(debs and rpms, f"package files named for arm64: {debs} {rpms}"):
        return 1
    deb, rpm_file = os.path.join(packages, debs[0]), os.path.join(packages, rpms[0])

    fields = run("dpkg-deb", "-f", deb, "Architecture", "Depends").stdout
    check("Architecture: arm64" in fields, f"the .deb's architecture: {fields.splitlines()[:1]}")
    check("libwebkit2gtk-4." in fields and "libgtk-3-0" in fields,
          f"dependencies read in the arm64 root: {fields.strip()}")
    root = os.path.join(args.work, "deb-root")
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    exe = os.path.join(root, "opt/orvane-client/orvane-client")
    kind = run("readelf", "-h", exe).stdout
    check("AArch64" in kind, "the .deb carries the arm64 client")
    check("not stripped" not in run("file", exe).stdout, "stripped with the target's strip")

    arch = run("rpm", "-qp", "--queryformat", "%{ARCH}", rpm_file).stdout
    check(arch == "aarch64", f"the .rpm's architecture: {arch}")
    requires = run("rpm", "-qp", "--requires", rpm_file).stdout
    check("libwebkit2gtk-4." in requires, "the .rpm's requirements read off the arm64 binary")
    rpm_test.same_files_as_deb(rpm_file, deb)

    floor = run(sys.executable, symbol_floor.__file__, exe,
                env=dict(os.environ, OBJDUMP="aarch64-linux-gnu-objdump"))
    print(floor.stdout)
    check(floor.returncode == 0, "the packaged arm64 binary within the supported library floor")
    print("FAILED: " + "; ".join(failures) if failures else "PASSED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
