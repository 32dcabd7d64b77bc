#!/usr/bin/env python3
"""The RPM end to end: built from this tree's client and signed with a throwaway key, its
signature checked and the package installed into a scratch root with rpm itself
(`rpm --root ... --nodeps -i`: the scratch root has no system packages to satisfy the
requirements, which rpm's ELF scanner wrote), its files compared with the Debian package's,
the installed binary checked against the supported library floor, and the installed client run
once as the Debian package's test runs it. Exit code 77 means skipped."""

import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import installed_client_test as deb_test  # noqa: E402
import symbol_floor  # noqa: E402

check = deb_test.check
KEY_NAME = "Orvane package test <package-test@quillmarknet.example>"


def make_key(gnupg):
    os.makedirs(gnupg, mode=0o700)
    env = dict(os.environ, GNUPGHOME=gnupg)
    subprocess.run(["gpg", "--batch", "--quiet", "--passphrase", "", "--quick-gen-key", KEY_NAME,
                    "rsa2048", "sign", "never"], env=env, check=True, capture_output=True)
    public = os.path.join(gnupg, "public.asc")
    with open(public, "w") as f:
        subprocess.run(["gpg", "--batch", "--armor", "--export", KEY_NAME], env=env, stdout=f,
                       check=True)
    return env, public


def build_rpm(source, build, env):
    env = dict(env, QMK_DEB_SKIP_BUILD="1", QMK_RPM_BUILD_DIR=build, QMK_RPM_SIGN_KEY=KEY_NAME)
    r = subprocess.run(["bash", os.path.join(source, "packaging/rpm/build_rpm.sh")], cwd=source,
                       env=env, capture_output=True, text=True)
    print(r.stdout + r.stderr)
    check(r.returncode == 0, "package built, signed, rpmlint reports no error")
    check(" 0 errors" in r.stdout, "rpmlint: 0 errors")
    packages = os.path.join(build, "packages")
    rpms = [f for f in os.listdir(packages) if f.endswith(".x86_64.rpm")]
    debs = [f for f in os.listdir(packages) if f.endswith("_amd64.deb")]
    return (os.path.join(packages, sorted(rpms)[-1]) if rpms else None,
            os.path.join(packages, sorted(debs)[-1]) if debs else None)


def rpm_in(root, *args):
    return subprocess.run(["rpm", "--root", root, *args], capture_output=True, text=True)


def same_files_as_deb(rpm_file, deb):
    listed = rpm_in("/", "-qlp", rpm_file).stdout.split()
    rpm_files = {p for p in listed if not p.startswith("/usr/share/icons/hicolor/") or p.endswith(".png")}
    deb_list = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True).stdout
    names = subprocess.run(["tar", "-tf", "-"], input=deb_list, capture_output=True).stdout.decode()
    deb_files = {"/" + n.lstrip("./").rstrip("/") for n in names.split("\n") if n.strip("./")}
    # rpm lists only the folders the package owns; every file of each must be the other's too.
    deb_only = {f for f in deb_files - rpm_files if not any(r.startswith(f + "/") for r in rpm_files)}
    check(not deb_only and rpm_files <= deb_files,
          f"same files as the Debian package (only in deb: {sorted(deb_only)[:5]}, "
          f"only in rpm: {sorted(rpm_files - deb_files)[:5]})")


def install(rpm_file, root, public_key):
    os.makedirs(root)
    check(rpm_in(root, "--initdb").returncode == 0, "scratch rpm database made")
    check(rpm_in(root, "--import", public_key).returncode == 0, "package key imported")
    verify = rpm_in(root, "-K", rpm_file)
    check(verify.returncode == 0 and "signatures OK" in verify.stdout,
          f"signature verified: {verify.stdout.strip()}")
    r = rpm_in(root, "--nodeps", "-i", rpm_file)
    check(r.returncode == 0, f"installed with rpm --root: {r.stderr.strip()}")
    q = rpm_in(root, "-q", "orvane-client")
    check(q.returncode == 0, f"rpm database knows the package: {q.stdout.strip()}")
    requires = rpm_in("/", "-qp", "--requires", rpm_file).stdout
    check("libwebkit2gtk-4." in requires and "libgtk-3.so.0" in requires,
          "requirements read off the binary name the engine and GTK")
    return os.path.join(root, "opt/orvane-client/orvane-client")


def main():
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    if not deb_test.isolated():
        print("skipped: not inside an isolated network namespace (run through unshare -n)")
        return 77
    for tool in ("rpmbuild", "rpmlint", "rpmsign", "gpg", "dpkg-deb", "lintian", "Xvfb", "openbox",
                 "xdotool"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is missing (scripts/setup.sh installs it)")
            return 77
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    procs = []
    try:
        env, public = make_key(os.path.join(args.work, "gnupg"))
        rpm_file, deb = build_rpm(args.source, args.build, env)
        if check(rpm_file is not None and deb is not None, "package files made"):
            same_files_as_deb(rpm_file, deb)
            exe = install(rpm_file, os.path.join(args.work, "root"), public)
            floor = subprocess.run([sys.executable, symbol_floor.__file__, exe], capture_output=True,
                                   text=True)
            print(floor.stdout)
            check(floor.returncode == 0, "installed binary within the supported library floor")
            if not deb_test.failures:
                deb_test.run_installed(exe, args.work, procs)
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
    failures = deb_test.failures
    print("FAILED: " + "; ".join(failures) if failures else "PASSED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
