"""Times the relay's parent-to-network path: a DELAY_REQ record written to
the relay until its SEND_TIME_ACK is read back, and the gap between the send
time stamp and the write. Needs root (network namespaces).
usage: relay_round_trip.py RELAY [COUNT]"""

import os
import statistics
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "workers", "ptp", "tests", "e2e"))
import relay_harness as h  # noqa: E402


def main():
    relay_program = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    if not h.namespaces_available():
        print("skipped: network namespaces cannot be created here")
        return
    topology = h.Topology(1)
    relay = h.Relay(relay_program, topology, ("-c", "0x0011223344556677"))
    try:
        relay.next_record(what="CLOCK_ID")
        identity = bytes.fromhex("0011223344556677")
        round_trips, to_send = [], []
        for sequence in range(count):
            before = time.monotonic_ns()
            relay.send(h.data_record(0, 0, 0, h.delay_req(identity, sequence & 0xFFFF)))
            _, ack, arrived = relay.next_record(lambda r: r[0] == 3, "SEND_TIME_ACK")
            stamp = struct.unpack_from(">Q", ack)[0]
            round_trips.append(arrived - before)
            to_send.append(stamp - before)
        for name, values in (("record written to ACK read", round_trips), ("record written to send stamp", to_send)):
            values.sort()
            print(f"{name}: median {statistics.median(values) / 1000:.1f} us, "
                  f"p99 {values[int(len(values) * 0.99)] / 1000:.1f} us over {count}")
    finally:
        relay.close()
        topology.close()


if __name__ == "__main__":
    main()
