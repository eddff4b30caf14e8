"""The rules the soak flips between, the settings text of each, and what
the resolver must answer for each sampled lookup under them."""

FLIPS = ["flip0.test", "flip1.test", "flip2.test", "flip3.test"]
# The upstream's records for the names sampled, beside the shared test zone.
UPSTREAM_DATA = ["%s. 300 IN A 192.0.2.4%d" % (n, i) for i, n in enumerate(FLIPS)]

# (adult filter on, names blocked by the parent), in turn.
STATES = [
    (True, ("flip0.test", "flip1.test")),
    (True, ("flip1.test", "flip2.test")),
    (False, ("flip2.test", "flip3.test")),
    (True, ("flip3.test", "flip0.test")),
]


def settings_text(serial):
    """The text saved the serial-th time. Each save differs in length from
    the one before, so a reload line giving the length names its save."""
    adult, blocked = STATES[serial % len(STATES)]
    lines = ["Enable adult filter:%d" % adult]
    lines += ["Blocked site:%s" % n for n in ("blocked.test",) + blocked]
    lines.append("Allowed site:%s.invalid" % ("p" * (1 + serial % 3)))
    return "\n".join(lines) + "\n"


def read_lengths(text):
    """The lengths the resolver may report for text read: as stored, or
    with its line ends made CR LF."""
    return {len(text.encode()), len(text.encode()) + text.count("\n")}


# The lookups sampled: (name, type).
SAMPLES = [("plain.test", "A"), ("listed.test", "A"), ("www.google.com", "A"), ("plain.test", "HTTPS"),
           ("use-application-dns.net", "A")] + [(n, "A") for n in FLIPS]


def expected(name, qtype, serial):
    """(rcode, records or None for "some HTTPS record", answered by the rules)."""
    adult, blocked = STATES[serial % len(STATES)]
    if name in FLIPS:
        if name in blocked:
            return "NXDOMAIN", [], True
        return "NOERROR", [("A", "192.0.2.4%d" % FLIPS.index(name))], False
    if name == "plain.test" and qtype == "A":
        return "NOERROR", [("A", "192.0.2.10")], False
    if name == "listed.test":
        return ("NXDOMAIN", [], True) if adult else ("NOERROR", [("A", "192.0.2.13")], False)
    if name == "www.google.com":
        if adult:
            return "NOERROR", [("CNAME", "forcesafesearch.google.com"), ("A", "192.0.2.20")], False
        return "NOERROR", [("A", "192.0.2.99")], False
    if qtype == "HTTPS":
        return ("NOERROR", [], True) if adult else ("NOERROR", None, False)
    if name == "use-application-dns.net":
        return ("NXDOMAIN", [], True) if adult else ("NOERROR", [("A", "192.0.2.30")], False)
    raise KeyError(name)


def matches(name, qtype, serial, rcode, records):
    """Whether the answer is right under the rules of that save; a lookup
    the rules send upstream may come back SERVFAIL."""
    want, want_records, by_rules = expected(name, qtype, serial)
    if rcode == "SERVFAIL" and not by_rules:
        return True  # the rules let it through; the upstream's failures are counted apart
    if rcode != want:
        return False
    if want_records is None:
        return len(records) == 1 and records[0][0] == "HTTPS"
    return [(t, d.rstrip(".")) for t, d in records] == want_records
