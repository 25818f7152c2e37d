"""End-to-end tests of tlx-time-relay against a real PTP master (ptp4l) in a
network namespace of its own: usage: test_relay.py RELAY [unittest args]."""

import os
import pty
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import relay_harness as h

RELAY = None

EVENT, GENERAL, CLOCK_ID, SEND_TIME_ACK = 0, 1, 2, 3
SYNC, DELAY_REQ, FOLLOW_UP, DELAY_RESP, ANNOUNCE = 0, 1, 8, 9, 11


def message_type(record):
    return record[1][9] & 0x0F


def is_message(kind, ptp_type):
    return lambda r: r[0] == kind and len(r[1]) > 9 and message_type(r) == ptp_type


def eui64(mac):
    return mac[:3] + b"\xff\xfe" + mac[3:]


def exit_error(relay):
    errors = [r for r in relay.logs() if r[0] == "ERROR" and r[2].startswith("Exited with error: ")]
    return errors[-1][2][len("Exited with error: "):] if errors else None


def chain(*messages):
    """The text of an error caused by each next message."""
    text = messages[0] + "\n"
    for cause in messages[1:]:
        text += "\nCaused by:\n\n" + "".join(f"  {line}\n" for line in cause.split("\n"))
    return text


def setUpModule():
    if not h.namespaces_available():
        raise unittest.SkipTest("network namespaces cannot be created here (needs root and ip netns)")


class RelayCase(unittest.TestCase):
    pairs = 1
    relay_index = None  # the relay side's interface index, else the system's choice

    @classmethod
    def setUpClass(cls):
        cls.topology = h.Topology(cls.pairs, cls.relay_index)

    @classmethod
    def tearDownClass(cls):
        cls.topology.close()

    def start(self, *args, **options):
        relay = h.Relay(RELAY, self.topology, args, **options)
        self.addCleanup(relay.close)
        return relay

    def clock_id(self, relay):
        kind, body, _ = relay.next_record(what="CLOCK_ID record")
        self.assertEqual((kind, len(body)), (CLOCK_ID, 8), "the CLOCK_ID record comes first")
        return body

    def assert_exits_with(self, relay, text):
        self.assertEqual(relay.finish(), 0)
        self.assertEqual(exit_error(relay), text)


class WithMaster(RelayCase):
    """ptp4l is master on vm0; the relay's interface is vs0."""

    @classmethod
    def setUpClass(cls):
        if shutil.which("ptp4l") is None:
            raise unittest.SkipTest("ptp4l (Debian package linuxptp) is not installed")
        super().setUpClass()
        try:
            cls.master = h.Ptp4l(cls.topology)
        except Exception:
            cls.topology.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.master.close()
        super().tearDownClass()

    def check_master_messages(self, relay):
        for kind, ptp_type in ((EVENT, SYNC), (GENERAL, FOLLOW_UP), (GENERAL, ANNOUNCE)):
            before = time.monotonic_ns()
            kind_, body, arrived = relay.next_record(is_message(kind, ptp_type), f"message type {ptp_type}")
            interface, stamp = struct.unpack_from(">BQ", body)
            self.assertEqual(interface, 0)
            # The relay stamps with the monotonic clock this process reads.
            self.assertLessEqual(stamp, arrived)
            self.assertGreater(stamp, before - 2_000_000_000)
            length = struct.unpack_from(">H", body, 9 + 2)[0]
            self.assertEqual(len(body) - 9, length)

    def delay_round_trip(self, relay, identity, sequence_id):
        before = time.monotonic_ns()
        relay.send(h.data_record(EVENT, 0, 12345, h.delay_req(identity, sequence_id)))
        _, ack, _ = relay.next_record(lambda r: r[0] == SEND_TIME_ACK, "SEND_TIME_ACK")
        stamp, ptp_type, domain, sequence = struct.unpack(">QBBH", ack)
        self.assertEqual((ptp_type, domain, sequence), (DELAY_REQ, 0, sequence_id))
        self.assertGreaterEqual(stamp, before)
        self.assertLessEqual(stamp, time.monotonic_ns())
        _, response, _ = relay.next_record(
            lambda r: is_message(GENERAL, DELAY_RESP)(r) and struct.unpack_from(">H", r[1], 9 + 30)[0] == sequence_id,
            "DELAY_RESP for our DELAY_REQ")
        self.assertEqual(response[9 + 44:9 + 52], identity)

    def test_relays_the_master_and_a_delay_request(self):
        relay = self.start("-v")
        identity = self.clock_id(relay)
        self.assertEqual(identity, eui64(self.topology.relay_mac()))
        self.check_master_messages(relay)
        self.delay_round_trip(relay, identity, 0x1234)
        relay.wait_log(lambda r: r[2] == "Ignoring our own PTP message", "for the looped-back DELAY_REQ")
        infos = [(r[1], r[2]) for r in relay.logs() if r[0] == "INFO"]
        self.assertEqual(infos[0][0], "tlx_time_relay::args")
        self.assertTrue(infos[0][1].startswith("Running with arguments Args {\n    interfaces: [],\n    verbose: true,"))
        self.assertIn(("tlx_time_relay", "Binding to interface vs0"), infos)
        self.assertIn(("tlx_time_relay", "Using clock ID [" + ", ".join(str(b) for b in identity) + "]"), infos)

    def test_relays_over_named_pipes(self):
        relay = self.start("-c", "0x00112233445566FF", named_pipes=True)
        identity = self.clock_id(relay)
        self.assertEqual(identity, bytes.fromhex("00112233445566ff"))
        self.check_master_messages(relay)
        self.delay_round_trip(relay, identity, 7)
        text = relay.wait_log(lambda r: r[2].startswith("Running with arguments"), "with the arguments")[2]
        self.assertIn("    clock_id: 4822678189205247,\n", text)
        self.assertIn("    pipe_in: Some(\"", text)

    def test_relays_over_fifos(self):
        relay = self.start(named_pipes="fifo")
        identity = self.clock_id(relay)
        self.check_master_messages(relay)
        self.delay_round_trip(relay, identity, 9)

    def test_without_verbose_no_trace_records(self):
        relay = self.start()
        identity = self.clock_id(relay)
        self.delay_round_trip(relay, identity, 3)
        self.assertEqual([r for r in relay.logs() if r[0] == "TRACE"], [])

    def test_bad_datagrams_are_dropped_and_relaying_goes_on(self):
        relay = self.start("-v", "-c", "0x0a0b0c0d0e0f1011")
        identity = self.clock_id(relay)
        foreign = bytes(range(8))
        h.inject(self.topology, [b"", b"x" * 10, h.sync(foreign, 1)[:1] + b"\x01" + h.sync(foreign, 1)[2:],
                                 b"y" * 9000, h.sync(foreign, 2)[:40]])
        h.inject(self.topology, [h.delay_resp(foreign, foreign + b"", 77), h.delay_resp(foreign, identity, 78)],
                 port=320)
        warnings = [
            "Received invalid PTP message: Too short PTP message 0 < 34",
            "Received invalid PTP message: Too short PTP message 10 < 34",
            "Received invalid PTP message: Unsupported PTP version 1",
            "Received invalid PTP message: Too short PTP message 40 < 44",
        ]
        for text in warnings:
            relay.wait_log(lambda r, t=text: r[0] == "WARNING" and r[2] == t, repr(text))
        relay.wait_log(lambda r: r[0] == "WARNING" and r[2].startswith("Dropped datagram larger than 8192 bytes"),
                       "for the oversized datagram")
        relay.wait_log(lambda r: r[2] == "Ignoring PTP DELAY_RESP message for a different clock", "foreign DELAY_RESP")
        _, ours, _ = relay.next_record(
            lambda r: is_message(GENERAL, DELAY_RESP)(r) and struct.unpack_from(">H", r[1], 9 + 30)[0] == 78,
            "the DELAY_RESP for our clock")
        self.assertEqual(ours[9:], h.delay_resp(foreign, identity, 78))
        self.check_master_messages(relay)
        self.assertIsNone(exit_error(relay))

    def test_skipped_parent_records_leave_the_stream_in_step(self):
        relay = self.start("-v")
        identity = self.clock_id(relay)
        # Unknown type, then a record for an interface that does not exist,
        # one byte at a time for the first, all at once for the rest.
        for byte in b"\x00\x03\x05abc":
            relay.send(bytes([byte]))
        relay.send(h.data_record(EVENT, 1, 0, h.delay_req(identity, 1)) +
                   h.data_record(GENERAL, 0, 0, h.delay_req(identity, 2)))
        relay.wait_log(lambda r: r[2] == "Unexpected stdin message type 5", "for type 5")
        relay.wait_log(lambda r: r[2] == "Unexpected stdin message interface index 1", "for interface 1")
        _, ack, _ = relay.next_record(lambda r: r[0] == SEND_TIME_ACK, "SEND_TIME_ACK")
        self.assertEqual(struct.unpack(">QBBH", ack)[1:], (DELAY_REQ, 0, 2))


class ParentErrors(RelayCase):
    """Records from the parent that end the relay, with exit status 0."""

    def test_fatal_parent_records(self):
        identity = bytes.fromhex("0011223344556677")
        good = h.delay_req(identity, 5)
        cases = [
            ("foreign identity", h.data_record(EVENT, 0, 0, h.delay_req(bytes(8), 5)),
             chain("PTP message with unexpected clock identity on stdin")),
            ("size above 8204", struct.pack(">HB", 8205, 0),
             chain("Invalid packet size on stdin 8205")),
            ("body below 43", struct.pack(">HB", 42, 0) + bytes(42),
             chain("Invalid packet body size")),
            ("unparsable message", h.data_record(EVENT, 0, 0, good[:1] + b"\x01" + good[2:]),
             chain("Parsing PTP message from main process", "Unsupported PTP version 1")),
            ("end before a header", b"",
             chain("Failed reading packet header from stdin", "failed to fill whole buffer")),
            ("end inside a header", b"\x00",
             chain("Failed reading packet header from stdin", "failed to fill whole buffer")),
            ("end inside a body", h.data_record(EVENT, 0, 0, good)[:20],
             chain("Failed reading packet body from stdin", "failed to fill whole buffer")),
        ]
        for name, data, text in cases:
            with self.subTest(name):
                relay = self.start("-c", "0x0011223344556677")
                self.clock_id(relay)
                relay.send(data)
                relay.close_input()
                self.assert_exits_with(relay, text)

    def test_largest_parent_record_is_read_whole(self):
        identity = bytes.fromhex("0011223344556677")
        relay = self.start("-c", "0x0011223344556677")
        self.clock_id(relay)
        message = h.ptp_header(13, 8195, identity, 9, control=4) + bytes(8195 - 34)
        relay.send(h.data_record(GENERAL, 0, 0, message))
        _, ack, _ = relay.next_record(lambda r: r[0] == SEND_TIME_ACK, "SEND_TIME_ACK")
        self.assertEqual(struct.unpack(">QBBH", ack)[1:], (13, 0, 9))


class StartUp(RelayCase):
    """Start-up failures: each is reported once and ends with status 0."""

    def test_start_up_failures(self):
        cases = [
            (["-i", "198.51.100.002"], chain("Failed listing interfaces", "None of the selected network interfaces found")),
            (["-i", "vs0", "-i", "vs0"], chain("Failed listing interfaces", "Not all selected network interfaces found")),
            (["--ttl", "256"], chain("Failed creating event socket", "Failed setting TTL on socket",
                                     "Invalid argument (os error 22)")),
            (["--interface=vs0"], chain("Failed parsing commandline parameters",
                                        "Unknown command-line argument --interface=vs0")),
            (["-c", "0x"], chain("Failed parsing commandline parameters", "Invalid clock ID",
                                 "cannot parse integer from empty string")),
            (["--pipe-err", "/nonexistent/err"], chain("Failed initializing stderr named pipe",
                                                       "Failed to open named pipe for stderr: /nonexistent/err",
                                                       "No such file or directory (os error 2)")),
            (["--pipe-in", "/nonexistent/in", "--pipe-out", "/nonexistent/out"],
             chain("Failed creating poller with named pipes", "Failed opening named pipe for stdin",
                   "Failed to open named pipe for reading: /nonexistent/in", "No such file or directory (os error 2)")),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                self.assert_exits_with(self.start(*args), text)

    def test_selection_by_address_and_filtering(self):
        relay = self.start("-i", "198.51.100.2", "-c", "0x1")
        self.clock_id(relay)
        relay.close_input()
        relay.finish()
        self.assertIn(("INFO", "Binding to interface vs0"), [(r[0], r[2]) for r in relay.logs()])

    def test_one_pipe_option_alone_is_ignored_and_clock_id_zero_is_not_given(self):
        relay = self.start("--pipe-in", "/nonexistent/in", "-c", "0x0")
        self.assertEqual(self.clock_id(relay), eui64(self.topology.relay_mac()))
        relay.close_input()
        self.assert_exits_with(relay, chain("Failed reading packet header from stdin", "failed to fill whole buffer"))

    def test_started_without_standard_input_or_output(self):
        # The relay's own sockets take the free numbers; they must not be
        # mistaken for the parent's channels.
        for fd, text in ((0, chain("Failed creating poller", "Failure acquiring stdin handle", "No stdin handle set")),
                         (1, chain("Failed creating poller", "Failed acquiring stdout handle", "No stdout handle set"))):
            with self.subTest(closed=fd):
                result = subprocess.run(["ip", "netns", "exec", self.topology.relay, "sh", "-c", f'exec "$0" {fd}<&-',
                                         RELAY], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=h.DEADLINE)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, b"")
                errors = [r[2] for r in h.decode_log_records(result.stderr) if r[0] == "ERROR"]
                self.assertEqual(errors, ["Exited with error: " + text])

    def test_stdin_from_a_disk_file(self):
        with tempfile.TemporaryFile() as stdin:
            relay = self.start(stdin=stdin)
            self.assert_exits_with(relay, chain("Failed creating poller", "Failure acquiring stdin handle",
                                                "unhandled stdin handle type 1"))

    def test_stderr_to_a_disk_file_gets_no_log_records(self):
        with tempfile.TemporaryFile() as stderr:
            relay = self.start("-v", stderr_file=stderr)
            self.clock_id(relay)
            relay.close_input()
            self.assertEqual(relay.finish(), 0)
            stderr.seek(0)
            self.assertEqual(stderr.read(), b"")


class ConsoleInput(RelayCase):
    """A terminal as standard input is read raw: no byte is taken as a
    control key or translated."""

    def test_control_bytes_arrive_unchanged(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        relay = self.start("-c", "0x0011223344556677", stdin=slave)
        os.close(slave)
        identity = self.clock_id(relay)
        message = h.delay_req(identity, 0x030D)
        message = message[:34] + b"\x11\x1a\x7f\x03\x0d\x0a\x04\x13\x15\x17" + message[44:]
        os.write(master, h.data_record(EVENT, 0, 0x1A7F03, message))
        os.write(master, h.data_record(EVENT, 0, 0, h.delay_req(identity, 2)))
        for sequence_id in (0x030D, 2):
            _, ack, _ = relay.next_record(lambda r: r[0] == SEND_TIME_ACK, "SEND_TIME_ACK")
            self.assertEqual(struct.unpack(">QBBH", ack)[1:], (DELAY_REQ, 0, sequence_id))


class TimeToLive(RelayCase):
    def test_ttl_reaches_the_wire(self):
        relay = self.start("--ttl", "5", "-c", "0x5")
        identity = self.clock_id(relay)
        sniffer = h.Sniffer(self.topology, 320)
        relay.send(h.data_record(GENERAL, 0, 0, h.delay_req(identity, 1)))
        self.assertEqual(sniffer.ttl(), 5)


class HighInterfaceIndex(RelayCase):
    """An interface index that does not fit a byte still names the interface
    for the group membership and for sending."""
    relay_index = 300

    def test_receives_and_sends_on_the_interface(self):
        relay = self.start("-c", "0x300")
        identity = self.clock_id(relay)
        h.inject(self.topology, [h.sync(bytes(range(8)), 300)])
        _, body, _ = relay.next_record(is_message(EVENT, SYNC), "SYNC")
        self.assertEqual((body[0], struct.unpack_from(">H", body, 9 + 30)[0]), (0, 300))
        sniffer = h.Sniffer(self.topology, 320)
        relay.send(h.data_record(GENERAL, 0, 0, h.delay_req(identity, 1)))
        self.assertEqual(sniffer.ttl(), 1)


class ManyInterfaces(RelayCase):
    """32 interfaces need 65 wait handles, one more than a wait can take."""
    pairs = 32

    def test_too_many_interfaces_end_the_relay_at_the_first_wait(self):
        relay = self.start("-c", "0x1")
        self.clock_id(relay)
        self.assert_exits_with(relay, chain("Failed polling", "Failed waiting for events",
                                            "Invalid argument (os error 22)"))
        binds = [r for r in relay.logs() if r[2].startswith("Binding to interface")]
        self.assertEqual(len(binds), 32)


class LoopbackOnly(unittest.TestCase):
    def test_no_usable_interface(self):
        topology = h.Topology(pairs=0)
        self.addCleanup(topology.close)
        relay = h.Relay(RELAY, topology)
        self.addCleanup(relay.close)
        self.assertEqual(relay.finish(), 0)
        self.assertEqual(exit_error(relay), chain("Failed listing interfaces", "No suitable network interfaces for PTP found"))
        self.assertIn(("DEBUG", "tlx_time_relay::net::imp", "Interface lo is loopback interface"),
                      [r[:3] for r in relay.logs()])


class TwoInterfaces(RelayCase):
    """Each socket gets only its own interface's multicast."""
    pairs = 2

    def test_records_carry_the_receiving_interface(self):
        relay = self.start("-c", "0x42")
        self.clock_id(relay)
        foreign = bytes(range(8))
        h.inject(self.topology, [h.sync(foreign, 100)], interface_address="198.51.100.1")
        h.inject(self.topology, [h.sync(foreign, 101)], interface_address="198.51.101.1")
        h.inject(self.topology, [h.sync(foreign, 102)], interface_address="198.51.100.1")
        seen = []
        for _ in range(3):
            _, body, _ = relay.next_record(is_message(EVENT, SYNC), "SYNC")
            seen.append((body[0], struct.unpack_from(">H", body, 9 + 30)[0]))
        self.assertEqual(seen, [(0, 100), (1, 101), (0, 102)])
        # No copy arrives on the other interface's socket.
        relay.send(h.data_record(EVENT, 0, 0, h.delay_req(bytes.fromhex("0000000000000042"), 1)))
        kind, _, _ = relay.next_record(lambda r: r[0] != EVENT or message_type(r) != SYNC or
                                       struct.unpack_from(">H", r[1], 9 + 30)[0] >= 100, "the acknowledgement")
        self.assertEqual(kind, SEND_TIME_ACK)


if __name__ == "__main__":
    RELAY = sys.argv.pop(1)
    unittest.main()
