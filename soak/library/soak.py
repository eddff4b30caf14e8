#!/usr/bin/env python3
"""The library's soak: runs soakhost.exe under Wine against echo servers of
its own on loopback, with the verdicts of every case judged beforehand by
the native mgfilter for the same bytes and settings, and prints the table.

Exit status: 0 when every limit held, 1 when one was broken, 2 when the run
could not be set up.
"""
import argparse
import asyncio
import datetime
import os
import socket
import struct
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure  # noqa: E402

VARIANTS = [
    # The rules the saves flip between: adult and video filters, the parent's list.
    "Enable adult filter:1\r\nAdult filter degree:1\r\nWeb Video filter:1\r\nBlocked site:play.example.net\r\n",
    "Enable adult filter:0\r\nWeb Video filter:0\r\n",
    "Enable adult filter:1\r\nAdult filter degree:1\r\nWeb Video filter:0\r\nBlocked site:chat.example.org\r\n",
    "Enable adult filter:0\r\nWeb Video filter:1\r\nBlocked site:play.example.net\r\nBlocked site:chat.example.org\r\n",
]
DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
BUDGET_MINUTES = 2
USED_ROWS = 5  # minutes used 0..4: the fake day counts up to 3, read as 3 or 4
WINDOW_END_AT = 0.45  # of the run, after the host has started


# ---------------------------------------------------------------- servers

class EchoUdp(asyncio.DatagramProtocol):
    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, addr):
        self.transport.sendto(data, addr)


async def echo_tcp(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except (ConnectionError, OSError):
        pass
    finally:
        writer.close()


class Servers:
    """TCP and UDP echo on 127.0.0.1 and ::1, all four on one port."""

    def __init__(self):
        self.loop = asyncio.new_event_loop()
        self.port = 0
        self.ready = threading.Event()
        self.error = None
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        self.ready.wait(30)
        if self.error or not self.port:
            raise RuntimeError("echo servers: %s" % self.error)

    def _run(self):
        asyncio.set_event_loop(self.loop)
        try:
            self.loop.run_until_complete(self._start())
        except Exception as e:  # noqa: BLE001 - reported to the caller
            self.error = e
            self.ready.set()
            return
        self.ready.set()
        self.loop.run_forever()

    async def _start(self):
        for _ in range(50):
            probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
            probe.close()
            made = []
            try:
                for host in ("127.0.0.1", "::1"):
                    made.append(await asyncio.start_server(echo_tcp, host, port, backlog=512))
                    t, _ = await self.loop.create_datagram_endpoint(EchoUdp, local_addr=(host, port))
                    made.append(t)
                    sock = t.get_extra_info("socket")
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
                self.port = port
                return
            except OSError:
                for m in made:
                    m.close()
        raise OSError("no free port for both families")


# ---------------------------------------------------------------- cases

def read_cases(path):
    cases = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 6:
                continue
            cases.append({"id": int(parts[0]), "carrier": parts[1], "udp": parts[2] == "udp",
                          "dns": parts[3] == "dns", "name": parts[4],
                          "sends": [bytes.fromhex(h) for h in parts[5:]]})
    return cases


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return (~s) & 0xFFFF


CLIENT = bytes([192, 0, 2, 100])
SERVER = bytes([192, 0, 2, 1])


def ip_packet(proto, segment):
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(segment), 0, 0x4000, 64, proto, 0, CLIENT, SERVER)
    header = header[:10] + struct.pack("!H", checksum(header)) + header[12:]
    return header + segment


def ip_reply(proto, segment):
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(segment), 0, 0x4000, 64, proto, 0, SERVER, CLIENT)
    header = header[:10] + struct.pack("!H", checksum(header)) + header[12:]
    return header + segment


def tcp_segment(src, dst, sport, dport, seq, ack, flags, payload=b""):
    head = struct.pack("!HHIIBBHHH", sport, dport, seq, ack, 5 << 4, flags, 65535, 0, 0)
    pseudo = src + dst + struct.pack("!BBH", 0, 6, len(head) + len(payload))
    c = checksum(pseudo + head + payload)
    return head[:16] + struct.pack("!H", c) + head[18:] + payload


def udp_segment(sport, dport, payload):
    head = struct.pack("!HHHH", sport, dport, 8 + len(payload), 0)
    pseudo = CLIENT + SERVER + struct.pack("!BBH", 0, 17, len(head) + len(payload))
    c = checksum(pseudo + head + payload) or 0xFFFF
    return head[:6] + struct.pack("!H", c) + payload


def write_capture(path, cases, port):
    """Each case as a flow of its own from client port 20000 + id, in order."""
    packets = []
    for c in cases:
        sport, dport = 20000 + c["id"], 53 if c["dns"] else port
        if c["udp"]:
            for d in c["sends"]:
                packets.append(ip_packet(17, udp_segment(sport, dport, d)))
            continue
        cseq, sseq = 1000, 5000
        packets.append(ip_packet(6, tcp_segment(CLIENT, SERVER, sport, dport, cseq, 0, 0x02)))
        packets.append(ip_reply(6, tcp_segment(SERVER, CLIENT, dport, sport, sseq, cseq + 1, 0x12)))
        cseq += 1
        sseq += 1
        packets.append(ip_packet(6, tcp_segment(CLIENT, SERVER, sport, dport, cseq, sseq, 0x10)))
        for d in c["sends"]:
            packets.append(ip_packet(6, tcp_segment(CLIENT, SERVER, sport, dport, cseq, sseq, 0x18, d)))
            cseq += len(d)
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 262144, 228))
        t = 1767787200
        for i, p in enumerate(packets):
            f.write(struct.pack("<IIII", t + i // 1000, (i % 1000) * 1000, len(p), len(p)))
            f.write(p)


# ---------------------------------------------------------------- expectations

def texts_for(default_text, window_end):
    """variant * 2 + open: the window ending at window_end, or open all day."""
    budget = "Enable time budget:1\r\n" + "".join("%sBudget:%d\r\n" % (d, BUDGET_MINUTES) for d in DAYS)
    out = []
    for v in VARIANTS:
        for end in (window_end or "23:59:59", "23:59:59"):
            window = "Enable time limit:1\r\n" + "".join(
                "%sStartTime:00:00:00\r\n%sEndTime:%s\r\n" % (d, d, end) for d in DAYS)
            out.append((v + window + budget).encode("ascii") + default_text)
    return out


def judge(mgfilter, image, settings, capture, when, used, sid, program, ncases):
    cmd = [mgfilter, "replay", "--settings", settings, "--time", when, "--used", str(used), "--user", sid,
           "--program", program, "--image", image, capture]
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        raise RuntimeError("mgfilter: %s" % r.stderr.strip())
    verdicts = ["a"] * ncases
    seen = [False] * ncases
    for line in r.stdout.splitlines():
        parts = line.split()
        if len(parts) < 5:
            continue
        case = int(parts[1].rsplit(":", 1)[1]) - 20000
        if 0 <= case < ncases:
            seen[case] = True
            if parts[4] == "block":
                verdicts[case] = "b"
    if not all(seen):
        raise RuntimeError("mgfilter judged no flow for cases %s" % [i for i, s in enumerate(seen) if not s][:8])
    return "".join(verdicts)


# ---------------------------------------------------------------- the run

def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", required=True, help="the build folder (soakhost.exe, winerun.sh)")
    ap.add_argument("--mgfilter", required=True)
    ap.add_argument("--image", required=True, help="the list image")
    ap.add_argument("--minutes", type=float, default=60)
    ap.add_argument("--threads", type=int, default=64)
    ap.add_argument("--out", help="the run's folder (default BUILD/soak-library)")
    ap.add_argument("--hold", default="all",
                    help="the limits that decide the exit status: all, or a list of crash,hang,wrong,"
                         "memory,handles,threads,reload,throughput")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    out = os.path.abspath(args.out or os.path.join(build, "soak-library"))
    os.makedirs(out, exist_ok=True)
    winerun = os.path.join(build, "winerun.sh")
    host = os.path.join(build, "soakhost.exe")
    duration_ms = int(args.minutes * 60000)

    servers = Servers()
    r = subprocess.run([winerun, host, "--dump", windows_path(out)], capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        print("soak: soakhost --dump failed: %s" % r.stderr.strip(), file=sys.stderr)
        return 2
    cases = read_cases(os.path.join(out, "cases.txt"))
    with open(os.path.join(out, "default.txt"), "rb") as f:
        default_text = f.read()
    with open(os.path.join(out, "program.txt"), encoding="utf-8", errors="replace") as f:
        program = f.read().strip()
    capture = os.path.join(out, "cases.pcap")
    write_capture(capture, cases, servers.port)

    # The window ends a little under half-way through the host's run: the
    # judging and Wine's start come first, their time guessed from one
    # judging. A run that would cross midnight (local time) has no window end.
    probe = os.path.join(out, "probe.txt")
    with open(probe, "wb") as f:
        f.write(default_text)
    t0 = time.time()
    judge(args.mgfilter, args.image, probe, capture, "2026-01-07 12:00:00", 0, "S-1-5-21-1-2-3-1000", "x.exe",
          len(cases))
    per_judging = time.time() - t0
    now = datetime.datetime.now()
    slack = 10 + per_judging * 2 * len(VARIANTS) * 2 * USED_ROWS / 2 * 1.3
    end_at = now + datetime.timedelta(seconds=slack + WINDOW_END_AT * duration_ms / 1000)
    finish = now + datetime.timedelta(seconds=slack + duration_ms / 1000 + 60)
    window_end = end_at.strftime("%H:%M:%S") if finish.date() == now.date() else None
    before = now.strftime("%Y-%m-%d %H:%M:%S")
    after = (end_at + datetime.timedelta(seconds=2)).strftime("%Y-%m-%d %H:%M:%S") if window_end else before
    sid = "S-1-5-21-7%d-%d-%d" % (int(time.time()) % 1000000, os.getpid(), 1000 + int(time.time()) % 97)
    fake_minute = int(time.time() // 60)

    texts = texts_for(default_text, window_end)
    text_files = []
    for i, t in enumerate(texts):
        p = os.path.join(out, "settings-%d.txt" % i)
        with open(p, "wb") as f:
            f.write(t)
        text_files.append(p)
    jobs = {}
    with ThreadPoolExecutor(max_workers=2) as pool:
        for i, p in enumerate(text_files):
            for a, when in ((0, before), (1, after)):
                for used in range(USED_ROWS):
                    jobs[(i, a, used)] = pool.submit(judge, args.mgfilter, args.image, p, capture, when, used, sid,
                                                     program, len(cases))
        try:
            expect = {k: j.result() for k, j in jobs.items()}
        except RuntimeError as e:
            print("soak: %s" % e, file=sys.stderr)
            return 2

    plan = os.path.join(out, "plan.txt")
    with open(plan, "w") as f:
        f.write("port %d\nduration_ms %d\nthreads %d\nvariants %d\n" % (servers.port, duration_ms, args.threads,
                                                                          len(VARIANTS)))
        f.write("image %s\nfolder %s\n" % (windows_path(args.image), windows_path(os.path.join(out, "installed"))))
        f.write("window_end %s\naccount %s\nfake_minute %d\n" % (window_end or "none", sid, fake_minute))
        for i, t in enumerate(texts):
            f.write("text %d %s\n" % (i, t.hex()))
        for (i, a, used), v in sorted(expect.items()):
            f.write("expect %d %d %d %s\n" % (i, a, used, v))

    # A crash reported with Wine's backtrace on standard error, no dialog waiting.
    subprocess.run([winerun, "reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t",
                    "REG_DWORD", "/d", "0", "/f"], capture_output=True, timeout=120)
    result = measure.run_host([winerun, host, "--plan", windows_path(plan)], out, duration_ms)
    table, broken = measure.table(result, duration_ms, args.threads, window_end, args.hold)
    with open(os.path.join(out, "table.txt"), "w") as f:
        f.write(table + "\n")
    print(table)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
