"""Running the Windows build under Wine, and where both builds are: shared
by the Windows test modules. The runner fills in the places before the
tests load."""

import os
import subprocess

# Set by run_windows_tests.py from its command line.
SOURCE_DIR = None   # the source tree
WINDOWS_DIR = None  # the mingw build
LINUX_DIR = None    # the Linux build the Windows outputs are compared with
WINE = None         # Wine's 64-bit loader
WINESERVER = None   # its server
MINGW_CC = None     # mingw's C compiler, for generated C
SHIM = None         # the Linux library that gives Wine Windows' multicast interface forms

TIMEOUT = 120


def windows_path(path):
    """The Windows name Wine gives a path of this machine's file system."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_command(program, args=()):
    return [WINE, program, *args]


def run_wine(program, args=(), cwd=None, env=None, stdin=None):
    """Runs a Windows program to its end; returns the completed process
    with stdout and stderr as bytes."""
    return subprocess.run(wine_command(program, args), cwd=cwd, env=env, input=stdin, capture_output=True,
                          timeout=TIMEOUT)


def run_linux(program, args=(), cwd=None, env=None):
    return subprocess.run([program, *args], cwd=cwd, env=env, capture_output=True, timeout=TIMEOUT)


def windows_program(*parts):
    return os.path.join(WINDOWS_DIR, *parts)


def linux_program(*parts):
    return os.path.join(LINUX_DIR, *parts)


def text_mode_lines(data):
    """Checks that every line of a Windows text-mode output ends with CR LF
    and gives the text with LF line ends; None when a bare LF is found."""
    lines = data.split(b"\n")
    if any(not line.endswith(b"\r") for line in lines[:-1]):
        return None
    return b"".join(line[:-1] + b"\n" for line in lines[:-1]) + lines[-1]
