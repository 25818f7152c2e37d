"""tlx-time-relay built for Windows, run under Wine against a real PTP master
(ptp4l) in a network namespace of its own, with the parent on the relay's
standard streams (this process) and on named pipes (relay-parent, a Windows
program). One topology serves the whole module: namespace M with ptp4l on
vm0, namespace R with vs0 and vs1, where Wine's whole session (its server
and the driver host that lists the adapters) runs, so that the relay sees
R's network."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import wine

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "workers", "ptp", "tests",
                                "e2e"))
import relay_harness as h  # noqa: E402
# The record and message helpers of the Linux end-to-end test.
import test_relay as linux  # noqa: E402
from test_relay import (ANNOUNCE, CLOCK_ID, DELAY_REQ, DELAY_RESP, EVENT, FOLLOW_UP, GENERAL,  # noqa: E402
                        SEND_TIME_ACK, SYNC, chain, eui64, exit_error, is_message)

ERROR_FILE_NOT_FOUND = 2

TOPOLOGY = None
MASTER = None


def wine_env_command():
    """The head of every Wine command here: the multicast shim loaded into
    the program's process, where Wine makes its socket calls."""
    return ["/usr/bin/env", f"LD_PRELOAD={wine.SHIM}", wine.WINE]


def stop_wine_session():
    subprocess.run([wine.WINESERVER, "-k"], capture_output=True)
    subprocess.run([wine.WINESERVER, "-w"], capture_output=True)


def setUpModule():
    global TOPOLOGY, MASTER
    if not h.namespaces_available():
        raise unittest.SkipTest("network namespaces cannot be created here (needs root and ip netns)")
    if shutil.which("ptp4l") is None:
        raise unittest.SkipTest("ptp4l (Debian package linuxptp) is not installed")
    stop_wine_session()
    TOPOLOGY = h.Topology(pairs=2)
    try:
        in_relay_namespace = ["ip", "netns", "exec", TOPOLOGY.relay]
        # The session's processes outlive wineboot: they must not hold a pipe
        # of ours open.
        quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        subprocess.run(in_relay_namespace + [wine.WINESERVER, "-p"], check=True, **quiet)
        subprocess.run(in_relay_namespace + [wine.WINE, "wineboot"], check=True, timeout=wine.TIMEOUT, **quiet)
        MASTER = h.Ptp4l(TOPOLOGY)
    except Exception:
        stop_wine_session()
        TOPOLOGY.close()
        raise


def tearDownModule():
    if MASTER is not None:
        MASTER.close()
    stop_wine_session()
    if TOPOLOGY is not None:
        TOPOLOGY.close()


def relay_clock_ns():
    """The clock behind the performance counter Wine gives: this machine's
    raw monotonic clock."""
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC_RAW)


def relay_program():
    return wine.windows_path(wine.windows_program("bin", "tlx-time-relay.exe"))


def system_cause(code):
    """The tail of a system error's text: the words are the system's own."""
    return f" (os error {code})\n"


class RelayCase(unittest.TestCase):
    @property
    def topology(self):
        return TOPOLOGY

    def start(self, *args, **options):
        relay = h.Relay(wine_env_command()[0], TOPOLOGY, [*wine_env_command()[1:], relay_program(), *args],
                        **options)
        self.addCleanup(relay.close)
        return relay

    def start_with_parent(self, mode, *args):
        """The relay under relay-parent, which serves its three channels as
        Windows pipes ("named" or "streams") and carries their bytes over its
        own standard streams; its findings go to a report file."""
        report = tempfile.NamedTemporaryFile(prefix="relay-parent-", suffix=".txt", delete=False)
        report.close()
        self.addCleanup(os.unlink, report.name)
        parent = wine.windows_program("tests", "relay-parent.exe")
        relay = h.Relay(wine_env_command()[0], TOPOLOGY,
                        [*wine_env_command()[1:], parent, mode, wine.windows_path(report.name), relay_program(),
                         *args])
        self.addCleanup(relay.close)
        return relay, report.name

    def clock_id(self, relay):
        kind, body, _ = relay.next_record(what="CLOCK_ID record")
        self.assertEqual((kind, len(body)), (CLOCK_ID, 8), "the CLOCK_ID record comes first")
        return body

    def check_master_messages(self, relay):
        for kind, ptp_type in ((EVENT, SYNC), (GENERAL, FOLLOW_UP), (GENERAL, ANNOUNCE)):
            before = relay_clock_ns()
            _, body, _ = relay.next_record(is_message(kind, ptp_type), f"message type {ptp_type}")
            interface, stamp = struct.unpack_from(">BQ", body)
            self.assertEqual(interface, 0)
            self.assertLessEqual(stamp, relay_clock_ns())
            self.assertGreater(stamp, before - 2_000_000_000)
            self.assertEqual(len(body) - 9, struct.unpack_from(">H", body, 9 + 2)[0])

    def delay_round_trip(self, relay, identity, sequence_id):
        before = relay_clock_ns()
        relay.send(h.data_record(EVENT, 0, 12345, h.delay_req(identity, sequence_id)))
        _, ack, _ = relay.next_record(lambda r: r[0] == SEND_TIME_ACK, "SEND_TIME_ACK")
        stamp, ptp_type, domain, sequence = struct.unpack(">QBBH", ack)
        self.assertEqual((ptp_type, domain, sequence), (DELAY_REQ, 0, sequence_id))
        self.assertGreaterEqual(stamp, before)
        self.assertLessEqual(stamp, relay_clock_ns())
        _, response, _ = relay.next_record(
            lambda r: is_message(GENERAL, DELAY_RESP)(r) and struct.unpack_from(">H", r[1], 9 + 30)[0] == sequence_id,
            "DELAY_RESP for our DELAY_REQ")
        self.assertEqual(response[9 + 44:9 + 52], identity)

    def assert_exits_with(self, relay, text):
        self.assertEqual(relay.finish(), 0)
        self.assertEqual(exit_error(relay), text)

    def assert_exits_with_system_error(self, relay, head, code):
        self.assertEqual(relay.finish(), 0)
        text = exit_error(relay)
        self.assertIsNotNone(text, relay.logs())
        self.assertTrue(text.startswith(head + "\n\nCaused by:\n\n  "), text)
        self.assertTrue(text.endswith(system_cause(code)), text)
        self.assertEqual(text.count("Caused by:"), head.count("Caused by:") + 1, text)

    def bound_interfaces(self, relay):
        return [r[2][len("Binding to interface "):] for r in relay.logs()
                if r[0] == "INFO" and r[2].startswith("Binding to interface ")]


class StandardStreams(RelayCase):
    # The Linux end-to-end tests whose behaviour is the same on Windows, run
    # here through Wine.
    test_bad_datagrams_are_dropped_and_relaying_goes_on = (
        linux.WithMaster.test_bad_datagrams_are_dropped_and_relaying_goes_on)
    test_largest_parent_record_is_read_whole = linux.ParentErrors.test_largest_parent_record_is_read_whole
    test_time_to_live_reaches_the_wire = linux.TimeToLive.test_ttl_reaches_the_wire
    test_stdin_from_a_disk_file = linux.StartUp.test_stdin_from_a_disk_file
    test_stderr_to_a_disk_file_gets_no_log_records = linux.StartUp.test_stderr_to_a_disk_file_gets_no_log_records

    def test_relays_the_master_and_a_delay_request(self):
        relay = self.start("-v")
        identity = self.clock_id(relay)
        self.assertEqual(identity, eui64(TOPOLOGY.relay_mac(0)))
        self.check_master_messages(relay)
        self.delay_round_trip(relay, identity, 0x1234)
        relay.wait_log(lambda r: r[2] == "Ignoring our own PTP message", "for the looped-back DELAY_REQ")
        infos = [(r[1], r[2]) for r in relay.logs() if r[0] == "INFO"]
        self.assertEqual(infos[0][0], "tlx_time_relay::args")
        self.assertTrue(infos[0][1].startswith("Running with arguments Args {\n    interfaces: [],\n    verbose: true,"))
        # Windows names adapters by a GUID; both of R's are used.
        names = self.bound_interfaces(relay)
        self.assertEqual(len(names), 2, names)
        for name in names:
            self.assertRegex(name, r"^\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}$")
        self.assertIn(("tlx_time_relay", "Using clock ID [" + ", ".join(str(b) for b in identity) + "]"), infos)

    def test_records_carry_the_receiving_interface(self):
        relay = self.start("-c", "0x42")
        self.clock_id(relay)
        foreign = bytes(range(8))
        h.inject(TOPOLOGY, [h.sync(foreign, 100)], interface_address="198.51.100.1")
        h.inject(TOPOLOGY, [h.sync(foreign, 101)], interface_address="198.51.101.1")
        h.inject(TOPOLOGY, [h.sync(foreign, 102)], interface_address="198.51.100.1")
        seen = []
        while len(seen) < 3:
            _, body, _ = relay.next_record(is_message(EVENT, SYNC), "SYNC")
            if body[9 + 20:9 + 28] == foreign:  # not one of the master's
                seen.append((body[0], struct.unpack_from(">H", body, 9 + 30)[0]))
        self.assertEqual(seen, [(0, 100), (1, 101), (0, 102)])

    def test_selection_by_friendly_name_and_by_address(self):
        by_name = self.start("-i", "vs0", "-c", "0x1")
        self.clock_id(by_name)
        by_name.close_input()
        by_name.finish()
        by_address = self.start("-i", "198.51.101.2", "-c", "0x1")
        self.clock_id(by_address)
        by_address.close_input()
        by_address.finish()
        first, second = self.bound_interfaces(by_name), self.bound_interfaces(by_address)
        self.assertEqual((len(first), len(second)), (1, 1), (first, second))
        self.assertNotEqual(first, second)
        filtered = [r[2] for r in by_name.logs() if r[2].endswith(" filtered out")]
        self.assertEqual(filtered, [f"Interface {second[0]} filtered out"])

    def test_fatal_parent_records(self):
        identity = bytes.fromhex("0011223344556677")
        good = h.delay_req(identity, 5)
        cases = [
            ("foreign identity", h.data_record(EVENT, 0, 0, h.delay_req(bytes(8), 5)),
             chain("PTP message with unexpected clock identity on stdin")),
            ("size above 8204", struct.pack(">HB", 8205, 0), chain("Invalid packet size on stdin 8205")),
            ("body below 43", struct.pack(">HB", 42, 0) + bytes(42), chain("Invalid packet body size")),
            ("unparsable message", h.data_record(EVENT, 0, 0, good[:1] + b"\x01" + good[2:]),
             chain("Parsing PTP message from main process", "Unsupported PTP version 1")),
        ]
        for name, data, text in cases:
            with self.subTest(name):
                relay = self.start("-c", "0x0011223344556677")
                self.clock_id(relay)
                relay.send(data)
                self.assert_exits_with(relay, text)

    def test_missing_named_pipes(self):
        missing = "\\\\.\\pipe\\tlx-relay-test-missing"
        relay = self.start("--pipe-err", missing)
        self.assert_exits_with_system_error(
            relay, chain("Failed initializing stderr named pipe",
                         f"Failed to open named pipe for stderr: {missing}").rstrip("\n"), ERROR_FILE_NOT_FOUND)
        relay = self.start("--pipe-in", missing + "-in", "--pipe-out", missing + "-out")
        self.assert_exits_with_system_error(
            relay, chain("Failed creating poller with named pipes", "Failed opening named pipe for stdin",
                         f"Failed to open named pipe for reading: {missing}-in").rstrip("\n"), ERROR_FILE_NOT_FOUND)


class NamedPipes(RelayCase):
    def test_relays_over_named_pipes(self):
        relay, report = self.start_with_parent("named", "-c", "0x00112233445566FF")
        identity = self.clock_id(relay)
        self.assertEqual(identity, bytes.fromhex("00112233445566ff"))
        self.check_master_messages(relay)
        self.delay_round_trip(relay, identity, 7)
        text = relay.wait_log(lambda r: r[2].startswith("Running with arguments"), "with the arguments")[2]
        self.assertIn("    clock_id: 4822678189205247,\n", text)
        # Backslashes of the pipe names are escaped in the dump.
        self.assertRegex(text, r'    pipe_in: Some\("(\\){4}\.(\\){2}pipe(\\){2}tlx-relay-test-\d+-in"\),\n')
        relay.close_input()
        self.assertEqual(relay.finish(), 0)
        # The parent's end of the input pipe is the end of the relay's input.
        self.assertTrue(exit_error(relay).endswith("  failed to fill whole buffer\n"), exit_error(relay))
        with open(report) as f:
            findings = f.read().splitlines()
        self.assertEqual(findings[-1], "relay exit 0", findings)
        self.assertFalse([line for line in findings if line.startswith("relay opened ")], findings)

    def test_master_and_parent_records_interleave_over_pipes(self):
        relay, _ = self.start_with_parent("named", "-v", "-c", "0x0102030405060708")
        identity = self.clock_id(relay)
        # One byte at a time for the first record: the reader thread's byte
        # and the main thread's rest must join up.
        for byte in h.data_record(GENERAL, 0, 0, h.delay_req(identity, 1)):
            relay.send(bytes([byte]))
        relay.send(h.data_record(EVENT, 0, 0, h.delay_req(identity, 2)) +
                   h.data_record(EVENT, 1, 0, h.delay_req(identity, 3)))
        acks = [struct.unpack(">QBBH", relay.next_record(lambda r: r[0] == SEND_TIME_ACK, "SEND_TIME_ACK")[1])[3]
                for _ in range(3)]
        self.assertEqual(acks, [1, 2, 3])
        self.check_master_messages(relay)


class WindowsStandardStreams(RelayCase):
    """Anonymous Windows pipes as the relay's standard streams."""

    def test_started_without_standard_input_or_output(self):
        for mode, text in (("streams-without-input", chain("Failed creating poller", "Failure acquiring stdin handle",
                                                           "No stdin handle set")),
                           ("streams-without-output", chain("Failed creating poller", "Failed acquiring stdout handle",
                                                            "No stdout handle set"))):
            with self.subTest(mode):
                relay, _ = self.start_with_parent(mode, "-c", "0x1")
                self.assert_exits_with(relay, text)
                self.assertIsNone(relay.records.get(timeout=h.DEADLINE), "no record is written")

    def test_relays_the_master_and_a_delay_request(self):
        relay, report = self.start_with_parent("streams", "-v")
        identity = self.clock_id(relay)
        self.assertEqual(identity, eui64(TOPOLOGY.relay_mac(0)))
        self.check_master_messages(relay)
        self.delay_round_trip(relay, identity, 0x4321)
        relay.close_input()
        self.assertEqual(relay.finish(), 0)
        with open(report) as f:
            self.assertEqual(f.read().splitlines(), ["relay exit 0"])

    def test_a_closed_input_pipe_is_the_end_of_input(self):
        # Windows reports the writer's end of a pipe as ERROR_BROKEN_PIPE,
        # never as a read of nothing; the relay takes it for the end of its
        # input. (Wine gives a read of nothing for the Linux pipes this
        # process would hand it, so Windows pipes it is.)
        cases = [("before a header", b"", "Failed reading packet header from stdin"),
                 ("inside a header", b"\x00", "Failed reading packet header from stdin"),
                 ("inside a body", h.data_record(EVENT, 0, 0, h.delay_req(bytes(8), 1))[:20],
                  "Failed reading packet body from stdin")]
        for name, data, head in cases:
            with self.subTest(name):
                relay, _ = self.start_with_parent("streams", "-c", "0x0011223344556677")
                self.clock_id(relay)
                relay.send(data)
                relay.close_input()
                self.assertEqual(relay.finish(), 0)
                self.assertEqual(exit_error(relay), head + "\n\nCaused by:\n\n  failed to fill whole buffer\n")


if __name__ == "__main__":
    unittest.main()
