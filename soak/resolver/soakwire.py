"""DNS messages as the soak's checker sends and reads them: a query built
by hand, an answer read with its length kept in view (a short or bent
answer reads as None, never as an exception)."""
import socket
import struct

TYPES = {"A": 1, "CNAME": 5, "AAAA": 28, "HTTPS": 65}
TYPE_NAMES = {v: k for k, v in TYPES.items()}
RCODES = {0: "NOERROR", 1: "FORMERR", 2: "SERVFAIL", 3: "NXDOMAIN", 4: "NOTIMP", 5: "REFUSED"}


def query(qid, name, qtype):
    wire = b"".join(bytes([len(l)]) + l.encode() for l in name.split(".") if l) + b"\0"
    return struct.pack(">HHHHHH", qid, 0x0100, 1, 0, 0, 0) + wire + struct.pack(">HH", TYPES[qtype], 1)


def _name(data, pos):
    """The name at pos, pointers followed; (name, position after it) or None."""
    labels, end, jumps = [], None, 0
    while True:
        if pos >= len(data):
            return None
        n = data[pos]
        if n & 0xC0 == 0xC0:
            if pos + 1 >= len(data) or jumps > 20:
                return None
            if end is None:
                end = pos + 2
            pos = ((n & 0x3F) << 8) | data[pos + 1]
            jumps += 1
            continue
        if n & 0xC0:
            return None
        pos += 1
        if n == 0:
            break
        if pos + n > len(data):
            return None
        labels.append(data[pos:pos + n].decode("ascii", "replace").lower())
        pos += n
    return ".".join(labels), (end if end is not None else pos)


def answer(data):
    """(id, rcode name, truncated, [(type name, data)]) of an answer, or None."""
    if len(data) < 12:
        return None
    qid, flags, qd, an, _, _ = struct.unpack(">HHHHHH", data[:12])
    if not flags & 0x8000:
        return None
    pos = 12
    for _ in range(qd):
        got = _name(data, pos)
        if not got or got[1] + 4 > len(data):
            return None
        pos = got[1] + 4
    records = []
    for _ in range(an):
        got = _name(data, pos)
        if not got or got[1] + 10 > len(data):
            return None
        pos = got[1]
        rtype, _, _, rdlen = struct.unpack(">HHIH", data[pos:pos + 10])
        pos += 10
        if pos + rdlen > len(data):
            return None
        rdata = data[pos:pos + rdlen]
        if rtype == 1 and rdlen == 4:
            value = socket.inet_ntoa(rdata)
        elif rtype == 5:
            target = _name(data, pos)
            if not target:
                return None
            value = target[0]
        else:
            value = rdata.hex()
        records.append((TYPE_NAMES.get(rtype, str(rtype)), value))
        pos += rdlen
    return qid, RCODES.get(flags & 0xF, str(flags & 0xF)), bool(flags & 0x0200), records
