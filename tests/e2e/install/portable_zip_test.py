#!/usr/bin/env python3
"""Lists the portable package and checks what an administrator unpacks: one versioned
folder with the client, the inactive sample address file and the guide, nothing else."""

import argparse
import sys
import unittest
import zipfile

ARGS = None
FOLDER = "OrvaneClient-1.0.1.0/"


class PortablePackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = zipfile.ZipFile(ARGS.zip)
        for info in cls.archive.infolist():
            print(f"{info.file_size:>10}  {info.filename}")

    @classmethod
    def tearDownClass(cls):
        cls.archive.close()

    def test_holds_exactly_the_three_files_in_one_folder(self):
        self.assertIsNone(self.archive.testzip())
        self.assertEqual(sorted(self.archive.namelist()),
                         sorted(FOLDER + n for n in
                                ("OrvaneClient.exe", "地址配置.示例.txt", "部署说明.md")))

    def test_files_are_the_built_ones(self):
        for name, source in (("OrvaneClient.exe", ARGS.exe), ("部署说明.md", ARGS.guide),
                             ("地址配置.示例.txt", ARGS.sample)):
            with self.subTest(name=name), open(source, "rb") as f:
                self.assertEqual(self.archive.read(FOLDER + name), f.read())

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
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--zip", "--exe", "--guide", "--sample"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
