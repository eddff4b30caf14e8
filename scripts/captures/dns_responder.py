#!/usr/bin/env python3
"""The capture namespace's only DNS server, over UDP and TCP.

Every A question is answered with 127.0.0.2, every AAAA with ::2 (the
namespace's test servers); any other type gets "no records" (NOERROR, no
answer), so browsers' HTTPS-record lookups come back empty. Each question
is printed to stdout, so a recording shows what was asked.
"""
import socket
import socketserver
import struct
import sys
import threading

ADDR_A = socket.inet_pton(socket.AF_INET, "127.0.0.2")
ADDR_AAAA = socket.inet_pton(socket.AF_INET6, "::2")
TTL = 60
TYPE_A, TYPE_AAAA, TYPE_OPT = 1, 28, 41


def read_question(msg):
    """(name, qtype, end of question) of the first question, or None."""
    pos, labels = 12, []
    while True:
        if pos >= len(msg):
            return None
        n = msg[pos]
        pos += 1
        if n == 0:
            break
        if n > 63 or pos + n > len(msg):
            return None  # no compression in a question we accept
        labels.append(msg[pos:pos + n].decode("ascii", "replace"))
        pos += n
    if pos + 4 > len(msg):
        return None
    qtype, = struct.unpack_from("!H", msg, pos)
    return ".".join(labels), qtype, pos + 4


def has_opt(msg, qend):
    """Whether the query's additional section holds an EDNS OPT record."""
    _, _, _, an, ns, ar = struct.unpack_from("!6H", msg, 0)
    # An OPT record right after the question is what resolvers send.
    return an == 0 and ns == 0 and ar >= 1 and msg[qend:qend + 3] == b"\x00\x00\x29"


def answer(msg):
    if len(msg) < 12:
        return None
    qid, flags, qd = struct.unpack_from("!3H", msg, 0)
    if flags & 0x8000 or qd != 1:
        return None
    q = read_question(msg)
    if q is None:
        return struct.pack("!6H", qid, 0x8001 | (flags & 0x0100), 0, 0, 0, 0)
    name, qtype, qend = q
    print(f"dns: {name} type {qtype}", flush=True)
    records = b""
    if qtype in (TYPE_A, TYPE_AAAA):
        rdata = ADDR_A if qtype == TYPE_A else ADDR_AAAA
        records = struct.pack("!HHHIH", 0xC00C, qtype, 1, TTL, len(rdata)) + rdata
    opt = has_opt(msg, qend)
    header = struct.pack("!6H", qid, 0x8080 | (flags & 0x0100), 1,
                         1 if records else 0, 0, 1 if opt else 0)
    tail = struct.pack("!BHHIH", 0, TYPE_OPT, 1232, 0, 0) if opt else b""
    return header + msg[12:qend] + records + tail


class Udp(socketserver.BaseRequestHandler):
    def handle(self):
        data, sock = self.request
        reply = answer(data)
        if reply:
            sock.sendto(reply, self.client_address)


class Tcp(socketserver.StreamRequestHandler):
    def handle(self):
        while True:
            head = self.rfile.read(2)
            if len(head) < 2:
                return
            n, = struct.unpack("!H", head)
            reply = answer(self.rfile.read(n))
            if not reply:
                return
            self.wfile.write(struct.pack("!H", len(reply)) + reply)


def main():
    host = sys.argv[1] if len(sys.argv) > 1 else "127.0.0.53"
    socketserver.ThreadingUDPServer.allow_reuse_address = True
    socketserver.ThreadingTCPServer.allow_reuse_address = True
    udp = socketserver.ThreadingUDPServer((host, 53), Udp)
    tcp = socketserver.ThreadingTCPServer((host, 53), Tcp)
    tcp.daemon_threads = udp.daemon_threads = True
    threading.Thread(target=tcp.serve_forever, daemon=True).start()
    print(f"dns: listening on {host}:53", flush=True)
    udp.serve_forever()


if __name__ == "__main__":
    main()
