"""Runs the tests of the Windows build under Wine and ends with the line
"N passed, N failed"; the exit status is 1 when anything failed.

usage: run_windows_tests.py --source DIR --windows-build DIR --linux-build DIR
                            --wine WINE64 --wineserver WINESERVER --mingw-cc CC
                            --shim LIB [TEST...]
TEST names a module, class or test (e.g. test_krn_windows.Compiler)."""

import argparse
import os
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import wine  # noqa: E402

MODULES = ["test_calls_windows", "test_krn_windows", "test_tranzo_windows", "test_relay_windows"]


class CountingResult(unittest.TextTestResult):
    """Counts every test, and in a test with subtests every subtest instead."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.passed = 0
        self.failed_names = []
        self.with_subtests = set()

    def addSuccess(self, test):
        super().addSuccess(test)
        if test.id() not in self.with_subtests:
            self.passed += 1

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.failed_names.append(str(test))

    def addError(self, test, err):
        super().addError(test, err)
        self.failed_names.append(str(test))

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        self.with_subtests.add(test.id())
        if err is None:
            self.passed += 1
        else:
            self.failed_names.append(str(subtest))


def parse_arguments():
    parser = argparse.ArgumentParser()
    for name in ("source", "windows-build", "linux-build", "wine", "wineserver", "mingw-cc", "shim"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("tests", nargs="*")
    return parser.parse_args()


def main():
    args = parse_arguments()
    wine.SOURCE_DIR = os.path.abspath(args.source)
    wine.WINDOWS_DIR = os.path.abspath(args.windows_build)
    wine.LINUX_DIR = os.path.abspath(args.linux_build)
    wine.WINE = args.wine
    wine.WINESERVER = args.wineserver
    wine.MINGW_CC = args.mingw_cc
    wine.SHIM = os.path.abspath(args.shim)
    loader = unittest.defaultTestLoader
    suite = loader.loadTestsFromNames(args.tests or MODULES)
    runner = unittest.TextTestRunner(resultclass=CountingResult, verbosity=2, stream=sys.stdout)
    started = time.monotonic()
    result = runner.run(suite)
    failed = len(result.failed_names)
    for name, reason in result.skipped:
        print(f"skipped: {name}: {reason}")
    for name in result.failed_names:
        print(f"failed: {name}")
    print(f"Windows tests took {time.monotonic() - started:.0f} s")
    print(f"{result.passed} passed, {failed} failed")
    return 1 if failed or result.passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
