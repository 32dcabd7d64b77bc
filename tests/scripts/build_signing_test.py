#!/usr/bin/env python3
"""scripts/build.sh's handling of the signing password and of the output folder, run in a
scratch copy of the tree whose setup.sh, cmake and Debian build are recorders: the password
is in no environment of anything the build starts (setup.sh runs apt, where `ps eww` would
show it), cmake gets it only as a file only the user can read, and a run that fails leaves no
package in build/release/packages, neither its own nor an earlier run's."""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SOURCE = None
SECRET = "pfx-Pass word 口令"

RECORDER = r"""#!/usr/bin/env bash
# Records its environment and arguments; as cmake, the build step can be made to fail after
# writing part of its packages, as a signing step that fails does.
name=$(basename "$0")
log=$QMK_TEST_RECORD/$name.$$
env -0 >"$log.env"
printf '%s\n' "$@" >"$log.args"
case "$name:$*" in
    cmake:--preset\ release*)
        for a in "$@"; do
            case "$a" in
                -DQMK_SIGN_PASSWORD_FILE=?*)
                    f=${a#-DQMK_SIGN_PASSWORD_FILE=}
                    cat "$f" >"$log.password"
                    stat -c %a "$f" >"$log.mode" ;;
            esac
        done ;;
    cmake:--build*)
        mkdir -p build/release/packages
        : >build/release/packages/OrvaneClient-new-x64.msi
        [ "${QMK_TEST_FAIL_BUILD:-}" = 1 ] && exit 1 ;;
esac
exit 0
"""


class BuildScript(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.tree = os.path.join(self.tmp, "tree")
        self.record = os.path.join(self.tmp, "record")
        bin_dir = os.path.join(self.tmp, "bin")
        for d in ("scripts", "packaging/deb", "packaging/rpm", "build/release/packages"):
            os.makedirs(os.path.join(self.tree, d))
        os.makedirs(self.record)
        os.makedirs(bin_dir)
        shutil.copy(os.path.join(SOURCE, "scripts/build.sh"), os.path.join(self.tree, "scripts"))
        for path in (os.path.join(self.tree, "scripts/setup.sh"),
                     os.path.join(self.tree, "scripts/arm64-sysroot.sh"),
                     os.path.join(self.tree, "packaging/deb/build_deb.sh"),
                     os.path.join(self.tree, "packaging/rpm/build_rpm.sh"),
                     os.path.join(bin_dir, "cmake")):
            with open(path, "w") as f:
                f.write(RECORDER)
            os.chmod(path, 0o755)
        self.pfx = os.path.join(self.tmp, "codesign.pfx")
        open(self.pfx, "w").close()
        self.earlier = os.path.join(self.tree, "build/release/packages/OrvaneClient-old-setup.exe")
        open(self.earlier, "w").close()
        self.env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                        QMK_TEST_RECORD=self.record)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def build(self, **env):
        return subprocess.run(["bash", os.path.join(self.tree, "scripts/build.sh")],
                              env=dict(self.env, **env), capture_output=True, text=True)

    def recorded(self, suffix):
        return {n: open(os.path.join(self.record, n), "rb").read()
                for n in sorted(os.listdir(self.record)) if n.endswith(suffix)}

    def packages(self):
        folder = os.path.join(self.tree, "build/release/packages")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def test_password_reaches_nothing_the_build_starts_but_the_file(self):
        r = self.build(QMK_SIGN_PFX=self.pfx, QMK_SIGN_PASSWORD=SECRET)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn(SECRET, r.stdout + r.stderr)
        environments = self.recorded(".env")
        self.assertTrue(any(n.startswith("setup.sh.") for n in environments), environments)
        for name, environment in environments.items():
            with self.subTest(program=name):
                self.assertNotIn(SECRET.encode(), environment)
                self.assertNotIn(b"QMK_SIGN_PASSWORD=", environment)
        self.assertEqual(list(self.recorded(".password").values()), [SECRET.encode()])
        self.assertEqual(list(self.recorded(".mode").values()), [b"600\n"])

    def test_failed_run_leaves_no_packages(self):
        r = self.build(QMK_SIGN_PFX=self.pfx, QMK_SIGN_PASSWORD=SECRET, QMK_TEST_FAIL_BUILD="1")
        self.assertNotEqual(r.returncode, 0)
        self.assertEqual(self.packages(), [], "neither the earlier nor the half-made ones")

    def test_successful_run_holds_only_its_own_packages(self):
        r = self.build()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("NOT signed", r.stdout)
        self.assertEqual(self.packages(), ["OrvaneClient-new-x64.msi"])

    def test_certificate_without_password_is_refused_before_anything_runs(self):
        r = self.build(QMK_SIGN_PFX=self.pfx)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("QMK_SIGN_PASSWORD", r.stderr)
        self.assertEqual(self.recorded(".args"), {})


if __name__ == "__main__":
    SOURCE = sys.argv.pop(1)
    unittest.main(verbosity=2)
