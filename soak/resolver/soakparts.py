"""The parts of the resolver soak that run beside dnsperf: the resolver and
its log, the upstream that is stopped and started, the checker, the
sender of malformed packets and the sampler of /proc."""
import os
import random
import re
import signal
import socket
import struct
import subprocess
import threading
import time

import dnstestlib as t
import soakwire as wire

HANG_SECONDS = 30


class Resolver:
    """mgfilter serve, its log read as it comes with the time of each line."""

    def __init__(self, mgfilter, settings, lists, upstream_port, logpath):
        self.port = t.free_port()
        args = [mgfilter, "serve", "--settings", settings, "--lists", lists, "--listen", "127.0.0.1:%d" % self.port,
                "--upstream", "127.0.0.1:%d" % upstream_port]
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.lines = []  # (monotonic time, line)
        self.lock = threading.Lock()
        self.log = open(logpath, "w")
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        end = time.monotonic() + 30
        while not any("listening on" in l for _, l in self.snapshot()):
            if self.proc.poll() is not None or time.monotonic() > end:
                raise RuntimeError("mgfilter serve did not start: %s" % self.text())
            time.sleep(0.05)

    def _read(self):
        for raw in self.proc.stderr:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            now = time.monotonic()
            with self.lock:
                self.lines.append((now, line))
            self.log.write("%.3f %s\n" % (now, line))
            self.log.flush()

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def text(self):
        return "\n".join(l for _, l in self.snapshot())

    def reloads(self):
        """(time, length read) of every reload the log told of."""
        out = []
        for when, line in self.snapshot():
            m = re.search(r"settings read again \((\d+) bytes\)", line)
            if m:
                out.append((when, int(m.group(1))))
        return out

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            code = self.proc.wait(15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait(5)
            code = "hung at stop (killed)"
        self.reader.join(5)
        self.log.close()
        return code


class Upstream:
    """unbound on a port of its own, stopped and started again on it."""

    def __init__(self, workdir, extra_data, zone_type):
        self.server = t.Unbound(workdir, extra_data=extra_data, zone_type=zone_type)
        self.port = self.server.port
        self.downs = []  # [start, end or None], monotonic
        self.lock = threading.Lock()

    def stop(self):
        with self.lock:
            self.downs.append([time.monotonic(), None])
        self.server.proc.terminate()
        self.server.proc.wait(10)

    def start(self):
        self.server.proc = subprocess.Popen(["unbound", "-d", "-c", self.server.conf], stdout=self.server.log,
                                            stderr=subprocess.STDOUT)
        t.wait_for_udp(self.port, seconds=20)
        with self.lock:
            self.downs[-1][1] = time.monotonic()

    def was_down(self, start, end):
        with self.lock:
            return any(d0 <= end and (d1 is None or d1 >= start) for d0, d1 in self.downs)

    def close(self):
        if self.server.proc.poll() is None:
            self.server.stop()


class Checker(threading.Thread):
    """Asks the sampled lookups one after another over UDP (sent again each
    second) or TCP, and keeps (sent, answered, name, type, rcode, records)."""

    def __init__(self, port, samples, tcp, stop, pause):
        super().__init__(daemon=True)
        self.port, self.samples, self.tcp, self.halt, self.pause = port, samples, tcp, stop, pause
        self.results = []
        self.unanswered = []  # (sent, name, type)
        self.bent = 0  # answers that could not be read
        self.refused = 0
        self.rng = random.Random(30 + tcp)

    def run(self):
        qid = 0
        while not self.halt.is_set():
            name, qtype = self.rng.choice(self.samples)
            qid = (qid + 1) & 0xFFFF
            packet = wire.query(qid, name, qtype)
            sent = time.monotonic()
            got = self._tcp(packet) if self.tcp else self._udp(packet, qid)
            done = time.monotonic()
            if got is None:
                self.unanswered.append((sent, name, qtype))
            elif got == "refused":
                self.refused += 1
            elif got == "bent":
                self.bent += 1
            else:
                self.results.append((sent, done, name, qtype, got[1], got[3]))
            self.halt.wait(self.pause)

    def _udp(self, packet, qid):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.settimeout(1.0)
        end = time.monotonic() + HANG_SECONDS
        try:
            while time.monotonic() < end:
                s.sendto(packet, ("127.0.0.1", self.port))
                try:
                    while True:
                        data = s.recv(4096)
                        a = wire.answer(data)
                        if a is None:
                            return "bent"
                        if a[0] == qid:
                            return a
                except socket.timeout:
                    continue
            return None
        finally:
            s.close()

    def _tcp(self, packet):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=HANG_SECONDS) as s:
                s.sendall(struct.pack(">H", len(packet)) + packet)
                data = b""
                while len(data) < 2 or len(data) < 2 + struct.unpack(">H", data[:2])[0]:
                    chunk = s.recv(65535)
                    if not chunk:
                        return None
                    data += chunk
                a = wire.answer(data[2:2 + struct.unpack(">H", data[:2])[0]])
                return "bent" if a is None else a
        except ConnectionRefusedError:
            return "refused"  # nobody listens: the resolver is gone, counted as a crash
        except OSError:
            return None


class Malformed(threading.Thread):
    """Bent packets from the DNS parsers' fuzz seeds, over UDP and TCP, at
    about rate a second."""

    def __init__(self, port, corpus, rate, stop):
        super().__init__(daemon=True)
        self.port, self.rate, self.halt = port, rate, stop
        self.seeds = []
        for root, _, files in os.walk(corpus):
            if os.path.basename(root).startswith(("dns", "resolver")):
                for name in sorted(files):
                    with open(os.path.join(root, name), "rb") as f:
                        self.seeds.append(f.read()[:4096])
        if not self.seeds:
            raise RuntimeError("no seeds under " + corpus)
        self.rng = random.Random(31)
        self.sent = 0

    def packet(self):
        rng = self.rng
        p = bytearray(rng.choice(self.seeds))
        for _ in range(rng.randint(1, 6)):
            how = rng.randint(0, 3)
            if how == 0 and p:
                p[rng.randrange(len(p))] = rng.randrange(256)
            elif how == 1 and p:
                del p[rng.randrange(len(p)):]
            elif how == 2:
                p.insert(rng.randint(0, len(p)), rng.randrange(256))
            else:
                p[2:4] = bytes([rng.randrange(256), rng.randrange(256)])
        return bytes(p)

    def run(self):
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.setblocking(False)
        tick = 0
        while not self.halt.wait(0.1):
            for _ in range(max(1, self.rate // 10)):
                try:
                    udp.sendto(self.packet(), ("127.0.0.1", self.port))
                    self.sent += 1
                except OSError:
                    pass
            tick += 1
            if tick % 5 == 0:  # and one over TCP, framed or not, twice a second
                p = self.packet()
                try:
                    with socket.create_connection(("127.0.0.1", self.port), timeout=5) as s:
                        s.sendall(struct.pack(">H", len(p)) + p if self.rng.random() < 0.8 else p)
                        s.shutdown(socket.SHUT_WR)
                        s.recv(65535)
                    self.sent += 1
                except OSError:
                    pass
        udp.close()


def proc_figures(pid):
    """(resident KiB, open fds, threads) of the process, or None once it is gone."""
    try:
        rss = threads = 0
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
                elif line.startswith("Threads:"):
                    threads = int(line.split()[1])
        return rss, len(os.listdir("/proc/%d/fd" % pid)), threads
    except OSError:
        return None
