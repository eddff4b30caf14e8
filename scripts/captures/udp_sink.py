#!/usr/bin/env python3
"""Takes QUIC datagrams on 127.0.0.2:443 and [::2]:443 and never answers.

A bound port keeps the kernel from sending "port unreachable", so Chromium
goes on with its Initial datagrams (and their retransmissions) as it would
towards a server that is slow to answer.
"""
import selectors
import socket
import sys


def main():
    addrs = sys.argv[1:] or ["127.0.0.2", "::2"]
    sel = selectors.DefaultSelector()
    for host in addrs:
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        s = socket.socket(family, socket.SOCK_DGRAM)
        s.bind((host, 443))
        sel.register(s, selectors.EVENT_READ)
    print("udp sink: listening on " + ", ".join(addrs), flush=True)
    while True:
        for key, _ in sel.select():
            data, peer = key.fileobj.recvfrom(65535)
            print(f"udp sink: {len(data)} bytes from {peer[0]}", flush=True)


if __name__ == "__main__":
    main()
