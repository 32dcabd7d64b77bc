#!/usr/bin/env python3
"""Lists the portable package and checks what an administrator unpacks: one versioned
folder with the client, the inactive sample address file, the guide of this version and the
Group Policy templates, nothing else."""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

ARGS = None
FOLDER = None
TEMPLATES = ("OrvaneClient.admx", "en-US/OrvaneClient.adml", "zh-CN/OrvaneClient.adml")


class PortablePackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = zipfile.ZipFile(ARGS.zip)
        for info in cls.archive.infolist():
            print(f"{info.file_size:>10}  {info.filename}")

    @classmethod
    def tearDownClass(cls):
        cls.archive.close()

    def test_holds_exactly_the_files_and_the_templates_in_one_folder(self):
        self.assertIsNone(self.archive.testzip())
        self.assertEqual(sorted(self.archive.namelist()),
                         sorted([FOLDER + n for n in
                                 ("OrvaneClient.exe", "地址配置.示例.txt", "部署说明.md")] +
                                [FOLDER + "PolicyDefinitions/" + n for n in TEMPLATES]))

    def test_files_are_the_built_ones(self):
        sources = [("OrvaneClient.exe", ARGS.exe), ("部署说明.md", ARGS.guide),
                   ("地址配置.示例.txt", ARGS.sample)]
        sources += [("PolicyDefinitions/" + n, os.path.join(ARGS.templates, n)) for n in TEMPLATES]
        for name, source in sources:
            with self.subTest(name=name), open(source, "rb") as f:
                self.assertEqual(self.archive.read(FOLDER + name), f.read())

    def test_guide_names_this_version_and_its_package_files(self):
        # A guide once named the version before in every command line: the version is written
        # nowhere in its source, only filled in by the build.
        source = open(ARGS.guide_source, encoding="utf-8").read()
        self.assertNotIn(ARGS.version, source)
        guide = self.archive.read(FOLDER + "部署说明.md").decode("utf-8")
        self.assertIsNone(re.search(r"@[A-Z_]+@", guide), "every placeholder is filled")
        self.assertIn(f"版本 {ARGS.version}", guide)
        for name in ("setup.exe", "x64.msi", "portable.zip"):
            self.assertIn(f"OrvaneClient-{ARGS.version}-{name}", guide)
        named = set(re.findall(r"OrvaneClient-(\d[\d.]*\d)", guide))
        self.assertEqual(named, {ARGS.version})

    def test_entries_carry_the_build_date(self):
        built = time.localtime(os.path.getmtime(ARGS.zip))
        for info in self.archive.infolist():
            with self.subTest(entry=info.filename):
                entry = time.mktime(info.date_time + (0, 0, -1))
                self.assertLess(abs(entry - time.mktime(built)), 2 * 86400, info.date_time)

    def test_source_date_epoch_sets_every_entry_date(self):
        # 2026-03-04 05:06:08 UTC; zip keeps even seconds.
        epoch = 1772600768
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "p.zip")
            env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
            subprocess.run([sys.executable, ARGS.maker, out, "F", ARGS.exe, ARGS.sample,
                            ARGS.guide, ARGS.templates], env=env, check=True)
            with zipfile.ZipFile(out) as z:
                self.assertEqual({i.date_time for i in z.infolist()}, {(2026, 3, 4, 5, 6, 8)})

    def test_version_block_names_the_copyright_holder(self):
        exe = self.archive.read(FOLDER + "OrvaneClient.exe")
        key = "LegalCopyright\0".encode("utf-16-le")
        self.assertIn(key, exe)
        # The value follows its key, padded to a 32-bit boundary.
        tail = exe[exe.index(key) + len(key):][:200].decode("utf-16-le", "replace").lstrip("\0")
        self.assertRegex(tail, r"^Copyright © 20\d\d QuillmarkNet\0")

    def test_chinese_names_are_flagged_utf8(self):
        # Without the flag, unpackers read the names in the local code page.
        for info in self.archive.infolist():
            if not info.filename.isascii():
                self.assertTrue(info.flag_bits & 0x800, info.filename)

    def test_sample_address_file_is_not_active(self):
        # Read as the client reads an address file: the first line, trimmed and without a
        # byte-order mark, that starts with http:// or https:// would become the home page.
        text = self.archive.read(FOLDER + "地址配置.示例.txt").decode("utf-8")
        active = [line for line in text.split("\n")
                  if line.strip().lstrip("\ufeff").startswith(("http://", "https://"))]
        self.assertEqual(active, [])
        commented = [line for line in text.split("\n")
                     if line.lstrip("# ").startswith(("http://", "https://"))]
        self.assertTrue(commented, "the sample shows at least one commented address")


def main():
    global ARGS, FOLDER
    parser = argparse.ArgumentParser()
    for option in ("--zip", "--exe", "--guide", "--sample", "--maker", "--templates",
                   "--guide-source", "--version"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    FOLDER = f"OrvaneClient-{ARGS.version}/"
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
