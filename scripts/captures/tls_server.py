#!/usr/bin/env python3
"""tls_server.py CERT KEY ADDRESS...: HTTPS on port 443 of each address.

One thread per connection, so a browser's idle preconnection does not hold
back its next one (openssl s_server takes one connection at a time, and
Chromium then waits until its own time-out). Offers HTTP/1.1 only; every
path answers a short page, with keep-alive.
"""
import http.server
import socket
import ssl
import sys
import threading


class Page(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        body = b"<!doctype html><title>capture</title><p>capture page\n"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, fmt, *args):
        print(f"tls: {self.client_address[0]} {fmt % args}", flush=True)


def serve(ctx, host):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET

    class Server(http.server.ThreadingHTTPServer):
        address_family = family
        daemon_threads = True

        def get_request(self):
            conn, addr = self.socket.accept()
            # The handshake runs in the connection's own thread, on first read.
            return ctx.wrap_socket(conn, server_side=True, do_handshake_on_connect=False), addr

        def handle_error(self, request, client_address):
            print(f"tls: {client_address[0]} {sys.exc_info()[1]!r}", flush=True)

    Server((host, 443), Page).serve_forever()


def main():
    cert, key, hosts = sys.argv[1], sys.argv[2], sys.argv[3:]
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    ctx.set_alpn_protocols(["http/1.1"])
    for host in hosts:
        threading.Thread(target=serve, args=(ctx, host), daemon=True).start()
    print("tls: listening on " + ", ".join(hosts), flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
