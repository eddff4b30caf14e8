"""The resolver under load: mgfilter serve against unbound on loopback,
dnsperf at the highest rate it holds without losing an answer, a checker
sampling verdicts, malformed packets beside them, the settings saved every
few seconds with the rules flipping, the upstream stopped and started twice.
Prints a table; exits 1 when a limit held is broken.

usage: soak_resolver.py MGFILTER FUZZ_CORPUS [--minutes M] [--hold crashes,hangs,verdicts]
(SOAK_MINUTES, default 60, when --minutes is not given)"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "resolver"))
import soakparts as parts  # noqa: E402
import soakreport as report  # noqa: E402
import soakrules as rules  # noqa: E402

ALL_LIMITS = ["crashes", "hangs", "verdicts", "growth", "reload", "throughput"]
SAVE_EVERY = (2.0, 4.0)  # seconds, drawn each time: no beat with the resolver's own checks
FAMILY_LOOKUPS_A_DAY = 30000  # a home network of a few people, phones and computers


def dnsperf(port, datafile, seconds, rate=None, timeout=6):
    args = ["dnsperf", "-s", "127.0.0.1", "-p", str(port), "-d", datafile, "-l", "%g" % seconds, "-t", str(timeout),
            "-q", "2000", "-b", "4096"]
    if rate:
        args += ["-Q", str(int(rate))]
    start = time.monotonic()
    # dnsperf waits out its timeout for a lost answer: the load's time is the time asked.
    out = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=seconds + 60).stdout
    end = time.monotonic()
    text = out.decode("utf-8", "replace")

    def num(label):
        m = re.search(label + r":\s+([\d.]+)", text)
        return float(m.group(1)) if m else 0.0
    return {"start": start, "end": end, "seconds": seconds, "sent": int(num("Queries sent")), "completed": int(num("Queries completed")),
            "lost": int(num("Queries lost")), "qps": num("Queries per second")}


def write_mix(path, names):
    """The load: allowed names (a hot set and a cycle too long for the cache),
    names the rules block, search engines, HTTPS lookups, the canary."""
    with open(path, "w") as f:
        for i in range(names):
            k = i % 20
            if k < 8:
                f.write("hot%d.load.test A\n" % (i % 2000))
            elif k < 12:
                f.write("cold%d.load.test %s\n" % (i, "AAAA" if k == 11 else "A"))
            elif k < 15:
                f.write("%s A\n" % ("listed.test", "www.listed.test", "blocked.test")[k - 12])
            elif k < 17:
                f.write("%s A\n" % ("www.google.com", "www.bing.com")[k - 15])
            elif k < 19:
                f.write("hot%d.load.test HTTPS\n" % (i % 2000))
            else:
                f.write("use-application-dns.net A\n")


def find_rate(port, datafile, probe):
    """The highest rate held for probe seconds without a lost answer: down
    from the ceiling in steps, then once between the step held and the one above."""
    def held(rate):
        r = dnsperf(port, datafile, probe, rate, timeout=2)
        tried.append((int(rate), r["lost"], int(r["qps"])))
        return r["lost"] == 0 and r["qps"] >= 0.97 * rate

    tried = []
    ceiling = dnsperf(port, datafile, probe, timeout=2)["qps"]
    above = ceiling
    for share in (0.8, 0.6, 0.45, 0.33, 0.25, 0.18, 0.13, 0.09, 0.06, 0.04):
        rate = ceiling * share
        if held(rate):
            between = (rate + above) / 2
            return (between if held(between) else rate), ceiling, tried
        above = rate
    return ceiling * 0.03, ceiling, tried


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mgfilter")
    ap.add_argument("corpus")
    ap.add_argument("--minutes", type=float, default=float(os.environ.get("SOAK_MINUTES", "60")))
    ap.add_argument("--hold", default=",".join(ALL_LIMITS))
    ap.add_argument("--figures", help="a file for the samples of /proc: seconds, KiB, fds, threads, queries")
    a = ap.parse_args()
    hold = set(a.hold.split(","))
    total = a.minutes * 60
    scale = min(1.0, a.minutes / 60)
    warmup, window = 300 * scale, 600 * scale
    segment = max(5.0, min(60.0, total / 12))
    probe = 3 if a.minutes >= 10 else 2
    outage = max(4.0, min(20.0, total * 0.04))

    d = tempfile.mkdtemp(prefix="mg-soak-resolver-")
    settings = os.path.join(d, "settings.txt")
    saves = []

    def save(serial):
        tmp = settings + ".new"
        with open(tmp, "w") as f:
            f.write(rules.settings_text(serial))
        # The time before the rename: the resolver may read the file before this thread runs again.
        when = time.monotonic()
        os.replace(tmp, settings)  # a save is whole: the file is never read half written
        saves.append((when, serial))

    save(0)
    lists = os.path.join(d, "lists")
    os.mkdir(lists)
    with open(os.path.join(lists, "adult_domains.txt"), "w") as f:
        f.write("listed.test\n")
    upstream = parts.Upstream(d, rules.UPSTREAM_DATA + ["load.test. 300 IN A 192.0.2.1"], {"load.test.": "redirect"})
    resolver = parts.Resolver(a.mgfilter, settings, lists, upstream.port, os.path.join(d, "serve.log"))
    mix = os.path.join(d, "mix.txt")
    write_mix(mix, 400000)

    halt = threading.Event()
    checkers = [parts.Checker(resolver.port, rules.SAMPLES, tcp, halt, 0.02 if not tcp else 0.05)
                for tcp in (False, True)]
    malformed = parts.Malformed(resolver.port, a.corpus, 200, halt)
    figures = []  # (time, rss KiB, fds, threads, queries so far)
    crashed = []
    done_queries = [0]

    def sample():
        while not halt.wait(2.0 if a.minutes < 30 else 5.0):
            f = parts.proc_figures(resolver.proc.pid)
            if f is None or not resolver.alive():
                crashed.append(time.monotonic())
                halt.set()
                return
            figures.append((time.monotonic(),) + f + (done_queries[0],))

    sampler = threading.Thread(target=sample, daemon=True)
    for th in checkers + [malformed, sampler]:
        th.start()

    segments, code = [], 1
    try:
        rate, ceiling, tried = find_rate(resolver.port, mix, probe)
        start = time.monotonic()
        end = start + total
        downs_at = [start + total * 0.35, start + total * 0.65]

        def flip():
            serial, rng = 1, random.Random(32)
            while not halt.wait(rng.uniform(*SAVE_EVERY)) and time.monotonic() < end - 3:
                save(serial)
                serial += 1

        def outages():
            for at in downs_at:
                if halt.wait(max(0.0, at - time.monotonic())):
                    return
                upstream.stop()
                halt.wait(outage)
                upstream.start()

        side = [threading.Thread(target=flip, daemon=True), threading.Thread(target=outages, daemon=True)]
        for th in side:
            th.start()
        while not halt.is_set() and time.monotonic() < end - 1:
            g = dnsperf(resolver.port, mix, min(segment, end - time.monotonic()), rate)
            segments.append(g)
            print("%6.0f s: sent %d, answered %d, lost %d, %.0f/s" % (g["end"] - start, g["sent"], g["completed"],
                                                                   g["lost"], g["qps"]), flush=True)
            done_queries[0] += g["sent"]
        halt.set()
        for th in side + checkers + [malformed, sampler]:
            th.join(parts.HANG_SECONDS + 10)
        finish = time.monotonic()
        code = print_table(locals(), hold)
        if a.figures:
            with open(a.figures, "w") as f:
                for row in figures:
                    f.write("%.1f %d %d %d %d\n" % ((row[0] - start,) + row[1:]))
    finally:
        halt.set()
        stopped = resolver.stop()
        upstream.close()
        if stopped != 0:
            print("mgfilter serve ended with %s" % stopped)
            code = 1
        print(resolver.text().splitlines()[-1] if resolver.text() else "")
        if code == 0:
            shutil.rmtree(d, ignore_errors=True)
        else:
            with open(os.path.join(d, "saves.txt"), "w") as f:
                f.writelines("%.3f %d\n" % s for s in saves)
            print("kept for a look: %s (serve.log, saves.txt)" % d)
    return code


def print_table(v, hold):
    a, start, finish = v["a"], v["start"], v["finish"]
    segments, checkers, upstream = v["segments"], v["checkers"], v["upstream"]
    samples = sorted(r for c in checkers for r in c.results)
    reloads = v["resolver"].reloads()
    saves = v["saves"]
    seen = report.reload_times(saves, reloads)
    wrong = report.wrong_verdicts(samples, saves, seen)
    servfail = sum(1 for s in samples if s[4] == "SERVFAIL" and not upstream.was_down(s[0] - 6, s[1]))
    hangs, quiet = 0, 0
    gone = v["crashed"][0] if v["crashed"] else float("inf")
    for c in checkers:
        for sent, _, _ in c.unanswered:
            if sent + parts.HANG_SECONDS > gone:
                continue  # asked of a resolver that crashed meanwhile
            if upstream.was_down(sent, sent + parts.HANG_SECONDS):
                quiet += 1
            else:
                hangs += 1
    crashes = len(v["crashed"])
    waits = [h - w for (w, _), h in zip(saves[1:], seen[1:]) if h is not None]
    unseen = sum(1 for h in seen[1:] if h is None)
    slowest = max(waits) if waits else 0.0
    sent = sum(g["sent"] for g in segments)
    completed = sum(g["completed"] for g in segments)
    lost = sum(g["lost"] for g in segments)
    in_outage = sum(g["lost"] for g in segments if upstream.was_down(g["start"] - 6, g["end"]))
    warm_end = start + v["warmup"]
    grown = report.growth([f for f in v["figures"] if f[0] >= warm_end], warm_end, finish)
    first = report.window_rate(segments, start, start + v["window"])
    last = report.window_rate(segments, finish - v["window"], finish + 1)
    ratio = last / first if first else 0.0
    minutes = (finish - start) / 60

    print()
    print("Resolver soak: mgfilter serve (adult filter on and off in turn, the full list image mapped) against")
    print("unbound on loopback; dnsperf at %d queries/s (the ramp's ceiling %d/s; held without loss: %s)"
          % (v["rate"], v["ceiling"], ", ".join("%d/s lost %d" % (r, l) for r, l, _ in v["tried"])))
    print("for %.1f minutes, the settings saved every %g to %g s (%d saves), the upstream stopped twice for %.0f s,"
          % ((minutes,) + SAVE_EVERY + (len(saves) - 1, v["outage"])))
    print("%d malformed packets beside, %d lookups sampled by the checker (UDP and TCP)."
          % (v["malformed"].sent, len(samples)))
    if a.minutes < 60:
        print("A short run: warm-up %.0f s and throughput windows of %.0f s (an hour's 5 and 10 minutes scaled)."
              % (v["warmup"], v["window"]))
    per_minute = v["rate"] * 60
    print("One minute at this rate is %d lookups, %.1f days of a family's lookups at about %d a day."
          % (per_minute, per_minute / FAMILY_LOOKUPS_A_DAY, FAMILY_LOOKUPS_A_DAY))
    print()
    rows = [
        ("queries made by dnsperf", "%d" % sent, "", None),
        ("answered", "%d" % completed, "", None),
        ("lost (of them while the upstream was down)", "%d (%d)" % (lost, in_outage), "", None),
        ("checker lookups unanswered 30 s while the upstream was down", "%d" % quiet, "", None),
        ("lookups the rules let through answered SERVFAIL, upstream up", "%d" % servfail, "", None),
        ("wrong verdicts", "%d" % len(wrong), "0", ("verdicts", len(wrong) == 0)),
        ("crashes of the resolver", "%d" % crashes, "0", ("crashes", crashes == 0)),
        ("hangs (a lookup unanswered 30 s, upstream up)", "%d" % hangs, "0", ("hangs", hangs == 0)),
    ]
    for label, (a0, b0, g) in zip(("resident memory (KiB)", "open fds", "threads"), grown):
        rows.append(("%s after warm-up -> end" % label, "%d -> %d (%+.2f %%)" % (a0, b0, g), "<= 1 %",
                     ("growth", g <= 1.0)))
    rows.append(("slowest settings reload (s); saves never seen", "%.3f; %d" % (slowest, unseen), "<= 1 s; 0",
                 ("reload", slowest <= report.RELOAD_BOUND and unseen == 0)))
    rows.append(("answers/s, last window vs first", "%.0f / %.0f = %.3f" % (last, first, ratio), ">= 0.95",
                 ("throughput", ratio >= 0.95)))
    print("| | measured | limit | holds |")
    print("| --- | ---: | ---: | --- |")
    broken = 0
    for label, value, limit, check in rows:
        mark = ""
        if check:
            name, ok = check
            mark = "yes" if ok else "NO"
            if name not in hold:
                mark += " (not held in this run)"
            elif not ok:
                broken += 1
        print("| %s | %s | %s | %s |" % (label, value, limit, mark))
    for w in wrong[:10]:
        print("wrong: at %.3f %s %s -> %s %s (rules of saves %s)" % (w[0] - start, w[1], w[2], w[3], w[4], w[5]))
    bent = sum(c.bent for c in checkers)
    if bent:
        print("answers the checker could not read: %d" % bent)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
