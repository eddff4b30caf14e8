"""What the soak saw, judged: verdicts against the rules of each save,
reloads, growth after the warm-up and throughput at the start and the end."""
import soakrules as rules

RELOAD_BOUND = 1.0


def reload_times(saves, reloads):
    """For each save (time, serial): the time its reload was seen, or None.
    A reload line names its save by the length read."""
    seen = []
    for i, (when, serial) in enumerate(saves):
        lengths = rules.read_lengths(rules.settings_text(serial))
        until = saves[i + 1][0] if i + 1 < len(saves) else float("inf")
        hit = next((r for r, n in reloads if when <= r < until and n in lengths), None)
        seen.append(hit)
    return seen


def in_force(saves, seen):
    """(time from which each save's rules must answer, serial): from its
    reload seen, and at the latest RELOAD_BOUND after the save."""
    out = []
    for (when, serial), hit in zip(saves, seen):
        bound = when + RELOAD_BOUND
        out.append((bound if hit is None else min(hit, bound), when, serial))
    return out


def wrong_verdicts(samples, saves, seen):
    """The samples whose answer no rules they could have met give."""
    force = in_force(saves, seen)
    wrong = []
    for sent, done, name, qtype, rcode, records in samples:
        # The last save in force when it was sent, and any saved before the answer came.
        must = [s for f, _, s in force if f <= sent]
        serials = [must[-1]] if must else []
        serials += [s for f, w, s in force if f > sent and w <= done]
        if not any(rules.matches(name, qtype, s, rcode, records) for s in serials):
            wrong.append((sent, name, qtype, rcode, records, serials))
    return wrong


def median(values):
    v = sorted(values)
    return v[len(v) // 2] if v else 0


def growth(samples, start, end):
    """Per figure, (value after the warm-up, at the end, growth in %), of
    the first and the last tenth of [start, end]: the median memory, and the
    fewest fds and threads (a lookup over TCP holds an fd for a moment; a
    leaked one stays)."""
    span = end - start
    first = [s for s in samples if start <= s[0] <= start + span / 10]
    last = [s for s in samples if end - span / 10 <= s[0] <= end]
    out = []
    for i in (1, 2, 3):
        pick = median if i == 1 else lambda v: min(v) if v else 0
        a, b = pick([s[i] for s in first]), pick([s[i] for s in last])
        out.append((a, b, 100.0 * (b - a) / a if a else 0.0))
    return out


def window_rate(segments, start, end):
    """Answers a second over the dnsperf runs whose middle falls in [start, end)."""
    runs = [g for g in segments if start <= (g["start"] + g["end"]) / 2 < end]
    seconds = sum(g["seconds"] for g in runs)
    return sum(g["completed"] for g in runs) / seconds if seconds else 0.0
