#!/usr/bin/env python3
"""The layer check on small trees of its own: one that keeps the layers, and
ones with includes that point up or sideways."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


# Every folder including what its row allows, plus includes that are not of a
# program folder and tests that include from the top.
CLEAN = {
    "app/main.cpp": '#include "app/state.h"\n#include "ui/bar.h"\n#include "mvc/decoder.h"\n',
    "ui/bar.cpp": '#include "ui/bar.h"\n#include "depth/job.h"\n#include "player/player.h"\n#include "layout/theme.h"\n',
    "depth/job.cpp": '#include "render/renderer.h"\n#include "layout/theme.h"\n#include "common/vec2.h"\n',
    "player/player.cpp": '#include "disc/reader.h"\n#include "mvc/decoder.h"\n#include "render/renderer.h"\n',
    "live/capture.cpp": '#include "render/renderer.h"\n#include "common/vec2.h"\n',
    "disc/reader.cpp": '#include "common/vec2.h"\n#include <SDL3/SDL.h>\n',
    "mvc/decoder.cpp": '#include "common/vec2.h"\n#include "onnxruntime/session.h"\n',
    "render/renderer.h": '#pragma once\n#include "layout/theme.h"\n#include "common/vec2.h"\n',
    "layout/theme.h": '#pragma once\n#include "common/vec2.h"\n',
    "common/vec2.h": "#pragma once\n",
    "common/sub/helper.cpp": '#include "common/vec2.h"\n',
    "tests/ui/bar_test.cpp": '#include "app/state.h"\n#include "ui/bar.h"\n',
    "bench/bench.cpp": '#include "app/state.h"\n',
    "tools/tool.cpp": '#include "app/state.h"\n',
    "render/notes.txt": '#include "ui/bar.h"\n',  # not a source file
    "render/comment.cpp": '// #include "ui/bar.h" is what this file must not do\n',
}


class LayerCheckTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name

    def tearDown(self):
        self.dir.cleanup()

    def run_script(self):
        return subprocess.run([sys.executable, SCRIPT, "--strict", self.root], capture_output=True, text=True)

    def test_a_tree_that_keeps_the_layers_passes(self):
        write_tree(self.root, CLEAN)
        self.assertEqual(check_layers.check(self.root), [])
        result = self.run_script()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout, "")

    def test_includes_up_or_sideways_are_named_with_their_rule(self):
        write_tree(self.root, CLEAN)
        write_tree(self.root, {
            "render/menu_draw.cpp": '#include "render/renderer.h"\n\n#include "ui/options_menu.h"\n',
            "depth/job2.cpp": '#  include "player/media.h"\n',
            "layout/theme.cpp": '#include "layout/theme.h"\n#include "render/renderer.h"\n',
            "common/sub/log.cpp": '#include "layout/theme.h"\n',
            "disc/reader2.cpp": '#include "mvc/decoder.h"\n',
            "ui/bar2.cpp": '#include "app/state.h"\n',
        })
        problems = check_layers.check(self.root)
        self.assertEqual(problems, [
            'common/sub/log.cpp:1: #include "layout/theme.h": common/ includes nothing but itself',
            'depth/job2.cpp:1: #  include "player/media.h": '
            'depth/ may include only itself and common/, layout/, render/',
            'disc/reader2.cpp:1: #include "mvc/decoder.h": '
            'disc/ may include only itself and common/, layout/, render/',
            'layout/theme.cpp:2: #include "render/renderer.h": layout/ may include only itself and common/',
            'render/menu_draw.cpp:3: #include "ui/options_menu.h": '
            'render/ may include only itself and common/, layout/',
            'ui/bar2.cpp:1: #include "app/state.h": '
            'ui/ may include only itself and common/, depth/, disc/, layout/, live/, mvc/, player/, render/',
        ])
        result = self.run_script()
        self.assertEqual(result.returncode, 1)
        self.assertIn("render/menu_draw.cpp:3:", result.stdout)
        self.assertIn("6 include(s) against the layers", result.stderr)

    def test_known_exceptions_pass_and_stale_ones_fail(self):
        write_tree(self.root, CLEAN)
        write_tree(self.root, {"ui/bar2.cpp": '#include "app/state.h"\n#include "app/load.h"\n'})
        self.assertEqual(check_layers.check(self.root, {"ui/bar2.cpp -> app"}), [])
        # An exception is of one file and one folder only.
        self.assertEqual(len(check_layers.check(self.root, {"ui/bar.cpp -> app"})), 3)
        os.remove(os.path.join(self.root, "ui/bar2.cpp"))
        self.assertEqual(check_layers.check(self.root, {"ui/bar2.cpp -> app"}),
                         ["ui/bar2.cpp -> app: listed in KNOWN but no longer included; remove the entry"])

    def test_every_folder_of_the_map_is_below_the_ones_that_include_it(self):
        # The map has no circle: following "may include" never comes back.
        def below(folder, seen):
            for f in check_layers.MAY_INCLUDE[folder]:
                self.assertNotIn(f, seen, f"{f} is both above and below {folder}")
                below(f, seen | {f})

        for folder in check_layers.MAY_INCLUDE:
            below(folder, {folder})


if __name__ == "__main__":
    unittest.main()
