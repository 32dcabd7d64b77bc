#!/usr/bin/env python3
"""Signed packages, as the build makes them with a certificate: every signature checks out
against the throwaway test certificate, including those of the programs the installer puts
on the machine (the client and the uninstaller, which is signed inside the installer), and
the uninstaller, which describes itself as the uninstaller, still runs once signed.

Needs Wine (the uninstaller only exists once the installer has run); no network: the
signatures carry no time stamp.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from install_scenarios import Wine  # noqa: E402

ARGS = None


def verify(path, cert=None):
    """osslsigncode's verdict on the file's signature against the test certificate."""
    done = subprocess.run(["osslsigncode", "verify", "-CAfile", cert or ARGS.cert, "-in", path],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT)
    return done.returncode, done.stdout.decode("utf-8", "replace")


class SignedPackages(unittest.TestCase):
    def assert_signed(self, path):
        rc, out = verify(path)
        self.assertEqual(rc, 0, f"{os.path.basename(path)}:\n{out}")
        self.assertIn("Signature verification: ok", out)

    def test_installer_msi_and_portable_exe_are_signed(self):
        for path in (ARGS.setup, ARGS.msi):
            with self.subTest(package=os.path.basename(path)):
                self.assert_signed(path)
        with tempfile.TemporaryDirectory() as tmp, zipfile.ZipFile(ARGS.zip) as z:
            name = [n for n in z.namelist() if n.endswith("/OrvaneClient.exe")][0]
            exe = z.extract(name, tmp)
            self.assert_signed(exe)

    def test_unsigned_program_and_other_certificate_fail_the_check(self):
        # The check itself must be able to fail.
        rc, _ = verify(ARGS.unsigned_exe)
        self.assertNotEqual(rc, 0)
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run(["sh", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                               "make_test_certificate.sh"), tmp], check=True)
            rc, _ = verify(ARGS.setup, cert=os.path.join(tmp, "test-cert.pem"))
            self.assertNotEqual(rc, 0, "signed by another certificate")

    def test_installed_client_and_uninstaller_are_signed(self):
        wine = Wine(ARGS.prefix)
        try:
            folder = wine.drive_c("Program Files", "OrvaneClient")
            shutil.rmtree(folder, ignore_errors=True)
            rc = wine.run("Z:" + os.path.abspath(ARGS.setup).replace("/", "\\"), "/S")
            self.assertEqual(rc, 0)
            for name in ("OrvaneClient.exe", "uninstall.exe"):
                with self.subTest(program=name):
                    self.assert_signed(os.path.join(folder, name))
            with open(os.path.join(folder, "uninstall.exe"), "rb") as f:
                self.assertIn("卸载程序".encode("utf-16-le"), f.read())
            # A signed uninstaller still runs (NSIS checks its own bytes when it starts).
            line = '"C:\\Program Files\\OrvaneClient\\uninstall.exe" /S _?=C:\\Program Files\\OrvaneClient'
            env = dict(wine.env, QMK_COMMAND_LINE=line)
            rc = subprocess.run(["wine", "Z:" + os.path.abspath(ARGS.runner).replace("/", "\\")],
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=180).returncode
            self.assertEqual(rc, 0)
            self.assertFalse(os.path.exists(os.path.join(folder, "OrvaneClient.exe")))
        finally:
            wine.kill()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--setup", "--msi", "--zip", "--cert", "--unsigned-exe", "--runner",
                   "--prefix"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
