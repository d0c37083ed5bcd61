#!/usr/bin/env python3
"""Runs check_include_paths.py over small source trees made for each case."""

import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = Path(__file__).with_name("check_include_paths.py")

# (include directive, refused)
CASES = [
    ('#include "../platform/log.hpp"', True),
    ('#include <../platform/log.hpp>', True),
    ('#include "platform/../app/app_delegate.hpp"', True),
    ('#include "./../app/app_delegate.hpp"', True),
    ('#include "platform\\..\\app\\app_delegate.hpp"', True),
    ('#include "/usr/include/app/app_delegate.hpp"', True),
    ('  #  include   "../platform/log.hpp"', True),
    ('#include_next "../platform/log.hpp"', True),
    ('#include "platform/log.hpp"', False),
    ('#include <QString>', False),
    ('#include <boost/asio.hpp>', False),
    ('#include "log.hpp"', False),
    ('#include "platform/log..hpp"', False),
    ('#include "platform/..log.hpp"', False),
    ('// #include "../platform/log.hpp"', False),
    ('const char* text = "#include \\"../platform/log.hpp\\"";', False),
]


def run_check(root, *folders):
    return subprocess.run([sys.executable, str(CHECK), "--root", str(root), *folders],
                          capture_output=True, text=True, check=False)


class CheckIncludePathsTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.root = Path(scratch.name)

    def write(self, relative, lines):
        path = self.root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("\n".join(lines) + "\n", encoding="utf-8")

    def test_every_case_in_every_kind_of_source(self):
        lines = ["// one case a line"] + [directive for directive, _ in CASES]
        expected = []
        for source in ["core/types/format.cpp", "core/types/format.hpp", "desktop/panels/eliding_label.h",
                       "desktop/panels/testing/fixture.cc"]:
            self.write(source, lines)
            expected += [f"{source}:{number}: {directive.strip()}"
                         for number, (directive, refused) in enumerate(CASES, start=2) if refused]
        self.write("desktop/resources/notes.txt", ['#include "../platform/log.hpp"'])

        result = run_check(self.root, "core", "desktop")

        self.assertEqual(result.returncode, 1, result.stdout)
        reported = [line.split(": the include leaves")[0] for line in result.stdout.splitlines()]
        self.assertEqual(sorted(reported), sorted(expected))

    def test_names_the_file_and_line_of_a_walk_around_the_layers(self):
        self.write("desktop/panels/eliding_label.cpp",
                   ['#include "panels/eliding_label.hpp"', "", '#include "../app/app_delegate.hpp"'])
        self.write("core/types/format.cpp", ['#include "types/format.hpp"', '#include "../platform/log.hpp"'])

        result = run_check(self.root, "core", "desktop")

        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.splitlines(), [
            'core/types/format.cpp:2: #include "../platform/log.hpp": the include leaves the including folder; '
            'name the header from its folder, as in "platform/log.hpp"',
            'desktop/panels/eliding_label.cpp:3: #include "../app/app_delegate.hpp": the include leaves the '
            'including folder; name the header from its folder, as in "platform/log.hpp"',
        ])

    def test_sources_naming_headers_from_their_folders_pass(self):
        self.write("core/types/format.cpp", ['#include "types/format.hpp"', "#include <string>"])
        self.write("desktop/app/main.cpp", ['#include "app/app_delegate.hpp"'])

        result = run_check(self.root, "core", "desktop")

        self.assertEqual((result.returncode, result.stdout), (0, ""))

    def test_a_folder_without_sources_fails(self):
        self.write("core/types/format.cpp", ['#include "types/format.hpp"'])
        self.write("desktop/resources/api_docs.json", ["[]"])

        for folders in [("core", "desktop"), ("core", "missing")]:
            with self.subTest(folders=folders):
                result = run_check(self.root, *folders)
                self.assertEqual(result.returncode, 2)
                self.assertIn(f"{folders[1]}: no C or C++ source", result.stdout)


if __name__ == "__main__":
    unittest.main()
