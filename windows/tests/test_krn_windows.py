"""krn-selftest and krnc built for Windows, under Wine: their outputs against
the Linux build's, and the C that krnc writes built with mingw against the
Windows libraries and run."""

import os
import shutil
import subprocess
import tempfile
import unittest

import wine

# Integer and float programs, one with an init function.
KERNELS = """.init blend_init
.function blend_bytes
.dest 1 d uint8_t
.source 1 a
.source 1 b
avgub d, a, b

.function weigh_rows
.2d
.dest 2 out int16_t
.source 1 in
.param 2 weight
.const 2 offset 100
.temp 2 w
convubw w, in
mullw w, w, weight
subssw out, w, offset

.function column_sum
.n 16
.accumulator 2 total
.source 1 a
.temp 2 wide
convubw wide, a
accw total, wide

.function scale_floats
.dest 4 out float
.source 4 in float
.floatparam 4 k
.temp 4 t
mulf t, in, k
addf out, t, in
"""

# Calls the four programs on fixed data, through the header krnc writes,
# and prints what they made.
DRIVER = r"""#include <stdio.h>
#include "kernels.h"
int main (void)
{
  krn_uint8 a[16], b[16], mixed[16];
  krn_int16 rows[2][6];
  krn_uint16 total = 0;
  float in[7], out[7];
  int i, j;
  for (i = 0; i < 16; i++) { a[i] = (krn_uint8) (i * 53 + 7); b[i] = (krn_uint8) (255 - i * 9); }
  for (i = 0; i < 7; i++) in[i] = (float) i / 3.0f - 1.0f;
#ifdef CALL_INIT
  blend_init ();
#endif
  blend_bytes (mixed, a, b, 16);
  weigh_rows (&rows[0][0], (int) sizeof rows[0], a, 8, -300, 6, 2);
  column_sum (&total, b);
  scale_floats (out, in, 0.125f, 7);
  for (i = 0; i < 16; i++) printf ("%d ", mixed[i]);
  printf ("\n");
  for (j = 0; j < 2; j++) { for (i = 0; i < 6; i++) printf ("%d ", rows[j][i]); printf ("\n"); }
  printf ("%u\n", (unsigned) total);
  for (i = 0; i < 7; i++) printf ("%.9g ", out[i]);
  printf ("\n");
  return 0;
}
"""

STRICT_C = ["-std=c99", "-Wall", "-Wextra", "-Werror", "-O1", "-ffp-contract=off"]


def include_dir():
    return os.path.join(wine.SOURCE_DIR, "platform", "krn", "include")


def windows_libraries():
    libs = os.path.join(wine.WINDOWS_DIR, "platform", "krn")
    return [os.path.join(libs, "libkrn-test-0.4.dll.a"), os.path.join(libs, "libkrn-0.4.dll.a"), "-lm"]


def windows_env():
    """Programs built here find the library DLLs beside the tools."""
    env = dict(os.environ)
    env["WINEPATH"] = wine.windows_path(wine.windows_program("bin"))
    return env


class KrnCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="krn-win-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def write(self, name, text):
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(text)

    def read(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def krnc_windows(self, *args):
        result = wine.run_wine(wine.windows_program("bin", "krnc.exe"), args, cwd=self.dir, env=windows_env())
        return result

    def krnc_linux(self, *args):
        return wine.run_linux(wine.linux_program("bin", "krnc"), args, cwd=self.dir)

    def mingw(self, *args):
        result = subprocess.run([wine.MINGW_CC, *STRICT_C, *args], cwd=self.dir, capture_output=True, text=True,
                                timeout=wine.TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr[:3000])

    def gcc(self, *args):
        result = subprocess.run(["gcc", *STRICT_C, *args], cwd=self.dir, capture_output=True, text=True,
                                timeout=wine.TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr[:3000])


class SelfTest(KrnCase):
    def test_report_and_opcode_test_match_the_linux_build(self):
        windows = wine.run_wine(wine.windows_program("bin", "krn-selftest.exe"), env=windows_env())
        linux = wine.run_linux(wine.linux_program("bin", "krn-selftest"))
        self.assertEqual(windows.returncode, 0, windows.stdout[-2000:])
        self.assertEqual(windows.stderr, b"")
        text = wine.text_mode_lines(windows.stdout)
        self.assertIsNotNone(text, "standard output is in text mode: every line ends with CR LF")
        self.assertEqual(text.decode(), linux.stdout.decode())
        self.assertTrue(text.endswith(b"Opcode test:\nNo errors detected.\n"), text[-200:])

    def test_programs_of_a_file_pass(self):
        self.write("kernels.krn", KERNELS)
        result = wine.run_wine(wine.windows_program("bin", "krn-selftest.exe"), ["kernels.krn"], cwd=self.dir,
                               env=windows_env())
        out = result.stdout.replace(b"\r\n", b"\n").decode()
        self.assertEqual(result.returncode, 0, out)
        self.assertIn("Parsing kernels.krn\n", out)
        self.assertNotIn("FAIL", out)
        self.assertTrue(out.endswith("No errors detected.\n"), out)

    def test_unreadable_file(self):
        result = wine.run_wine(wine.windows_program("bin", "krn-selftest.exe"), ["missing.krn"], cwd=self.dir,
                               env=windows_env())
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stdout.endswith(b"krn-selftest: could not read file missing.krn\r\n"),
                        result.stdout[-200:])


class Compiler(KrnCase):
    def test_outputs_match_the_linux_build_with_windows_line_ends(self):
        self.write("in.krn", KERNELS)
        modes = [[], ["--header"], ["--test"], ["--header", "--inline", "--lazy-init"], ["--compat", "0.4.11"],
                 ["--compat", "0.4.5", "--test"]]
        for mode in modes:
            with self.subTest(mode=mode):
                windows = self.krnc_windows(*mode, "in.krn", "-o", "win.out")
                linux = self.krnc_linux(*mode, "in.krn", "-o", "linux.out")
                self.assertEqual(windows.returncode, linux.returncode, linux.stderr)
                self.assertEqual(wine.text_mode_lines(windows.stderr), linux.stderr)
                self.assertEqual(os.path.exists(os.path.join(self.dir, "win.out")),
                                 os.path.exists(os.path.join(self.dir, "linux.out")))
                if os.path.exists(os.path.join(self.dir, "linux.out")):
                    text = wine.text_mode_lines(self.read("win.out"))
                    self.assertIsNotNone(text, "the output file is written in text mode")
                    self.assertEqual(text, self.read("linux.out"))

    def test_an_existing_output_is_replaced(self):
        self.write("in.krn", KERNELS)
        self.write("out.c", "earlier\n")
        first = self.krnc_windows("in.krn", "-o", "out.c")
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertTrue(b"\nblend_bytes (krn_uint8" in self.read("out.c"), "the implementation was written")
        second = self.krnc_windows("--header", "in.krn", "-o", "out.c")
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertTrue(self.read("out.c").startswith(b"\r\n/* autogenerated from in.krn */\r\n\r\n#pragma once"),
                        "the header replaced it")
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.krn", "out.c"], "no temporary file is left")

    def test_unreadable_input(self):
        result = self.krnc_windows("missing.krn")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.replace(b"\r\n", b"\n"), b"Could not read input file: missing.krn\n")

    def test_generated_test_program_passes(self):
        self.write("in.krn", KERNELS)
        generated = self.krnc_windows("--test", "in.krn", "-o", "t.c")
        self.assertEqual(generated.returncode, 0, generated.stderr)
        self.mingw("-I" + include_dir(), "t.c", "-o", "t.exe", *windows_libraries())
        run = wine.run_wine(os.path.join(self.dir, "t.exe"), env=windows_env())
        out = run.stdout.decode()
        self.assertEqual(run.returncode, 0, out)
        self.assertNotIn("FAILED", out)
        self.assertGreaterEqual(out.count("PASSED"), 3, out)
        quiet = wine.run_wine(os.path.join(self.dir, "t.exe"), ["--quiet"], env=windows_env())
        self.assertEqual((quiet.returncode, quiet.stdout), (0, b""))

    def test_implementations_compute_what_the_linux_build_does(self):
        self.write("kernels.krn", KERNELS)
        self.write("driver.c", DRIVER)
        for step in (["--header", "kernels.krn", "-o", "kernels.h"], ["kernels.krn", "-o", "linux.c"]):
            self.assertEqual(self.krnc_linux(*step).returncode, 0)
        self.gcc("-DDISABLE_KRN", "linux.c", "driver.c", "-o", "expected", "-lm")
        expected = wine.run_linux(os.path.join(self.dir, "expected")).stdout
        self.assertEqual(len(expected.splitlines()), 5, expected)
        with_library = ["-I" + include_dir()]
        builds = {
            "plain C": ([], ["-DDISABLE_KRN"], ["-lm"]),
            "library": ([], ["-DCALL_INIT", *with_library], windows_libraries()),
            "library, lazy init": (["--lazy-init"], with_library, windows_libraries()),
            "library, 0.4.11": (["--compat", "0.4.11"], ["-DCALL_INIT", *with_library], windows_libraries()),
        }
        for name, (krnc_args, flags, libraries) in builds.items():
            with self.subTest(name):
                for step in (["--header", *krnc_args, "kernels.krn", "-o", "kernels.h"],
                             [*krnc_args, "kernels.krn", "-o", "win.c"]):
                    generated = self.krnc_windows(*step)
                    self.assertEqual(generated.returncode, 0, generated.stderr)
                self.mingw(*flags, "win.c", "driver.c", "-o", "prog.exe", *libraries)
                run = wine.run_wine(os.path.join(self.dir, "prog.exe"), env=windows_env())
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(wine.text_mode_lines(run.stdout), expected)

if __name__ == "__main__":
    unittest.main()
