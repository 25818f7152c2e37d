"""The Windows calls the tools make, asked the same questions on Windows
(under Wine) and through our POSIX stand-ins: every answer must agree."""

import os
import shutil
import socket
import tempfile
import unittest

import wine

# Answers in which the stand-ins still differ from Windows, with the reason
# each is kept; the test fails once one of them agrees, so that it is taken
# off this list.
KNOWN_DIFFERENCES = {}


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def answers(output):
    lines = output.decode().replace("\r\n", "\n").splitlines()
    return dict(line.split(": ", 1) for line in lines)


class Calls(unittest.TestCase):
    def test_stand_ins_answer_as_windows_does(self):
        scratch = tempfile.mkdtemp(prefix="calls-win-")
        self.addCleanup(shutil.rmtree, scratch, True)
        existing, missing = os.path.join(scratch, "xyz"), os.path.join(scratch, "missing")
        with open(existing, "wb") as f:
            f.write(b"xyz")
        port = str(free_udp_port())
        env = {k: v for k, v in os.environ.items() if k != "TLX_PROBE_MISSING"}
        env.update(TLX_PROBE_VALUE="abcdef", TLX_PROBE_EMPTY="")
        windows = wine.run_wine(wine.windows_program("tests", "win32-calls-probe.exe"),
                                [wine.windows_path(existing), wine.windows_path(missing), port], env=env)
        linux = wine.run_linux(os.path.join(wine.LINUX_DIR, "windows-tests", "win32-calls-probe"),
                               [existing, missing, port], env=env)
        self.assertEqual((windows.returncode, linux.returncode), (0, 0), windows.stderr + linux.stderr)
        on_windows, through_stand_ins = answers(windows.stdout), answers(linux.stdout)
        self.assertEqual(list(on_windows), list(through_stand_ins), "the same questions, in the same order")
        for question, answer in on_windows.items():
            with self.subTest(question):
                if question in KNOWN_DIFFERENCES:
                    self.assertNotEqual(through_stand_ins[question], answer,
                                        "the stand-in now answers as Windows does: take it off KNOWN_DIFFERENCES")
                else:
                    self.assertEqual(through_stand_ins[question], answer)


if __name__ == "__main__":
    unittest.main()
