"""A stand-in for the framework's PTP clock: starts the relay inside a
network namespace, decodes its data and log records, and builds the PTP
messages a parent sends. The network is a veth pair between two namespaces
made for the test and removed afterwards."""

import itertools
import os
import queue
import socket
import struct
import subprocess
import tempfile
import threading
import time

DEADLINE = 10.0  # seconds any awaited record may take

LEVELS = {1: "ERROR", 2: "WARNING", 4: "INFO", 5: "DEBUG", 7: "TRACE"}
PTP_GROUP = "224.0.1.129"

_counter = itertools.count()


def run(*command, check=True):
    return subprocess.run(command, check=check, capture_output=True, text=True)


def namespaces_available():
    name = f"ptpprobe{os.getpid()}"
    if os.geteuid() != 0:
        return False
    result = run("ip", "netns", "add", name, check=False)
    if result.returncode != 0:
        return False
    run("ip", "netns", "del", name, check=False)
    return True


class Topology:
    """Namespace M (the master side) and namespace R (the relay side), joined
    by veth pairs: vm<k> in M with 192.0.<k>.1, vs<k> in R with 192.0.<k>.2."""

    def __init__(self, pairs=1, relay_index=None):
        tag = f"{os.getpid()}x{next(_counter)}"
        self.master = f"ptpm{tag}"
        self.relay = f"ptpr{tag}"
        self.links = []
        run("ip", "netns", "add", self.master)
        try:
            run("ip", "netns", "add", self.relay)
            for ns in (self.master, self.relay):
                run("ip", "-n", ns, "link", "set", "lo", "up")
            if pairs > 4:
                self.add_pairs_in_batch(pairs)
            else:
                for k in range(pairs):
                    self.add_pair(k, None if relay_index is None else relay_index + k)
        except Exception:
            self.close()
            raise

    def add_pair(self, k, relay_index=None):
        """relay_index: the interface index of vs<k>, else the next free one."""
        near, far = f"vm{k}", f"vs{k}"
        if relay_index is None:
            run("ip", "-n", self.master, "link", "add", near, "type", "veth", "peer", "name", far, "netns", self.relay)
        else:
            run("ip", "-n", self.relay, "link", "add", far, "index", str(relay_index), "type", "veth",
                "peer", "name", near, "netns", self.master)
        run("ip", "-n", self.master, "addr", "add", f"198.51.{100 + k}.1/24", "dev", near)
        run("ip", "-n", self.relay, "addr", "add", f"198.51.{100 + k}.2/24", "dev", far)
        run("ip", "-n", self.master, "link", "set", near, "up")
        run("ip", "-n", self.relay, "link", "set", far, "up")
        self.links.append((near, far))
        self.wait_until_up(self.relay, far)

    def add_pairs_in_batch(self, pairs):
        """Many pairs at once: vm<k> 10.<k>.0.1/24 and vs<k> 10.<k>.0.2/24."""
        master = "".join(f"link add vm{k} type veth peer name vs{k} netns {self.relay}\n"
                         f"addr add 10.{k}.0.1/24 dev vm{k}\nlink set vm{k} up\n" for k in range(pairs))
        relay = "".join(f"addr add 10.{k}.0.2/24 dev vs{k}\nlink set vs{k} up\n" for k in range(pairs))
        subprocess.run(["ip", "-n", self.master, "-batch", "-"], input=master, text=True, check=True)
        subprocess.run(["ip", "-n", self.relay, "-batch", "-"], input=relay, text=True, check=True)
        for k in range(pairs):
            self.links.append((f"vm{k}", f"vs{k}"))
            self.wait_until_up(self.relay, f"vs{k}")

    @staticmethod
    def wait_until_up(namespace, link):
        """The carrier of a new veth pair comes a moment after both ends are up."""
        deadline = time.monotonic() + DEADLINE
        while "state UP" not in run("ip", "-n", namespace, "-o", "link", "show", link).stdout:
            if time.monotonic() > deadline:
                raise RuntimeError(f"{link} did not come up")
            time.sleep(0.05)

    def relay_mac(self, k=0):
        out = run("ip", "-n", self.relay, "-o", "link", "show", self.links[k][1]).stdout
        mac = out.split("link/ether ")[1].split()[0]
        return bytes(int(b, 16) for b in mac.split(":"))

    def close(self):
        for ns in (self.master, self.relay):
            run("ip", "netns", "del", ns, check=False)


class Ptp4l:
    """ptp4l as master on one interface of namespace M, UDP IPv4, software
    time stamps, fast intervals."""

    CONFIG = """[global]
masterOnly 1
priority1 1
logSyncInterval -3
logAnnounceInterval -2
logMinDelayReqInterval -3
network_transport UDPv4
time_stamping software
domainNumber 0
[{interface}]
"""

    def __init__(self, topology, interface="vm0"):
        self.dir = tempfile.TemporaryDirectory()
        path = os.path.join(self.dir.name, "ptp4l.cfg")
        with open(path, "w") as f:
            f.write(self.CONFIG.format(interface=interface))
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", topology.master, "ptp4l", "-f", path, "-m", "-q"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        deadline = time.monotonic() + DEADLINE
        while time.monotonic() < deadline:
            try:
                line = self.lines.get(timeout=deadline - time.monotonic())
            except queue.Empty:
                break
            if "assuming the grand master role" in line:
                return
        self.close()
        raise RuntimeError("ptp4l did not become master")

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line)

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.dir.cleanup()


def decode_log_records(data):
    """The log records of a byte stream; raises if the stream is misframed."""
    records = []
    pos = 0
    while pos < len(data):
        if len(data) - pos < 2:
            raise ValueError(f"truncated log record at {pos}")
        (size,) = struct.unpack_from(">H", data, pos)
        body = data[pos + 2:pos + 2 + size]
        if len(body) != size:
            raise ValueError(f"truncated log record at {pos}")
        level = body[0]
        (flen,) = struct.unpack_from(">H", body, 1)
        file = body[3:3 + flen].decode()
        (mlen,) = struct.unpack_from(">H", body, 3 + flen)
        module = body[5 + flen:5 + flen + mlen].decode()
        (line,) = struct.unpack_from(">I", body, 5 + flen + mlen)
        text = body[9 + flen + mlen:].decode()
        records.append((LEVELS.get(level, level), module, text, file, line))
        pos += 2 + size
    return records


class Relay:
    """The relay in namespace R, its records read by threads. With
    named_pipes, the channels are local stream sockets the harness listens
    on, as a pipe server would."""

    def __init__(self, program, topology, args=(), named_pipes=False, stdin=None, stderr_file=None):
        self.records = queue.Queue()
        self.log_bytes = bytearray()
        self.log_lock = threading.Condition()
        self.log_done = False
        self.out_done = threading.Event()
        self.dir = tempfile.TemporaryDirectory()
        command = ["ip", "netns", "exec", topology.relay, program, *args]
        if named_pipes == "fifo":
            paths = {name: os.path.join(self.dir.name, name) for name in ("in", "out", "err")}
            for name, path in paths.items():
                os.mkfifo(path, 0o600)
                command += [f"--pipe-{name}", path]
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
            # A FIFO opens when both ends do: in the order the relay opens them.
            log = open(paths["err"], "rb", buffering=0)
            self.input = open(paths["in"], "wb", buffering=0)
            output = open(paths["out"], "rb", buffering=0)
            self._files = (log, output)
        elif named_pipes:
            listeners = {}
            for name in ("in", "out", "err"):
                path = os.path.join(self.dir.name, name)
                listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                listener.bind(path)
                listener.listen(1)
                listeners[name] = listener
                command += [f"--pipe-{name}", path]
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
            conns = {}
            for name, listener in listeners.items():
                listener.settimeout(DEADLINE)
                conns[name], _ = listener.accept()
                listener.close()
            self.input = conns["in"].makefile("wb", buffering=0)
            output, log = conns["out"].makefile("rb", buffering=0), conns["err"].makefile("rb", buffering=0)
            self._sockets = conns
        else:
            self.process = subprocess.Popen(command, stdin=stdin if stdin is not None else subprocess.PIPE,
                                            stdout=subprocess.PIPE,
                                            stderr=stderr_file if stderr_file is not None else subprocess.PIPE)
            self.input = self.process.stdin
            output, log = self.process.stdout, self.process.stderr
        threading.Thread(target=self._read_records, args=(output,), daemon=True).start()
        if log is not None:
            threading.Thread(target=self._read_log, args=(log,), daemon=True).start()
        else:
            self.log_done = True

    def _read_exact(self, stream, count):
        data = b""
        while len(data) < count:
            chunk = stream.read(count - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def _read_records(self, stream):
        while True:
            header = self._read_exact(stream, 3)
            if header is None:
                break
            size, kind = struct.unpack(">HB", header)
            body = self._read_exact(stream, size)
            if body is None:
                self.records.put(("truncated", header))
                break
            self.records.put((kind, body, time.monotonic_ns()))
        self.out_done.set()
        self.records.put(None)

    def _read_log(self, stream):
        while True:
            chunk = stream.read1(65536) if hasattr(stream, "read1") else stream.read(65536)
            with self.log_lock:
                if not chunk:
                    self.log_done = True
                    self.log_lock.notify_all()
                    return
                self.log_bytes += chunk
                self.log_lock.notify_all()

    def logs(self):
        with self.log_lock:
            data = bytes(self.log_bytes)
        # A record may be arriving; decode only whole ones.
        pos, whole = 0, 0
        while len(data) - pos >= 2:
            (size,) = struct.unpack_from(">H", data, pos)
            if len(data) - pos - 2 < size:
                break
            pos += 2 + size
            whole = pos
        return decode_log_records(data[:whole])

    def wait_log(self, predicate, what):
        deadline = time.monotonic() + DEADLINE
        with self.log_lock:
            while True:
                for record in self.logs():
                    if predicate(record):
                        return record
                if self.log_done or time.monotonic() > deadline:
                    raise AssertionError(f"no log record {what}; got {self.logs()}")
                self.log_lock.wait(timeout=0.2)

    def next_record(self, predicate=lambda r: True, what="record"):
        deadline = time.monotonic() + DEADLINE
        while True:
            remaining = deadline - time.monotonic()
            try:
                record = self.records.get(timeout=max(remaining, 0.01))
            except queue.Empty:
                record = None
            if record is None:
                raise AssertionError(f"no {what} before the output ended or the deadline")
            if predicate(record):
                return record

    def send(self, data):
        self.input.write(data)
        self.input.flush()

    def close_input(self):
        self.input.close()

    def finish(self):
        """Waits for the relay to end; returns its exit status."""
        try:
            status = self.process.wait(timeout=DEADLINE)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("relay did not end")
        deadline = time.monotonic() + DEADLINE
        with self.log_lock:
            while not self.log_done and time.monotonic() < deadline:
                self.log_lock.wait(timeout=0.2)
        return status

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            try:
                if stream:
                    stream.close()
            except OSError:
                pass
        for conn in getattr(self, "_sockets", {}).values():
            conn.close()
        for file in getattr(self, "_files", ()):
            file.close()
        if getattr(self, "_files", None) is not None and not self.input.closed:
            self.input.close()
        self.dir.cleanup()


def ptp_header(message_type, length, clock_identity, sequence_id, domain=0, version=2, port=1, control=0):
    return struct.pack(">BBHBBHqI8sHHBb", message_type & 0x0F, version, length, domain, 0, 0, 0, 0,
                       clock_identity, port, sequence_id, control, 0x7F)


def delay_req(clock_identity, sequence_id, domain=0):
    return ptp_header(1, 44, clock_identity, sequence_id, domain=domain, control=1) + bytes(10)


def delay_resp(source_identity, requesting_identity, sequence_id):
    return (ptp_header(9, 54, source_identity, sequence_id, control=3) + bytes(10) +
            requesting_identity + struct.pack(">H", 1))


def sync(clock_identity, sequence_id):
    return ptp_header(0, 44, clock_identity, sequence_id) + bytes(10)


def data_record(kind, interface, timestamp, message):
    body = struct.pack(">BQ", interface, timestamp) + message
    return struct.pack(">HB", len(body), kind) + body


def inject(topology, datagrams, port=319, interface_address="198.51.100.1", destination=PTP_GROUP):
    """Sends datagrams from namespace M out of the interface with that address."""
    script = (
        "import socket,sys\n"
        "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
        f"s.setsockopt(socket.IPPROTO_IP,socket.IP_MULTICAST_IF,socket.inet_aton('{interface_address}'))\n"
        # Not looped back to the master, which must not see foreign messages.
        "s.setsockopt(socket.IPPROTO_IP,socket.IP_MULTICAST_LOOP,0)\n"
        f"s.bind(('{interface_address}',0))\n"
        "data=sys.stdin.buffer.read()\n"
        "pos=0\n"
        "while pos<len(data):\n"
        " n=int.from_bytes(data[pos:pos+4],'big');pos+=4\n"
        f" s.sendto(data[pos:pos+n],('{destination}',{port}));pos+=n\n")
    payload = b"".join(len(d).to_bytes(4, "big") + d for d in datagrams)
    subprocess.run(["ip", "netns", "exec", topology.master, "/usr/bin/python3", "-c", script], input=payload,
                   check=True)


class Sniffer:
    """Reads, in namespace M, the IPv4 header of the first UDP datagram to
    the given port that arrives on vm0; ttl() gives its time-to-live."""

    SCRIPT = """
import socket, struct, sys
s = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(0x0800))
s.bind(("vm0", 0x0800))
s.settimeout(10)
print("ready", flush=True)
while True:
    packet = s.recv(65535)
    header = (packet[0] & 15) * 4
    if packet[9] == 17 and struct.unpack_from(">H", packet, header + 2)[0] == int(sys.argv[1]):
        print(packet[8], flush=True)
        break
"""

    def __init__(self, topology, port):
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", topology.master, "/usr/bin/python3", "-c", self.SCRIPT, str(port)],
            stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise RuntimeError("sniffer did not start")

    def ttl(self):
        line = self.process.stdout.readline().strip()
        self.process.wait(timeout=DEADLINE)
        self.process.stdout.close()
        return int(line) if line else None
