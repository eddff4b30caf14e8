"""mgfilter serve against dnsmasq forwarding to the same upstream (unbound
answering every name under bench. from local data, on a loopback port of its
own), measured with dnsperf in one run:

  - the highest rate each holds without losing an answer, with a warm cache
    (a thousand names asked again and again) and a cold one (every name new);
  - the median and 99th-percentile latency at a rate both hold, taken in
    rounds that alternate between the two;
  - resident memory at the end, ours with the full list image mapped.

usage: resolver_bench.py MGFILTER LIST_IMAGE"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "resolver"))
import dnstestlib as t  # noqa: E402

PROBE_SECONDS = 3
LATENCY_RATE = 2000
# Latencies differ by microseconds between the two: each is taken in
# rounds that alternate between them, and the median of the rounds kept.
LATENCY_ROUNDS = 11
CACHE = 10000


def dnsperf(port, datafile, seconds=None, rate=None, verbose=False, runs=None):
    args = ["dnsperf", "-s", "127.0.0.1", "-p", str(port), "-d", datafile, "-t", "2", "-q", "500", "-b", "4096"]
    if seconds:
        args += ["-l", str(seconds)]
    if runs:
        args += ["-n", str(runs)]
    if rate:
        args += ["-Q", str(int(rate))]
    if verbose:
        args.append("-v")
    out = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120).stdout
    sent = int(re.search(r"Queries sent:\s+(\d+)", out).group(1))
    lost = int(re.search(r"Queries lost:\s+(\d+)", out).group(1))
    qps = float(re.search(r"Queries per second:\s+([\d.]+)", out).group(1))
    latencies = [float(m) for m in re.findall(r"^> \S+ \S+ \S+ ([\d.]+)$", out, re.M)] if verbose else []
    return sent, lost, qps, latencies


class Names:
    """Query files: warm (the same thousand names), and cold ones whose
    names are never asked twice in the run."""

    def __init__(self, d):
        self.d = d
        self.warm = os.path.join(d, "warm.txt")
        with open(self.warm, "w") as f:
            for i in range(1000):
                f.write("w%d.bench A\n" % i)
        self.serial = 0

    def cold(self, count):
        self.serial += 1
        path = os.path.join(self.d, "cold-%d.txt" % self.serial)
        with open(path, "w") as f:
            for i in range(count):
                f.write("c%d-%d.bench A\n" % (self.serial, i))
        return path


def highest_rate(port, names, warm):
    """The highest rate (queries a second) held for PROBE_SECONDS without a lost answer."""
    def probe(rate):
        # Another process on the machine can take the CPU long enough to
        # lose a burst: a rate that fails is tried once more.
        for _ in range(2):
            data = names.warm if warm else names.cold(int((rate or 200000) * PROBE_SECONDS * 1.2) + 1000)
            sent, lost, qps, _ = dnsperf(port, data, seconds=PROBE_SECONDS, rate=rate)
            held = lost == 0 and (rate is None or qps >= 0.97 * rate)
            if held or rate is None:
                return held, qps
        return False, qps

    _, ceiling = probe(None)
    ok, _ = probe(ceiling * 0.98)
    if ok:
        return ceiling * 0.98
    low, high = 0.0, ceiling
    for _ in range(6):
        mid = (low + high) / 2
        ok, _ = probe(mid)
        if ok:
            low = mid
        else:
            high = mid
    return low


def latency(port, names, warm):
    data = names.warm if warm else names.cold(LATENCY_RATE * PROBE_SECONDS + 1000)
    _, _, _, lat = dnsperf(port, data, seconds=PROBE_SECONDS, rate=LATENCY_RATE, verbose=True)
    lat.sort()
    if not lat:
        return float("nan"), float("nan")
    return lat[len(lat) // 2] * 1000, lat[min(len(lat) - 1, int(len(lat) * 0.99))] * 1000


def median(values):
    v = sorted(values)
    return v[len(v) // 2]


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    mgfilter, image = sys.argv[1], sys.argv[2]
    d = tempfile.mkdtemp(prefix="mg-resolver-bench-")
    upstream = t.Unbound(d, extra_data=["bench. 300 IN A 192.0.2.1"], zone_type={"bench.": "redirect"})
    settings = os.path.join(d, "settings.txt")
    with open(settings, "w") as f:
        f.write("Enable adult filter:1\n")
    ours = t.Serve(mgfilter, d, settings, [upstream.port])
    port = t.free_port()
    dnsmasq = subprocess.Popen(["dnsmasq", "-k", "--conf-file=/dev/null", "--port=%d" % port,
                                "--listen-address=127.0.0.1", "--bind-interfaces", "--no-resolv", "--no-hosts",
                                "--server=127.0.0.1#%d" % upstream.port, "--cache-size=%d" % CACHE,
                                "--dns-forward-max=10000", "--pid-file=", "--user=root"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t.wait_for_udp(port)
    names = Names(d)
    servers = [("mgfilter serve", ours.port, ours.proc.pid), ("dnsmasq", port, dnsmasq.pid)]
    rows = {label: {} for label, _, _ in servers}

    def latencies(warm):
        kind = "warm" if warm else "cold"
        rounds = {label: ([], []) for label, _, _ in servers}
        for _ in range(LATENCY_ROUNDS):
            for label, p, _ in servers:
                p50, p99 = latency(p, names, warm)
                rounds[label][0].append(p50)
                rounds[label][1].append(p99)
        for label, (p50s, p99s) in rounds.items():
            rows[label][kind + "50"], rows[label][kind + "99"] = median(p50s), median(p99s)

    try:
        for label, p, _ in servers:
            dnsperf(p, names.warm, runs=2)  # the warm names into the cache
            rows[label]["warm"] = highest_rate(p, names, True)
        latencies(True)
        # Then every name new: the cache fills and the upstream is asked.
        for label, p, _ in servers:
            rows[label]["cold"] = highest_rate(p, names, False)
        latencies(False)
        for label, _, pid in servers:
            rows[label]["rss"] = rss_kib(pid)
    finally:
        ours.stop()
        dnsmasq.terminate()
        dnsmasq.wait(10)
        upstream.stop()
        shutil.rmtree(d, ignore_errors=True)

    us, them = rows["mgfilter serve"], rows["dnsmasq"]
    image_kib = os.path.getsize(image) // 1024
    print("Resolver: mgfilter serve (adult filter on, full list image mapped) against dnsmasq %s," % dnsmasq_version())
    print("both forwarding to one unbound on loopback; dnsperf, %d s a probe; caches of %d answers;" % (PROBE_SECONDS, CACHE))
    print("latencies the median of %d rounds alternating between the two" % LATENCY_ROUNDS)
    print()
    print("| | mgfilter serve | dnsmasq | holds |")
    print("| --- | ---: | ---: | --- |")
    checks = [
        ("queries/s, warm cache (no answer lost)", "warm", "%.0f", lambda a, b: a >= b),
        ("queries/s, cold cache (no answer lost)", "cold", "%.0f", lambda a, b: a >= b),
        ("median latency, warm, at %d/s (ms)" % LATENCY_RATE, "warm50", "%.3f", lambda a, b: a <= b),
        ("99th percentile, warm, at %d/s (ms)" % LATENCY_RATE, "warm99", "%.3f", lambda a, b: a <= b),
        ("median latency, cold, at %d/s (ms)" % LATENCY_RATE, "cold50", "%.3f", lambda a, b: a <= b),
        ("99th percentile, cold, at %d/s (ms)" % LATENCY_RATE, "cold99", "%.3f", lambda a, b: a <= b),
    ]
    failed = 0
    for title, key, fmt, good in checks:
        ok = good(us[key], them[key])
        failed += not ok
        print("| %s | %s | %s | %s |" % (title, fmt % us[key], fmt % them[key], "yes" if ok else "NO"))
    limit = 2 * them["rss"] + image_kib
    ok = us["rss"] <= limit
    failed += not ok
    print("| resident memory (KiB); ours at most 2 x dnsmasq's + the image's %d | %d | %d | %s |"
          % (image_kib, us["rss"], them["rss"], "yes" if ok else "NO"))
    return 1 if failed else 0


def dnsmasq_version():
    out = subprocess.run(["dnsmasq", "--version"], stdout=subprocess.PIPE, text=True).stdout
    m = re.search(r"version (\S+)", out)
    return m.group(1) if m else "?"


if __name__ == "__main__":
    sys.exit(main())
