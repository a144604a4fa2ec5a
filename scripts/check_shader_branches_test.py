#!/usr/bin/env python3
"""The shader branch check on small programs compiled here: branches and
loops decided by a uniform buffer must be reported, those decided per pixel
or by constants must not.

Usage: check_shader_branches_test.py [GLSLC [SPIRV-DIS]]"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_shader_branches  # noqa: E402

GLSLC = "glslc"
SPIRV_DIS = "spirv-dis"

HEADER = """#version 450
layout(location = 0) in vec2 uv;
layout(location = 1) flat in ivec4 flatValues;
layout(location = 0) out vec4 colour;
layout(set = 2, binding = 0) uniform sampler2D picture;
layout(std140, set = 3, binding = 0) uniform Values {
    vec4 tint;
    float fade;
    int mode;
    int count;
};
"""

# (name, body of main, expected number of reported branches, the member read)
CASES = [
    ("mode switch", """
        if (mode == 1) { colour = texture(picture, uv); }
        else if (mode == 2) { colour = tint; }
        else { colour = vec4(uv, 0.0, 1.0); }""", 2, "member 2"),
    ("continuous value", """
        colour = texture(picture, uv);
        if (fade < 0.5) { colour = texture(picture, uv * fade) * tint; }""", 1, "member 1"),
    ("loop counted to a uniform", """
        vec4 sum = vec4(0.0);
        for (int i = 0; i < count; ++i) { sum += texture(picture, uv + float(i) * 0.01); }
        colour = sum;""", 1, "member 3"),
    ("uniform kept in a local first", """
        int chosen = mode;
        vec4 c = texture(picture, uv);
        for (int i = 0; i < 4; ++i) { c = c.yzwx; }
        if (chosen == 3) { c = texture(picture, uv.yx); }
        colour = c;""", 1, "member 2"),
    ("per-pixel condition", """
        colour = texture(picture, uv);
        if (uv.x < fade) { colour = texture(picture, uv.yx) * tint; }""", 0, ""),
    ("texture-read condition", """
        vec4 c = texture(picture, uv);
        if (c.a > 0.5) { c = texture(picture, uv * 2.0); }
        colour = c;""", 0, ""),
    ("flat interpolant", """
        if (flatValues.x == 1) { colour = texture(picture, uv); }
        else { colour = texture(picture, uv.yx) * tint; }""", 0, ""),
    ("constant loop, uniform arithmetic", """
        vec4 sum = vec4(0.0);
        for (int i = 0; i < 4; ++i) { sum += texture(picture, uv + float(i) * fade); }
        colour = mix(sum, tint, fade);""", 0, ""),
    ("uniform select without a branch", """
        colour = mix(texture(picture, uv), tint, float(mode == 2));""", 0, ""),
]


class ShaderBranchCheck(unittest.TestCase):
    def compile(self, folder, name, body, optimise):
        source = os.path.join(folder, name.replace(" ", "_").replace(",", "") + ".frag")
        with open(source, "w") as f:
            f.write(HEADER + "void main() {" + body + "\n}\n")
        out = source + (".O" if optimise else "") + ".spv"
        args = [GLSLC, "--target-env=vulkan1.0", "-o", out, source]
        if optimise:
            args.insert(1, "-O")
        subprocess.run(args, check=True, capture_output=True)
        return out

    def test_cases(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, body, expected, reads in CASES:
                # The program's shaders are optimised builds; an unoptimised
                # build keeps values in locals, which the check must follow.
                for optimise in (True, False):
                    with self.subTest(case=name, optimise=optimise):
                        spv = self.compile(folder, name, body, optimise)
                        lines = check_shader_branches.disassemble(spv, SPIRV_DIS)
                        found = check_shader_branches.uniform_branches(check_shader_branches.parse(lines))
                        self.assertEqual(len(found), expected, found)
                        for _, _, described in found:
                            self.assertIn(reads, described)

    def test_command_line(self):
        with tempfile.TemporaryDirectory() as folder:
            bad = self.compile(folder, "bad", CASES[0][1], True)
            good = self.compile(folder, "good", CASES[4][1], True)
            script = check_shader_branches.__file__
            run = lambda *files: subprocess.run([sys.executable, script, "--spirv-dis", SPIRV_DIS, *files],
                                                capture_output=True, text=True)
            self.assertEqual(run(good).returncode, 0)
            failed = run(good, bad)
            self.assertEqual(failed.returncode, 1)
            self.assertIn("bad.frag.O.spv", failed.stdout)
            self.assertNotIn("good.frag.O.spv:", failed.stdout)
            # A folder is read whole.
            self.assertEqual(run(folder).returncode, 1)
            # What cannot be read is an error, not a pass.
            missing = run(os.path.join(folder, "missing.spv"))
            self.assertEqual(missing.returncode, 2)
            empty = run(os.path.join(folder, "no-such-folder-entry"))
            self.assertEqual(empty.returncode, 2)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        GLSLC = sys.argv.pop(1)
    if len(sys.argv) > 1:
        SPIRV_DIS = sys.argv.pop(1)
    unittest.main()
