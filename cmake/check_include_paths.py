#!/usr/bin/env python3
"""Refuses includes that walk around the layer rule.

Each folder of core/ and desktop/ is one library whose sources see the headers
of their own folder and of the folders it links, each named from its folder
("platform/log.hpp"). An include that names its header by a path leaving the
including file's folder ("../app/app_delegate.hpp", <../app/app_delegate.hpp>,
"platform/../app/app_delegate.hpp") or by an absolute path reaches any header
of the tree, whatever the library links, so none is allowed.

    check_include_paths.py --root <dir> <folder>...

scans every C and C++ source and header under each <folder> (named from
<dir>) and prints "<file>:<line>: ..." for each such include. Exits 1 when
there is one, 2 when a folder holds no source at all (a check over nothing
would pass for nothing), 0 otherwise.
"""

import argparse
import re
import sys
from pathlib import Path

SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".inl", ".ipp"}
DIRECTIVE = re.compile(r'^\s*#\s*(include_next|include|import)\s*([<"])([^">]*)[">]')


def leaves_its_folder(include_path):
    """True when the path is absolute or has a parent ("..") component."""
    if include_path.startswith(("/", "\\")):
        return True
    return ".." in re.split(r"[/\\]+", include_path)


def refused_includes(root, folder):
    """(file named from root, line number, directive) for each refused include
    in the sources under root/folder, in file and line order; None when the
    folder holds no source."""
    sources = sorted(p for p in (root / folder).rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())
    if not sources:
        return None
    refused = []
    for source in sources:
        with source.open(encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, start=1):
                directive = DIRECTIVE.match(line)
                if directive and leaves_its_folder(directive.group(3)):
                    refused.append((source.relative_to(root).as_posix(), number, line.strip()))
    return refused


def main(argv):
    parser = argparse.ArgumentParser(description="Refuses includes that leave the including folder.")
    parser.add_argument("--root", type=Path, required=True)
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args(argv)

    status = 0
    for folder in args.folders:
        refused = refused_includes(args.root, folder)
        if refused is None:
            print(f"{folder}: no C or C++ source under {args.root / folder}")
            return 2
        for file, number, directive in refused:
            print(f"{file}:{number}: {directive}: the include leaves the including folder; "
                  'name the header from its folder, as in "platform/log.hpp"')
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
