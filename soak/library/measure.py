"""The soak host's run watched, and its lines turned into the table.

The host prints `sample MS OPS PRIVATE HANDLES THREADS LIBSOCKETS LIBOPS`
every 5 s, one line per fault seen (wrong, late, hang, crash) and `total`
lines at the end. A host that prints nothing for 90 s, or runs far past its
time, is a hang of the whole process and is ended.
"""
import os
import re
import signal
import subprocess
import threading
import time

SILENCE_S = 90
FULL_MINUTES = 60.0
WARMUP_MINUTES = 5.0
WINDOW_MINUTES = 10.0
GROWTH_LIMIT = 0.01
RELOAD_LIMIT_MS = 1000
THROUGHPUT_LIMIT = 0.95
SHOWN = 12


def run_host(cmd, out, duration_ms):
    """Runs the host; what it printed, how it ended, and Wine's crash report."""
    log_path = os.path.join(out, "host.log")
    err_path = os.path.join(out, "host.err")
    marker = cmd[-1]
    result = {"samples": [], "proc": [], "rest": [], "pid": None, "faults": [], "totals": {}, "ended": False,
              "killed": None, "rc": None, "crash": [], "start": None}
    last = [time.time()]
    with open(log_path, "w") as log, open(err_path, "w") as err:
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=err, text=True, errors="replace")

        def reader():
            for line in proc.stdout:
                last[0] = time.time()
                log.write(line)
                log.flush()
                parts = line.split()
                if not parts:
                    continue
                if parts[0] == "sample" and len(parts) == 8:
                    result["samples"].append([int(x) for x in parts[1:]])
                elif parts[0] == "total" and len(parts) == 3:
                    result["totals"][parts[1]] = int(parts[2])
                elif parts[0] in ("wrong", "late", "hang", "crash", "note"):
                    result["faults"].append(line.rstrip())
                elif parts[0] == "rest" and len(parts) == 6:
                    # At rest for a moment: the process sampled now.
                    pid = result["pid"] or find_process(marker)
                    seen = process_sample(pid) if pid else None
                    if seen:
                        result["rest"].append([int(parts[1]), int(parts[2])] + seen)
                elif parts[0] == "start":
                    result["start"] = line.rstrip()
                elif parts[0] == "end":
                    result["ended"] = True

        t = threading.Thread(target=reader, daemon=True)
        t.start()
        deadline = time.time() + duration_ms / 1000 + 300
        next_look = 0
        while proc.poll() is None:
            time.sleep(1)
            if time.time() >= next_look and result["samples"]:
                next_look = time.time() + 5
                result["pid"] = result["pid"] or find_process(marker)
                seen = process_sample(result["pid"]) if result["pid"] else None
                if seen:
                    # Taken as at the host's last sample: its time and count.
                    result["proc"].append(result["samples"][-1][:2] + seen)
            if time.time() - last[0] > SILENCE_S or time.time() > deadline:
                result["killed"] = "silent for %d s" % SILENCE_S if time.time() <= deadline else "past its time"
                os.kill(proc.pid, signal.SIGKILL)
                proc.wait()
                break
        t.join(10)
        result["rc"] = proc.returncode
    with open(os.path.join(out, "rest.txt"), "w") as f:
        f.write("# ms operations rss_anon_kb descriptors threads, sampled at rest\n")
        f.writelines(" ".join(map(str, r)) + "\n" for r in result["rest"])
    # Wine writes its first line on standard error, winedbg the rest on standard output.
    lines = []
    for path in (err_path, log_path):
        with open(path, errors="replace") as f:
            lines += [x.rstrip("\r") for x in f.read().splitlines()]
    # Wine's report of an unhandled exception and its backtrace.
    for i, line in enumerate(lines):
        if "Unhandled exception" in line or "Unhandled page fault" in line or "heap corruption" in line.lower():
            result["crash"] = [line.strip()]
            if "Backtrace:" in lines[i:]:
                at = lines.index("Backtrace:", i)
                end = lines.index("Modules:", at) if "Modules:" in lines[at:] else at + 30
                result["crash"] += [x.rstrip() for x in lines[at:min(end, at + 30)]]
            break
    return result


def find_process(marker):
    """The Linux process that runs the Windows program whose command line ends in marker."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                args = f.read().split(b"\0")
        except OSError:
            continue
        if any(a.decode(errors="replace") == marker for a in args) and any(a.endswith(b"soakhost.exe") for a in args):
            return int(name)
    return None


def process_sample(pid):
    """[private resident KB, open descriptors, threads] of the process, from /proc."""
    try:
        fields = {}
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                key, _, value = line.partition(":")
                fields[key] = value.split()
        fds = len(os.listdir("/proc/%d/fd" % pid))
        return [int(fields["RssAnon"][0]), fds, int(fields["Threads"][0])]
    except (OSError, KeyError, IndexError, ValueError):
        return None


def median(values):
    v = sorted(values)
    return v[len(v) // 2] if v else 0


def growth(samples, column, warm_ms):
    """Change from just after the warm-up to the end, as a fraction, and per 100k operations."""
    after = [s for s in samples if s[0] >= warm_ms]
    if len(after) < 2:
        return None, None, None, None
    k = max(1, len(after) // 10)
    first = median([s[column] for s in after[:k]])
    last = median([s[column] for s in after[-k:]])
    ops = after[-1][1] - after[0][1]
    slope = None
    if ops > 0 and len(after) >= 2:
        xs = [s[1] for s in after]
        ys = [s[column] for s in after]
        mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
        den = sum((x - mx) ** 2 for x in xs)
        slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / den * 100000 if den else 0
    return first, last, (last - first) / first if first else None, slope


def throughput(samples, window_ms, duration_ms):
    """Operations a second in the first and the last window of the run."""
    def rate(lo, hi):
        inside = [s for s in samples if lo <= s[0] <= hi]
        if len(inside) < 2:
            return None
        return (inside[-1][1] - inside[0][1]) / ((inside[-1][0] - inside[0][0]) / 1000)
    return rate(0, window_ms), rate(duration_ms - window_ms, duration_ms)


def table(result, duration_ms, threads, window_end, hold):
    minutes = duration_ms / 60000
    scale = min(1.0, minutes / FULL_MINUTES)
    warm_ms = WARMUP_MINUTES * scale * 60000
    window_ms = WINDOW_MINUTES * scale * 60000
    # The samples of the run itself: the last one is taken after the stop.
    samples = [s for s in result["samples"] if s[0] <= duration_ms]
    tot = result["totals"]
    rows = []  # (what, measured, limit, ok or None)

    def row(what, measured, limit="", ok=None, key=None):
        rows.append((what, measured, limit, ok, key))

    crashed = bool(result["crash"]) or any(f.startswith("crash") for f in result["faults"]) or (
        not result["ended"] and not result["killed"])
    hangs = max(tot.get("hangs", 0), sum(1 for f in result["faults"] if f.startswith("hang")))
    hangs += 1 if result["killed"] else 0
    ran = (samples[-1][0] / 60000) if samples else 0
    ended = "" if result["ended"] else ", ended after %.1f min%s" % (
        ran, " by a crash" if crashed else "")
    row("length", "%.1f min, %d threads%s" % (minutes, threads, ended))
    if scale < 1:
        row("scaled", "warm-up %.0f s and throughput windows %.0f s (a %.1f-minute run is %.2f of the full one)"
            % (warm_ms / 1000, window_ms / 1000, minutes, scale))
    ops = tot.get("operations", samples[-1][1] if samples else 0)
    row("operations", "%d (%.0f a minute)" % (ops, ops / ran if ran else 0))
    row("connections", str(tot.get("connections", "?")))
    row("DNS queries", str(tot.get("queries", "?")))
    row("UDP flows (DNS, QUIC)", "%s (a later datagram's echo first: %s)" % (
        tot.get("datagram_flows", "?"), tot.get("echoes_out_of_order", "?")))
    row("receive ways", ", ".join("%s %d" % (k[6:], v) for k, v in tot.items() if k.startswith("style_")) or "?")
    row("closed while pending / CancelIo / DisconnectEx reuse",
        "%s / %s / %s (reuse refused: %s; on the bare base provider %s of %s)" % (
            tot.get("closed_while_pending", "?"), tot.get("cancelled", "?"), tot.get("reuses", "?"),
            tot.get("reuse_refused_by_platform", "?"), tot.get("bare_reuse_refused", "?"),
            tot.get("bare_reuse_tries", "?")))
    row("settings saves / list image replaced", "%s / %s (failed %s)" % (
        tot.get("saves", "?"), tot.get("image_replacements", "?"), tot.get("image_replacements_failed", "?")))
    row("window end / budget end", "%s / minutes 1-3 of the fake day, then the next day" % (
        "passed at %s local" % window_end if window_end else "none (the run crosses midnight)"))
    wrong = tot.get("wrong")
    row("wrong verdicts", "?" if wrong is None else "%d (of them neither allowed nor blocked: %d)" % (
        wrong, tot.get("neither", 0)), "0", wrong == 0, "wrong")
    row("crashes", "1" if crashed else "0", "0", not crashed, "crash")
    row("hangs (unanswered 30 s)", str(hangs), "0", hangs == 0 and not tot.get("stuck_threads"), "hang")
    # The host's own counts where Wine keeps them, else those of its process
    # in /proc: private resident memory, descriptors (Wine's sockets and
    # files are descriptors of the process), threads.
    # Sampled at rest (every operation ended) where the host paused for it:
    # the counts then hold no connection in flight.
    rest = result["rest"]
    proc = rest if len([p for p in rest if p[0] >= warm_ms]) >= 2 else [
        p for p in result["proc"] if p[0] <= duration_ms]
    at = "at rest" if proc is rest else "in flight"
    own = any(s[2] for s in samples) and any(s[3] for s in samples)
    measures = ((("private memory (bytes, GetProcessMemoryInfo)", 2, "memory", samples),
                 ("handles (GetProcessHandleCount)", 3, "handles", samples)) if own else
                (("private memory (KB, RssAnon of the Wine process, %s)" % at, 2, "memory", proc),
                 ("handles (descriptors of the Wine process, %s)" % at, 3, "handles", proc)))
    measures += (("threads (of the host, Toolhelp)", 4, "threads", samples),
                 ("threads (of the Wine process, %s)" % at, 4, "threads", proc))
    for name, column, key, series in measures:
        first, last, g, slope = growth(series, column, warm_ms)
        if g is None:
            row(name + " growth", "too few samples", "<= 1 %", None, key)
            continue
        row(name + " growth", "%d -> %d: %+.2f %% (%+.1f per 100k operations)" % (first, last, g * 100, slope or 0),
            "<= 1 %", g <= GROWTH_LIMIT, key)
    reload_ms = tot.get("slowest_reload_ms")
    row("slowest settings reload seen", "?" if reload_ms is None else "%d ms (late verdicts: %d)" % (
        reload_ms, tot.get("late", 0)), "<= %d ms" % RELOAD_LIMIT_MS,
        None if reload_ms is None else reload_ms <= RELOAD_LIMIT_MS, "reload")
    first, last = throughput(samples, window_ms, duration_ms)
    if first and last:
        ratio = last / first
        row("throughput last/first window", "%.0f / %.0f ops/s = %.3f" % (last, first, ratio),
            ">= %.2f" % THROUGHPUT_LIMIT, ratio >= THROUGHPUT_LIMIT, "throughput")
    else:
        row("throughput last/first window", "too few samples", ">= %.2f" % THROUGHPUT_LIMIT, None, "throughput")
    row("library sockets / operations left", "%s / %s" % (tot.get("library_sockets_left", "?"),
                                                         tot.get("library_operations_left", "?")))

    held = None if hold == "all" else set(hold.split(","))
    broken = False
    width = max(len(r[0]) for r in rows)
    lines = ["%-*s  %-12s %s" % (width, "the library's soak", "limit", "measured")]
    for what, measured, limit, ok, key in rows:
        mark = ""
        if ok is not None:
            counts = held is None or key in held
            mark = "ok" if ok else ("BROKEN" if counts else "over (not held in this run)")
            broken = broken or (not ok and counts)
        lines.append("%-*s  %-12s %s%s" % (width, what, limit, measured, "  " + mark if mark else ""))
    if result["killed"]:
        lines.append("the host was ended: %s" % result["killed"])
    if result["faults"]:
        lines.append("faults seen (first %d):" % SHOWN)
        lines += ["  " + f for f in result["faults"][:SHOWN]]
    if result["crash"]:
        lines.append("Wine's report:")
        lines += ["  " + c for c in result["crash"]]
    lines.append("result: %s" % ("LIMITS BROKEN" if broken else "every limit held"))
    return "\n".join(lines), broken


if __name__ == "__main__":
    raise SystemExit("run soak.py")
