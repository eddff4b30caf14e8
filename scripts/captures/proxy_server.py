#!/usr/bin/env python3
"""proxy_server.py UPSTREAM ADDRESS...: a small proxy on each address.

  port 1080  SOCKS5 (no authentication; names, IPv4 and IPv6 addresses)
             and SOCKS4/4a
  port 3128  HTTP CONNECT

Whatever site a request names, the tunnel goes to UPSTREAM (the capture
namespace's TLS server) on the port the request names: the captures are of
the client's side, and nothing may leave the namespace. One thread per
connection; bytes are copied both ways until either side closes.
"""
import socket
import socketserver
import struct
import sys
import threading

UPSTREAM = "127.0.0.2"


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed during the handshake")
        data += chunk
    return data


def recv_until(conn, end, limit=8192):
    data = b""
    while not data.endswith(end):
        chunk = conn.recv(1)
        if not chunk or len(data) > limit:
            raise ConnectionError("no end to the handshake")
        data += chunk
    return data


def pipe(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    finally:
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def tunnel(client, port, what):
    upstream = socket.create_connection((UPSTREAM, port), timeout=10)
    upstream.settimeout(None)
    print(f"proxy: {what} -> {UPSTREAM}:{port}", flush=True)
    t = threading.Thread(target=pipe, args=(upstream, client), daemon=True)
    t.start()
    pipe(client, upstream)
    t.join()
    upstream.close()


class Socks(socketserver.BaseRequestHandler):
    def handle(self):
        c = self.request
        version = recv_exact(c, 1)[0]
        if version == 4:
            command, port = struct.unpack("!BH", recv_exact(c, 3))
            ip = recv_exact(c, 4)
            recv_until(c, b"\0")  # user id
            name = socket.inet_ntoa(ip)
            if ip[:3] == b"\0\0\0" and ip[3]:
                name = recv_until(c, b"\0")[:-1].decode("ascii", "replace")
            c.sendall(b"\0\x5a" + struct.pack("!H", port) + ip)
            tunnel(c, port, f"socks4 {name}:{port}")
            return
        if version != 5:
            return
        methods = recv_exact(c, recv_exact(c, 1)[0])
        if 0 not in methods:
            c.sendall(b"\x05\xff")
            return
        c.sendall(b"\x05\x00")
        _, command, _, kind = recv_exact(c, 4)
        if kind == 1:
            name = socket.inet_ntop(socket.AF_INET, recv_exact(c, 4))
        elif kind == 4:
            name = socket.inet_ntop(socket.AF_INET6, recv_exact(c, 16))
        else:
            name = recv_exact(c, recv_exact(c, 1)[0]).decode("ascii", "replace")
        port = struct.unpack("!H", recv_exact(c, 2))[0]
        c.sendall(b"\x05\x00\x00\x01" + socket.inet_aton("0.0.0.0") + b"\0\0")
        tunnel(c, port, f"socks5 {name}:{port}")


class Connect(socketserver.BaseRequestHandler):
    def handle(self):
        c = self.request
        head = recv_until(c, b"\r\n\r\n").decode("ascii", "replace")
        method, target = head.split(" ")[:2]
        if method != "CONNECT":
            c.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        port = int(target.rsplit(":", 1)[1])
        c.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        tunnel(c, port, f"connect {target}")


def serve(handler, host, port):
    class Server(socketserver.ThreadingTCPServer):
        address_family = socket.AF_INET6 if ":" in host else socket.AF_INET
        daemon_threads = True
        allow_reuse_address = True

    Server((host, port), handler).serve_forever()


def main():
    global UPSTREAM
    UPSTREAM, hosts = sys.argv[1], sys.argv[2:]
    for host in hosts:
        for handler, port in ((Socks, 1080), (Connect, 3128)):
            threading.Thread(target=serve, args=(handler, host, port), daemon=True).start()
    print("proxy: listening on " + ", ".join(hosts) + " (1080 SOCKS, 3128 CONNECT)", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
