#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

Every folder directly below src/ is a layer. A file may include headers of its own layer
and of the layers LAYERS lists for it; any other project include, and any folder of src/
that the table does not know, is reported with the file and line.

    python3 scripts/check_layers.py [SRC_DIR]
"""
import pathlib
import re
import sys

# The one table of allowed includes, lowest layers first. Keep the README's picture in step.
LAYERS = {
    "events": [],
    "platform": [],
    "settings": ["platform"],
    "site": ["platform"],
    "net": ["events", "platform", "settings"],
    "content": ["events", "platform", "settings", "site"],
    "browse": ["events", "platform", "settings", "site"],
    "app": ["events", "platform", "settings", "site", "net", "content", "browse"],
}

SOURCE_SUFFIXES = {".c", ".cpp", ".h", ".hpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')


def problems_in(path, rel, layer):
    allowed = set(LAYERS[layer]) | {layer}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m and m.group(1) in LAYERS and m.group(1) not in allowed:
                may = ", ".join(LAYERS[layer]) or "nothing else"
                yield (f'{rel}:{number}: includes "{line.split(chr(34))[1]}": '
                       f"{layer} may include {may}")


def check(src):
    problems = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in LAYERS:
            problems.append(f"{folder.name}/: a folder the layer table does not list")
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file():
                rel = path.relative_to(src).as_posix()
                problems.extend(problems_in(path, rel, folder.name))
    return problems


def main(argv):
    src = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    if not src.is_dir():
        print(f"{src}: no such folder")
        return 2
    problems = check(src)
    for p in problems:
        print(p)
    print(f"{len(problems)} include(s) against the layer order" if problems else "layers: ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
