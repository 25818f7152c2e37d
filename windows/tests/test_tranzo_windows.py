"""The sixteen transition DLLs through a frei0r host built for Windows, run
under Wine, against the Linux modules through the same host built for
Linux: descriptions and every output pixel must be the same bytes."""

import os
import shutil
import subprocess
import tempfile
import unittest

import wine

TRANSITIONS = [
    "wipe-rect", "wipe-circle", "wipe-barn-door-v", "wipe-barn-door-h",
    "wipe-left", "wipe-right", "wipe-down", "wipe-up",
    "slide-down", "slide-up", "slide-left", "slide-right",
    "push-right", "push-left", "push-down", "push-up",
]
ENTRY_POINTS = ["f0r_construct", "f0r_deinit", "f0r_destruct", "f0r_get_param_info", "f0r_get_param_value",
                "f0r_get_plugin_info", "f0r_init", "f0r_set_param_value", "f0r_update2"]


def first_difference(windows, linux):
    """Where two renderings part: the case line and the pixel, for the message."""
    at = next((i for i, (a, b) in enumerate(zip(windows, linux)) if a != b), min(len(windows), len(linux)))
    case_start = linux.rfind(b"\ncase ", 0, at) + 1
    case_line = linux[case_start:linux.find(b"\n", case_start)].decode(errors="replace")
    pixel = (at - linux.find(b"\n", case_start) - 1) // 4
    return f"first difference at byte {at}, in {case_line!r}, pixel {pixel}"


def exported_names(dll):
    dump = subprocess.run([shutil.which("x86_64-w64-mingw32-objdump"), "-p", dll],
                          capture_output=True, text=True, check=True).stdout
    table = dump.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
    return sorted(line.split("]", 1)[1].strip() for line in table.strip().splitlines())


class Transitions(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tranzo-win-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def render_windows(self, name):
        out = os.path.join(self.dir, name + ".win")
        dll = wine.windows_program("frei0r", f"tranzo_{name}.dll")
        result = wine.run_wine(wine.windows_program("tests", "frei0r-render.exe"),
                               [wine.windows_path(dll), wine.windows_path(out)])
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        with open(out, "rb") as f:
            return f.read()

    def render_linux(self, name):
        out = os.path.join(self.dir, name + ".linux")
        module = wine.linux_program("frei0r", f"tranzo_{name}.so")
        host = os.path.join(wine.LINUX_DIR, "windows-tests", "frei0r-render")
        result = wine.run_linux(host, [module, out])
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        with open(out, "rb") as f:
            return f.read()

    def test_every_transition_renders_as_on_linux(self):
        for name in TRANSITIONS:
            with self.subTest(name):
                windows, linux = self.render_windows(name), self.render_linux(name)
                self.assertGreater(len(linux), 320 * 240 * 4)
                self.assertTrue(windows == linux, first_difference(windows, linux))

    def test_modules_export_only_the_entry_points(self):
        for name in TRANSITIONS:
            with self.subTest(name):
                self.assertEqual(exported_names(wine.windows_program("frei0r", f"tranzo_{name}.dll")),
                                 ENTRY_POINTS)


if __name__ == "__main__":
    unittest.main()
