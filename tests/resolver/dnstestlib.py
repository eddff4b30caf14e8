"""What the resolver's end-to-end tests share: free loopback ports, an
upstream server of the test's own (Debian's unbound serving a small local
zone, never recursing), dig, and mgfilter serve started and stopped."""
import os
import signal
import socket
import subprocess
import tempfile
import time

BIG_STRINGS = ["a" * 200, "b" * 200, "c" * 200]  # a TXT answer past 512 bytes

# The zone every test's upstream serves. "." is static: whatever else is
# asked gets "no such name" and no lookup leaves the machine.
LOCAL_DATA = [
    ". 3600 IN SOA ns.test. host.test. 1 3600 600 86400 30",
    "test. 3600 IN SOA ns.test. host.test. 1 3600 600 86400 30",
    "plain.test. 300 IN A 192.0.2.10",
    "cached.test. 300 IN A 192.0.2.11",
    "short.test. 2 IN A 192.0.2.12",
    "listed.test. 300 IN A 192.0.2.13",
    "www.listed.test. 300 IN A 192.0.2.14",
    "forcesafesearch.google.com. 300 IN A 192.0.2.20",
    "www.google.com. 300 IN A 192.0.2.99",
    "use-application-dns.net. 300 IN A 192.0.2.30",
    "plain.test. 300 IN HTTPS 1 . alpn=h2",
    "big.test. 300 IN TXT " + " ".join('"%s"' % s for s in BIG_STRINGS),
]


def free_port():
    """A port free for both UDP and TCP on 127.0.0.1 (and ::1 where there is one)."""
    for _ in range(100):
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        u.bind(("127.0.0.1", 0))
        port = u.getsockname()[1]
        t = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            t.bind(("127.0.0.1", port))
            return port
        except OSError:
            continue
        finally:
            u.close()
            t.close()
    raise RuntimeError("no free port")


def has_ipv6_loopback():
    try:
        s = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
        s.bind(("::1", 0))
        s.close()
        return True
    except OSError:
        return False


def wait_for_udp(port, host="127.0.0.1", seconds=10):
    """Until a DNS server answers on the port."""
    end = time.time() + seconds
    while time.time() < end:
        out = dig(port, "ready.test", extra=["+time=1", "+tries=1"], host=host, check=False)
        if "status:" in out:
            return
        time.sleep(0.1)
    raise RuntimeError("no DNS server came up on port %d" % port)


class Unbound:
    """unbound on a loopback port of its own, serving LOCAL_DATA; rpz_zone:
    a policy zone file to load, the lookups it passes then forwarded to
    another server's port."""

    def __init__(self, workdir, extra_data=(), rpz_zone=None, forward_port=None, zone_type=None):
        self.port = free_port()
        self.conf = os.path.join(workdir, "unbound-%d.conf" % self.port)
        lines = [
            "server:",
            "  interface: 127.0.0.1@%d" % self.port,
            "  port: %d" % self.port,
            "  do-ip6: no",
            "  do-daemonize: no",
            '  username: ""',
            '  chroot: ""',
            '  directory: "%s"' % workdir,
            '  pidfile: ""',
            "  use-syslog: no",
            "  verbosity: 0",
            "  num-threads: 1",
            "  access-control: 127.0.0.0/8 allow",
        ]
        if rpz_zone:
            lines += [
                '  module-config: "respip iterator"',
                "  do-not-query-localhost: no",
                '  local-zone: "test." nodefault',  # unbound answers test. itself otherwise (RFC 6761)
                "rpz:",
                '  name: "rpz.mossgrave."',
                '  zonefile: "%s"' % rpz_zone,
                "forward-zone:",
                '  name: "."',
                "  forward-addr: 127.0.0.1@%d" % forward_port,
            ]
        else:
            lines.append('  local-zone: "." static')
            for zone, kind in (zone_type or {}).items():
                lines.append('  local-zone: "%s" %s' % (zone, kind))
            for d in list(LOCAL_DATA) + list(extra_data):
                lines.append("  local-data: '%s'" % d)
        lines += ["remote-control:", "  control-enable: no"]
        with open(self.conf, "w") as f:
            f.write("\n".join(lines) + "\n")
        self.log = open(os.path.join(workdir, "unbound-%d.log" % self.port), "w")
        self.proc = subprocess.Popen(["unbound", "-d", "-c", self.conf], stdout=self.log, stderr=subprocess.STDOUT)
        try:
            # unbound reads a policy zone of the whole lists in some 15 seconds.
            wait_for_udp(self.port, seconds=120 if rpz_zone else 10)
        except Exception:
            self.stop()
            raise

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.log.close()


class Serve:
    """mgfilter serve on a free loopback port (and ::1's where there is one)."""

    def __init__(self, mgfilter, workdir, settings, upstream_ports, lists=None, ipv6=False):
        self.port = free_port()
        self.ipv6 = ipv6
        args = [mgfilter, "serve", "--settings", settings, "--listen", "127.0.0.1:%d" % self.port]
        if ipv6:
            args += ["--listen", "[::1]:%d" % self.port]
        if lists:
            args += ["--lists", lists]
        for p in upstream_ports:
            args += ["--upstream", "127.0.0.1:%d" % p]
        self.errpath = os.path.join(workdir, "serve-%d.log" % self.port)
        self.err = open(self.errpath, "w")
        self.proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=self.err)
        end = time.time() + 20
        while time.time() < end:
            if self.proc.poll() is not None:
                raise RuntimeError("mgfilter serve ended: " + self.output())
            if "listening on" in self.output():
                return
            time.sleep(0.05)
        raise RuntimeError("mgfilter serve did not start: " + self.output())

    def output(self):
        with open(self.errpath) as f:
            return f.read()

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        """Stops it with SIGTERM; its exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        code = self.proc.wait(10)
        self.err.close()
        return code


def dig(port, name, qtype="A", extra=(), host="127.0.0.1", check=True):
    args = ["dig", "@" + host, "-p", str(port), name, qtype, "+time=3", "+tries=1"] + list(extra)
    out = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=30).stdout
    if check and "status:" not in out:
        raise AssertionError("no answer from port %d:\n%s" % (port, out))
    return out


def status(out):
    for line in out.splitlines():
        if "status:" in line:
            return line.split("status:")[1].split(",")[0].strip()
    return None


def answers(out, qtype=None):
    """The answer section's records as (name, ttl, type, data)."""
    records = []
    section = False
    for line in out.splitlines():
        if line.startswith(";; ANSWER SECTION"):
            section = True
            continue
        if section:
            if not line.strip():
                break
            parts = line.split(None, 4)
            if len(parts) == 5 and (qtype is None or parts[3] == qtype):
                records.append((parts[0], int(parts[1]), parts[3], parts[4]))
    return records


def authority(out):
    records = []
    section = False
    for line in out.splitlines():
        if line.startswith(";; AUTHORITY SECTION"):
            section = True
            continue
        if section:
            if not line.strip():
                break
            parts = line.split(None, 4)
            if len(parts) == 5:
                records.append((parts[0], int(parts[1]), parts[3], parts[4]))
    return records


def workdir():
    return tempfile.mkdtemp(prefix="mg-resolver-")
