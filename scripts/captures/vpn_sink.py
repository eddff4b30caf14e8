#!/usr/bin/env python3
"""Takes VPN clients' first packets on 127.0.0.2 and [::2] and never answers:
OpenVPN on UDP and TCP port 1194, WireGuard on UDP port 51820.

Bound ports keep the kernel from answering "port unreachable" or with a
reset, so the clients send their handshakes (and send them again) as they
would towards a server that is slow to answer.
"""
import selectors
import socket


def main():
    sel = selectors.DefaultSelector()
    for host in ("127.0.0.2", "::2"):
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        for port in (1194, 51820):
            s = socket.socket(family, socket.SOCK_DGRAM)
            s.bind((host, port))
            sel.register(s, selectors.EVENT_READ, "udp")
        t = socket.socket(family, socket.SOCK_STREAM)
        t.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        t.bind((host, 1194))
        t.listen()
        sel.register(t, selectors.EVENT_READ, "listen")
    print("vpn sink: listening", flush=True)
    while True:
        for key, _ in sel.select():
            s = key.fileobj
            if key.data == "listen":
                conn, peer = s.accept()
                sel.register(conn, selectors.EVENT_READ, "tcp")
                print(f"vpn sink: connection from {peer[0]}", flush=True)
            elif key.data == "tcp":
                if not s.recv(65535):
                    sel.unregister(s)
                    s.close()
            else:
                data, peer = s.recvfrom(65535)
                print(f"vpn sink: {len(data)} bytes from {peer[0]}", flush=True)


if __name__ == "__main__":
    main()
