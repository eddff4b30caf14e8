#!/usr/bin/env python3
"""What tshark reads in a capture, flow by flow.

  flows.py keep CAPTURE NAME...   prints a tshark display filter that keeps
                                  the TCP and UDP streams carrying one of the
                                  names (TLS/QUIC server name, HTTP Host, DNS
                                  question, also through a proxy's tunnel);
                                  exits 1 when none does
  flows.py describe CAPTURE       prints each flow: protocol, addresses, the
                                  names it carries, and where in the packets
                                  a TLS or QUIC ClientHello's server name lies

All packet reading is tshark's (two passes, so reassembly is complete);
this only arranges its PDML output.
"""
import subprocess
import sys
import xml.etree.ElementTree as ET
from collections import OrderedDict

DNS_TYPES = {1: "A", 28: "AAAA", 65: "HTTPS", 64: "SVCB", 5: "CNAME", 16: "TXT"}
GROUPS = {29: "X25519", 23: "P-256", 24: "P-384", 4588: "X25519MLKEM768", 25497: "X25519Kyber768Draft00"}
EXTENSIONS = {65037: "encrypted_client_hello", 17613: "application_settings",
              17513: "application_settings(old)", 57: "quic_transport_parameters",
              27: "compress_certificate", 51: "key_share", 0: "server_name"}
FRAME_TYPES = {0: "PADDING", 1: "PING", 6: "CRYPTO", 28: "CONNECTION_CLOSE", 29: "CONNECTION_CLOSE"}


def is_grease(v):
    return (v & 0x0F0F) == 0x0A0A and (v >> 8) == (v & 0xFF)


class Packet:
    def __init__(self, elem):
        self.fields = []  # (name, show, pos, size) in document order
        self.protos = []
        for p in elem.iter("proto"):
            self.protos.append(p.get("name"))
        for f in elem.iter("field"):
            self.fields.append((f.get("name"), f.get("show"), int(f.get("pos") or 0),
                                int(f.get("size") or 0), f.get("showname") or ""))

    def all(self, name):
        return [f[1] for f in self.fields if f[0] == name]

    def first(self, name, default=None):
        v = self.all(name)
        return v[0] if v else default

    def ints(self, name):
        return [int(v, 0) for v in self.all(name)]


def read_packets(path):
    # OpenVPN over UDP is read only where asked for.
    out = subprocess.run(["tshark", "-r", path, "-2", "-d", "udp.port==1194,openvpn", "-T", "pdml"],
                         check=True, capture_output=True).stdout
    root = ET.fromstring(out)
    return [Packet(p) for p in root.iter("packet")]


def endpoints(p):
    if "ipv6" in p.protos:
        src, dst = p.first("ipv6.src"), p.first("ipv6.dst")
        fmt = "[{}]:{}"
    else:
        src, dst = p.first("ip.src"), p.first("ip.dst")
        fmt = "{}:{}"
    proto = "TCP" if "tcp" in p.protos else "UDP"
    low = proto.lower()
    return proto, fmt.format(src, p.first(low + ".srcport")), fmt.format(dst, p.first(low + ".dstport"))


def stream_key(p):
    if "tcp" in p.protos:
        return ("tcp", int(p.first("tcp.stream")))
    if "udp" in p.protos:
        return ("udp", int(p.first("udp.stream")))
    return None


def names_in(p):
    names = p.all("tls.handshake.extensions_server_name") + p.all("http.host")
    if "dns" in p.protos:
        names += [n for n in p.all("dns.qry.name")]
    return names


def group_flows(packets):
    flows = OrderedDict()
    for p in packets:
        key = stream_key(p)
        if key is not None:
            flows.setdefault(key, []).append(p)
    return flows


def keep(path, wanted):
    flows = group_flows(read_packets(path))
    tcp, udp = [], []
    for (kind, idx), pkts in flows.items():
        if any(name in wanted for p in pkts for name in names_in(p)):
            (tcp if kind == "tcp" else udp).append(str(idx))
    parts = []
    if tcp:
        parts.append("tcp.stream in {%s}" % ",".join(tcp))
    if udp:
        parts.append("udp.stream in {%s}" % ",".join(udp))
    if not parts:
        return 1
    print(" or ".join(parts))
    return 0


def hello_summary(p):
    """Key shares, ALPN and notable extensions of the ClientHello in p."""
    exts = p.ints("tls.handshake.extension.type")
    groups = ["GREASE" if is_grease(g) else GROUPS.get(g, str(g))
              for g in p.ints("tls.handshake.extensions_key_share_group")]
    alpn = p.all("tls.handshake.extensions_alpn_str")
    notes = []
    if 65037 in exts:
        notes.append("ECH extension (65037; GREASE, as no ECH config was offered)")
    if any(is_grease(e) for e in exts):
        notes.append("GREASE extensions")
    if 41 in exts:
        notes.append("pre_shared_key (a resumption of an earlier session)")
    if 42 in exts:
        notes.append("early_data")
    line = "key shares " + ", ".join(groups) if groups else "no key share"
    line += "; ALPN " + ",".join(alpn) if alpn else "; no ALPN"
    line += "; %d extensions" % len(exts)
    if notes:
        line += "; " + "; ".join(notes)
    return line


def sni_span(p):
    f = next((f for f in p.fields if f[0] == "tls.handshake.extensions_server_name"), None)
    return (f[2], f[2] + f[3]) if f else None


def place(span, pieces):
    """Which of pieces [(label, start, end)] hold the bytes of span."""
    hit = [label for label, s, e in pieces if s < span[1] and e > span[0]]
    if not hit:
        return "not in the captured pieces"
    if len(hit) == 1:
        return "in " + hit[0]
    return "straddling " + " and ".join(hit)


def describe_tls_tcp(pkts, out):
    client = [p for p in pkts if p.first("tcp.srcport") == pkts[0].first("tcp.srcport")]
    hello = next((p for p in pkts if "1" in p.all("tls.handshake.type")), None)
    if hello is None:
        out.append("   no ClientHello")
        return
    length = int(hello.first("tls.handshake.length"))
    segs = []
    for f in hello.fields:
        if f[0] == "tcp.segment":
            # showname: "Frame: 15, payload: 0-1427 (1428 bytes)"
            rng = f[4].split("payload: ")[1].split(" ")[0]
            s, e = (int(x) for x in rng.split("-"))
            segs.append((s, e + 1))
    if not segs:
        segs = [(0, int(hello.first("tcp.len")))]
    pieces = [("segment %d" % (i + 1), s, e) for i, (s, e) in enumerate(segs)]
    out.append("   ClientHello %d bytes, in %d TCP segment%s of %s bytes" % (
        length, len(segs), "" if len(segs) == 1 else "s", " + ".join(str(e - s) for s, e in segs)))
    span = sni_span(hello)
    if span and len(segs) > 1:
        out.append("   server name at bytes %d-%d of the stream, %s" % (span[0], span[1] - 1, place(span, pieces)))
    elif span:
        out.append("   server name in the one segment")
    out.append("   " + hello_summary(hello))
    server_hello = any("2" in p.all("tls.handshake.type") for p in pkts)
    data = sum(int(p.first("tcp.len", "0")) for p in client)
    out.append("   the server %s; the client sent %d bytes of TCP data in all" % (
        "answered with a ServerHello" if server_hello else "sent no ServerHello", data))


def describe_quic(pkts, out):
    client_port = pkts[0].first("udp.srcport")
    sent = [p for p in pkts if p.first("udp.srcport") == client_port]
    back = len(pkts) - len(sent)
    versions = sorted(set(p.first("quic.version") for p in sent if p.first("quic.version")))
    sizes = sorted(set(int(p.first("udp.length")) - 8 for p in sent))
    out.append("   %d datagrams from the client (UDP payload %s bytes), %d back; QUIC version %s; DCID %s" % (
        len(sent), ", ".join(map(str, sizes)), back, ", ".join(versions),
        sent[0].first("quic.dcid", "?").replace(":", "")))
    hello = next((p for p in sent if p.first("tls.handshake.length")), None)
    pieces = []
    start = float(sent[0].first("frame.time_relative"))
    for i, p in enumerate(sent, 1):
        types = p.ints("quic.frame_type")
        ranges = list(zip(p.ints("quic.crypto.offset"), p.ints("quic.crypto.length")))
        counts = OrderedDict()
        for t in types:
            label = FRAME_TYPES.get(t, "type %d" % t)
            counts[label] = counts.get(label, 0) + 1
        kinds = ", ".join("%d %s" % (c, k) for k, c in counts.items())
        pns = ",".join(p.all("quic.packet_number"))
        at = float(p.first("frame.time_relative")) - start
        line = "   datagram %d at +%.3f s: Initial, packet number %s: %s" % (i, at, pns, kinds)
        if ranges:
            line += "; CRYPTO %d bytes at offset+length %s" % (
                sum(n for _, n in ranges), " ".join("%d+%d" % r for r in ranges))
        out.append(line)
        for k, (o, n) in enumerate(ranges, 1):
            pieces.append(("datagram %d (CRYPTO frame %d of %d, %d+%d)" % (i, k, len(ranges), o, n), o, o + n))
    if hello is None:
        out.append("   no complete ClientHello")
        return
    length = int(hello.first("tls.handshake.length"))
    out.append("   ClientHello %d bytes (CRYPTO data 0-%d), complete with datagram %d" % (
        length, length + 3, sent.index(hello) + 1))
    span = sni_span(hello)
    if span:
        # Only the first time each byte was sent counts, not retransmissions.
        firsts, seen = [], set()
        for label, s, e in pieces:
            new = [b for b in range(s, e) if b not in seen]
            if new:
                firsts.append((label, min(new), max(new) + 1))
                seen.update(new)
        out.append("   server name at CRYPTO offset %d-%d, %s" % (span[0], span[1] - 1, place(span, firsts)))
    out.append("   " + hello_summary(hello))


def socks_line(pkts):
    """The client's SOCKS greeting and request, as tshark reads them."""
    fields = [f for p in pkts for f in p.fields if f[0].startswith("socks.")]
    first = lambda name: next((f[1] for f in fields if f[0] == name), None)
    version = next((f[1] for f in fields if f[0] == "socks.version" and f[1] in ("4", "5")), "?")
    name = first("socks.remote_name") or first("socks.v4a_dns_name") or first("socks.dst") or "?"
    port = first("socks.dstport") or "?"
    if version == "5":
        methods = [f[1] for f in fields if f[0] == "socks.auth_method"]
        return "   SOCKS5 greeting (methods %s), then a request for %s:%s" % (", ".join(methods), name, port)
    kind = "SOCKS4a" if first("socks.v4a_dns_name") else "SOCKS4"
    return "   %s request for %s:%s" % (kind, name, port)


def vpn_lines(pkts, out):
    """Each client packet of an OpenVPN or WireGuard flow: its kind and fields."""
    client = pkts[0].first("udp.srcport") or pkts[0].first("tcp.srcport")
    for i, p in enumerate(pkts, 1):
        if (p.first("udp.srcport") or p.first("tcp.srcport")) != client:
            continue
        size = int(p.first("udp.length", "8")) - 8 if "udp" in p.protos else int(p.first("tcp.len", "0"))
        if "openvpn" in p.protos:
            opcode = next((f[4].split("Opcode: ")[1] for f in p.fields if f[0] == "openvpn.opcode"), "?")
            parts = ["%d bytes" % size, opcode]
            if p.first("openvpn.plen"):
                parts[0] += " (a two-byte length %s, then the packet)" % p.first("openvpn.plen")
            # tshark guesses how the packet is wrapped (tls-auth, tls-crypt):
            # only the replay counter it finds is shown.
            if p.first("openvpn.pid"):
                parts.append("replay packet id 0x%08x" % int(p.first("openvpn.pid")))
            out.append("   packet %d: %s" % (i, "; ".join(parts)))
        elif "wg" in p.protos:
            out.append("   packet %d: %d bytes, handshake initiation (type %s), reserved %s, mac2 %s" % (
                i, size, p.first("wg.type"), p.first("wg.reserved"),
                "zero" if set(p.first("wg.mac2", "0").replace(":", "")) <= {"0"} else "set"))


def dns_line(p):
    qtypes = [DNS_TYPES.get(t, str(t)) for t in p.ints("dns.qry.type")]
    q = ", ".join("%s %s" % (n, t) for n, t in zip(p.all("dns.qry.name"), qtypes))
    if p.first("dns.flags.response") in ("1", "True"):
        answers = p.all("dns.a") + p.all("dns.aaaa")
        return "answer  id %s: %s -> %s" % (p.first("dns.id"), q, ", ".join(answers) if answers else "no records")
    return "question id %s: %s" % (p.first("dns.id"), q)


def describe(path):
    packets = read_packets(path)
    flows = group_flows(packets)
    out = []
    for n, ((kind, idx), pkts) in enumerate(flows.items(), 1):
        proto, src, dst = endpoints(pkts[0])
        names = list(OrderedDict.fromkeys(nm for p in pkts for nm in names_in(p)))
        if any("openvpn" in p.protos or "wg" in p.protos for p in pkts):
            app = "OpenVPN" if any("openvpn" in p.protos for p in pkts) else "WireGuard"
            out.append("%d. %s %s -> %s (%d packets): %s" % (n, proto, src, dst, len(pkts), app))
            vpn_lines(pkts, out)
            continue
        if any("quic" in p.protos for p in pkts):
            app = "QUIC, server name"
        elif any("dns" in p.protos for p in pkts):
            app = "DNS, question"
        elif any("http" in p.protos for p in pkts):
            app = "HTTP, Host"
        elif any("tls" in p.protos for p in pkts):
            app = "TLS, server name"
        else:
            app = "no application data"
        out.append("%d. %s %s -> %s (%d packets): %s %s" % (
            n, proto, src, dst, len(pkts), app, ", ".join(names) or "-"))
        if any("socks" in p.protos for p in pkts):
            out.append(socks_line(pkts))
        if app.startswith("QUIC"):
            describe_quic(pkts, out)
        elif app.startswith("TLS"):
            describe_tls_tcp(pkts, out)
        elif app.startswith("DNS"):
            for p in pkts:
                if "dns" in p.protos:
                    out.append("   " + dns_line(p))
        elif app.startswith("HTTP"):
            for p in pkts:
                if p.first("http.request.method"):
                    out.append("   %s %s, Host %s" % (p.first("http.request.method"),
                                                     p.first("http.request.uri"), p.first("http.host")))
            if any("tls" in p.protos for p in pkts):
                out.append("   then TLS through the tunnel:")
                describe_tls_tcp(pkts, out)
    print("\n".join(out))
    return 0


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "keep":
        return keep(sys.argv[2], set(sys.argv[3:]))
    if len(sys.argv) == 3 and sys.argv[1] == "describe":
        return describe(sys.argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
