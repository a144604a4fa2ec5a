#!/usr/bin/env python3
"""Checks that the program's folders include one another only downward.

Every `#include "folder/..."` in the program's folders is held against the
layers below (the same map as the README's section on how the code is
organised): a folder may include itself and the folders its row names, never
one above it or beside it. tests/, bench/ and tools/ may include anything and
are not read. Prints each include that breaks the map as file:line with the
rule, and exits 1 when there is one.

Usage: check_layers.py [--strict] [source root]
  source root  the tree to check (default: the folder above scripts/)
  --strict     without the known exceptions below (for trees other than
               the program's own)
"""

import os
import re
import sys

# Folder -> the folders it may include besides itself, from the top down.
MAY_INCLUDE = {
    "app": {"ui", "depth", "player", "live", "disc", "mvc", "render", "layout", "common"},
    "ui": {"depth", "player", "live", "disc", "mvc", "render", "layout", "common"},
    "depth": {"render", "layout", "common"},
    "player": {"disc", "mvc", "render", "common"},
    "live": {"render", "common"},
    "disc": {"render", "layout", "common"},
    "mvc": {"common"},
    "render": {"layout", "common"},
    "layout": {"common"},
    "common": set(),
}

# Includes that still point up, file by file ("folder/file -> folder"): each
# is to become a parameter, a hook set at start-up or a declaration in the
# lower folder. An entry whose file no longer includes that folder fails the
# check too, so that the list only ever shrinks.
KNOWN = set()

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]*"')


def rule_text(folder):
    allowed = sorted(MAY_INCLUDE[folder])
    if not allowed:
        return f"{folder}/ includes nothing but itself"
    return f"{folder}/ may include only itself and " + ", ".join(f"{f}/" for f in allowed)


def find_includes(root):
    """(file relative to root, line number, included folder, include text) of
    every include of a program folder, in file order."""
    found = []
    for folder in sorted(MAY_INCLUDE):
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            continue
        for here, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(here, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and m.group(1) in MAY_INCLUDE:
                            found.append((rel, number, m.group(1), line.strip()))
    return found


def check(root, known=frozenset()):
    """The messages of the includes that break the map and of the known
    exceptions that are no longer needed; empty when the tree keeps it."""
    problems = []
    used = set()
    for rel, number, target, text in find_includes(root):
        folder = rel.split("/", 1)[0]
        if target == folder or target in MAY_INCLUDE[folder]:
            continue
        key = f"{rel} -> {target}"
        if key in known:
            used.add(key)
            continue
        problems.append(f"{rel}:{number}: {text}: {rule_text(folder)}")
    for key in sorted(set(known) - used):
        problems.append(f"{key}: listed in KNOWN but no longer included; remove the entry")
    return problems


def main(argv):
    args = argv[1:]
    strict = "--strict" in args
    args = [a for a in args if a != "--strict"]
    if len(args) > 1 or any(a.startswith("-") for a in args):
        print(__doc__, file=sys.stderr)
        return 2
    root = args[0] if args else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = check(root, frozenset() if strict else KNOWN)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
