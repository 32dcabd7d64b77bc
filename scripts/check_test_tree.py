#!/usr/bin/env python3
"""Fails when a test folder is never built: a folder under tests/ with a CMakeLists.txt that the
configured tree neither reached nor names as another kind of tree's.

The tree writes what it did into a file of lines "reached <folder>" (every folder CMake
processed, below tests/) and "other <folder>" (a group that only another kind of tree adds,
such as win/ in a Linux tree). A folder inside another tree's group belongs to that group.
A group named but holding no CMakeLists.txt is reported too: its name is stale.

    python3 scripts/check_test_tree.py TESTS_DIR TREE_FILE
"""
import pathlib
import sys

SKIPPED = {"node_modules"}


def test_folders(tests):
    """Every folder below `tests` holding a CMakeLists.txt, as a relative POSIX path."""
    found = []
    for listfile in tests.rglob("CMakeLists.txt"):
        rel = listfile.parent.relative_to(tests)
        if rel.parts and not any(p in SKIPPED or p.startswith(".") for p in rel.parts):
            found.append(rel.as_posix())
    return sorted(found)


def read_tree(path):
    reached, others = set(), set()
    for line in path.read_text(encoding="utf-8").splitlines():
        kind, _, folder = line.partition(" ")
        if kind == "reached":
            reached.add(folder.strip("/"))
        elif kind == "other":
            others.add(folder.strip("/"))
        elif line.strip():
            raise SystemExit(f"{path}: unreadable line {line!r}")
    return reached, others


def inside(folder, groups):
    return any(folder == g or folder.startswith(g + "/") for g in groups)


def problems(tests, reached, others):
    folders = test_folders(tests)
    out = [f"{f}: has a CMakeLists.txt but no tree adds it"
           for f in folders if f not in reached and not inside(f, others)]
    out += [f"{g}: named as a test folder but holds no CMakeLists.txt"
            for g in sorted(others) if not (tests / g / "CMakeLists.txt").is_file()]
    return sorted(out)


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    tests, tree = pathlib.Path(argv[1]), pathlib.Path(argv[2])
    if not tree.is_file():
        print(f"{tree}: missing; configure the tree again", file=sys.stderr)
        return 2
    found = problems(tests, *read_tree(tree))
    for p in found:
        print(p)
    if found:
        print(f"{len(found)} problem(s) in the test tree")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
