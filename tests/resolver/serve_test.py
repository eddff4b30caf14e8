"""mgfilter serve against an upstream of the test's own (unbound on a
loopback port, a small local zone), asked by dig over UDP and TCP.

usage: serve_test.py MGFILTER FUZZ_CORPUS_DIR"""
import os
import random
import shutil
import socket
import struct
import sys
import threading
import time
import unittest

import dnstestlib as t

MGFILTER = None
CORPUS = None

SETTINGS = "Enable adult filter:1\nBlocked site:blocked.test\nAllowed site:allowed.listed.test\n"


class ServeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = t.workdir()
        cls.settings = os.path.join(cls.dir, "settings.txt")
        with open(cls.settings, "w") as f:
            f.write(SETTINGS)
        # The lists: the product's image and a list file of the test's own.
        cls.lists = os.path.join(cls.dir, "lists")
        os.mkdir(cls.lists)
        with open(os.path.join(cls.lists, "adult_domains.txt"), "w") as f:
            f.write("listed.test\n")
        cls.upstream = t.Unbound(cls.dir)
        cls.serve = t.Serve(MGFILTER, cls.dir, cls.settings, [cls.upstream.port], lists=cls.lists,
                            ipv6=t.has_ipv6_loopback())

    @classmethod
    def tearDownClass(cls):
        code = cls.serve.stop()
        cls.upstream.stop()
        if code != 0:
            raise AssertionError("mgfilter serve ended with %s:\n%s" % (code, cls.serve.output()))
        shutil.rmtree(cls.dir, ignore_errors=True)

    def ask(self, name, qtype="A", tcp=False, extra=()):
        return t.dig(self.serve.port, name, qtype, extra=(["+tcp"] if tcp else []) + list(extra))

    def test_rules_over_udp_and_tcp(self):
        # (name, type, status, the answer's records as (type, data))
        cases = [
            ("plain.test", "A", "NOERROR", [("A", "192.0.2.10")]),
            ("blocked.test", "A", "NXDOMAIN", []),
            ("www.blocked.test", "AAAA", "NXDOMAIN", []),
            ("listed.test", "A", "NXDOMAIN", []),
            ("www.listed.test", "A", "NXDOMAIN", []),
            ("use-application-dns.net", "A", "NXDOMAIN", []),
            ("plain.test", "HTTPS", "NOERROR", []),
            ("www.google.com", "A", "NOERROR",
             [("CNAME", "forcesafesearch.google.com."), ("A", "192.0.2.20")]),
        ]
        for tcp in (False, True):
            for name, qtype, want, records in cases:
                with self.subTest(name=name, type=qtype, tcp=tcp):
                    out = self.ask(name, qtype, tcp)
                    self.assertEqual(t.status(out), want, out)
                    got = [(r[2], r[3]) for r in t.answers(out)]
                    self.assertEqual(got, records, out)

    def test_safe_search_answer_names_the_name_asked(self):
        out = self.ask("WWW.Google.COM")
        first = t.answers(out)[0]
        self.assertEqual(first[0].lower(), "www.google.com.")
        self.assertNotIn("192.0.2.99", out)  # the search engine's own address never reaches the client

    def test_allowed_site_under_a_listed_name_passes(self):
        out = self.ask("allowed.listed.test")
        # unbound has no such record: its own "no such name" with its SOA, not ours without one.
        self.assertEqual(t.status(out), "NXDOMAIN", out)
        self.assertTrue(t.authority(out), out)

    def test_cut_answer_is_asked_again_over_tcp(self):
        # Without EDNS a UDP answer holds 512 bytes: the resolver's own UDP
        # answer is cut, and the client's TCP one is whole.
        cut = self.ask("big.test", "TXT", extra=["+noedns", "+ignore"])
        self.assertIn(" tc ", cut.split("flags:")[1].split(";")[0] + " ", cut)
        whole = self.ask("big.test", "TXT", extra=["+noedns"])
        data = t.answers(whole, "TXT")[0][3]
        for s in t.BIG_STRINGS:
            self.assertIn(s, data)
        # Large enough over UDP with EDNS.
        edns = self.ask("big.test", "TXT", extra=["+bufsize=1232", "+ignore"])
        self.assertEqual(len(t.answers(edns, "TXT")), 1, edns)

    def test_cache_keeps_answers_for_their_ttl(self):
        first = t.answers(self.ask("cached.test"))[0]
        self.assertEqual(first[1], 300)
        time.sleep(2.2)
        second = t.answers(self.ask("cached.test"))[0]
        # unbound always says 300: less is the cache's own count.
        self.assertTrue(296 <= second[1] <= 298, second)
        # A TTL of 2 is gone after 3 seconds: asked again, 2 again.
        self.assertEqual(t.answers(self.ask("short.test"))[0][1], 2)
        time.sleep(3.1)
        self.assertEqual(t.answers(self.ask("short.test"))[0][1], 2)

    def test_no_such_name_is_kept_for_the_soa_minimum(self):
        first = self.ask("missing.test")
        self.assertEqual(t.status(first), "NXDOMAIN")
        soa = t.authority(first)[0]
        time.sleep(1.2)
        second = self.ask("missing.test")
        self.assertEqual(t.status(second), "NXDOMAIN")
        self.assertLess(t.authority(second)[0][1], soa[1])

    def test_dnssec_bits_pass_through(self):
        out = self.ask("plain.test", extra=["+dnssec", "+cd"])
        flags = out.split("flags:")[1].split(";")[0]
        self.assertIn("cd", flags)
        self.assertIn("do", out.split("OPT PSEUDOSECTION")[1].split("\n")[1])

    def test_ipv6_listener(self):
        if not self.serve.ipv6:
            self.skipTest("no IPv6 loopback here")
        out = t.dig(self.serve.port, "plain.test", host="::1")
        self.assertEqual(t.answers(out)[0][3], "192.0.2.10")

    def test_silent_connections_do_not_shut_a_client_out(self):
        held = [socket.create_connection(("127.0.0.1", self.serve.port), timeout=5) for _ in range(300)]
        try:
            self.assertEqual(t.answers(self.ask("plain.test", tcp=True))[0][3], "192.0.2.10")
        finally:
            for s in held:
                s.close()

    def test_tcp_client_that_never_reads_is_let_go(self):
        # Queries the rules answer at once, sent without end and never read:
        # the answers would pile up in the resolver without a limit.
        name = b"".join(bytes([len(l)]) + l for l in [b"blocked", b"test"]) + b"\0"
        query = struct.pack(">HHHHHH", 7, 0x0100, 1, 0, 0, 0) + name + struct.pack(">HH", 1, 1)
        burst = (struct.pack(">H", len(query)) + query) * 1000
        s = socket.create_connection(("127.0.0.1", self.serve.port), timeout=10)
        let_go = False
        try:
            for _ in range(2000):
                s.sendall(burst)
        except (ConnectionResetError, BrokenPipeError):
            let_go = True
        except socket.timeout:
            pass
        finally:
            s.close()
        self.assertTrue(let_go, "the connection was kept while its answers piled up")
        self.assertTrue(self.serve.alive(), self.serve.output())
        self.assertEqual(t.answers(self.ask("plain.test", tcp=True))[0][3], "192.0.2.10")

    def test_malformed_packets_neither_crash_nor_stop_it(self):
        seeds = []
        for root, _, files in os.walk(CORPUS):
            if os.path.basename(root).startswith(("dns", "resolver")):
                for name in files:
                    with open(os.path.join(root, name), "rb") as f:
                        seeds.append(f.read()[:4096])
        self.assertTrue(seeds, "no seeds under " + CORPUS)
        rng = random.Random(29)
        packets = []
        while len(packets) < 10000:
            p = bytearray(rng.choice(seeds))
            for _ in range(rng.randint(0, 6)):
                how = rng.randint(0, 3)
                if how == 0 and p:
                    p[rng.randrange(len(p))] = rng.randrange(256)
                elif how == 1 and p:
                    del p[rng.randrange(len(p)):]
                elif how == 2:
                    p.insert(rng.randint(0, len(p)), rng.randrange(256))
                else:
                    p[2:4] = bytes([rng.randrange(256), rng.randrange(256)])  # flags, opcode
            packets.append(bytes(p))
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for i, p in enumerate(packets):
            udp.sendto(p, ("127.0.0.1", self.serve.port))
            if i % 200 == 0:
                time.sleep(0.01)  # the loopback's buffer is not the thing tested
        udp.close()
        # A share over TCP, framed and not.
        for p in packets[:300]:
            with socket.create_connection(("127.0.0.1", self.serve.port), timeout=5) as s:
                try:  # the resolver may close first, at a length it does not take
                    s.sendall(struct.pack(">H", len(p)) + p if rng.random() < 0.8 else p)
                    s.shutdown(socket.SHUT_WR)
                    s.recv(65535)
                except OSError:
                    pass
        self.assertTrue(self.serve.alive(), self.serve.output())
        self.assertEqual(t.answers(self.ask("plain.test"))[0][3], "192.0.2.10")
        self.assertEqual(t.answers(self.ask("plain.test", tcp=True))[0][3], "192.0.2.10")


class SilentUpstreamTest(unittest.TestCase):
    def test_servfail_within_five_seconds(self):
        d = t.workdir()
        silent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        silent.bind(("127.0.0.1", 0))  # takes lookups, never answers
        settings = os.path.join(d, "settings.txt")
        with open(settings, "w") as f:
            f.write(SETTINGS)
        serve = t.Serve(MGFILTER, d, settings, [silent.getsockname()[1]])
        try:
            for tcp in (False, True):
                with self.subTest(tcp=tcp):
                    start = time.time()
                    out = t.dig(serve.port, "plain.test", extra=["+time=8"] + (["+tcp"] if tcp else []))
                    took = time.time() - start
                    self.assertEqual(t.status(out), "SERVFAIL", out)
                    self.assertLess(took, 5.0)
                    self.assertGreater(took, 3.0)  # it did wait for the upstream
            # The rules still answer at once.
            self.assertEqual(t.status(t.dig(serve.port, "blocked.test")), "NXDOMAIN")
        finally:
            self.assertEqual(serve.stop(), 0)
            silent.close()
            shutil.rmtree(d, ignore_errors=True)


class HangUpTest(unittest.TestCase):
    def test_clients_hanging_up_while_answers_are_written(self):
        # A lookup sent upstream and lookups the rules answer at once, then
        # the client's end: an upstream answer's write can finish just as
        # the hang-up closes the connection.
        d = t.workdir()
        settings = os.path.join(d, "settings.txt")
        with open(settings, "w") as f:
            f.write(SETTINGS)
        upstream = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        upstream.bind(("127.0.0.1", 0))

        def answer_all():  # at once, an address for every name
            while True:
                try:
                    data, sender = upstream.recvfrom(4096)
                except OSError:
                    return
                a = bytearray(data)
                a[2] |= 0x80
                a[7] = 1
                upstream.sendto(bytes(a) + bytes.fromhex("c00c00010001000001 2c0004c0000201".replace(" ", "")), sender)

        threading.Thread(target=answer_all, daemon=True).start()
        serve = t.Serve(MGFILTER, d, settings, [upstream.getsockname()[1]])

        def framed(qid, name):
            wire = b"".join(bytes([len(l)]) + l.encode() for l in name.split(".")) + b"\0"
            m = struct.pack(">HHHHHH", qid, 0x0100, 1, 0, 0, 0) + wire + struct.pack(">HH", 1, 1)
            return struct.pack(">H", len(m)) + m

        def client(k):
            for i in range(300):
                if not serve.alive():
                    return
                burst = framed(i, "n%d-%d.fwd.test" % (k, i)) + framed(i, "blocked.test") * 3
                try:
                    with socket.create_connection(("127.0.0.1", serve.port), timeout=5) as s:
                        s.sendall(burst)
                        s.shutdown(socket.SHUT_WR)
                        while s.recv(65535):
                            pass
                except OSError:
                    pass

        try:
            clients = [threading.Thread(target=client, args=(k,)) for k in range(8)]
            for c in clients:
                c.start()
            for c in clients:
                c.join()
            self.assertTrue(serve.alive(), serve.output())
        finally:
            self.assertEqual(serve.stop(), 0, serve.output())
            upstream.close()
            shutil.rmtree(d, ignore_errors=True)


class ReloadTest(unittest.TestCase):
    def test_a_save_reaches_it_within_a_second(self):
        d = t.workdir()
        upstream = t.Unbound(d)
        settings = os.path.join(d, "settings.txt")
        with open(settings, "w") as f:
            f.write(SETTINGS)
        serve = t.Serve(MGFILTER, d, settings, [upstream.port])
        try:
            self.assertEqual(t.status(t.dig(serve.port, "plain.test")), "NOERROR")
            with open(settings, "w") as f:
                f.write(SETTINGS + "Blocked site:plain.test\n")
            saved = time.time()
            while t.status(t.dig(serve.port, "plain.test")) != "NXDOMAIN":
                # A bound well past the second, for a loaded machine.
                self.assertLess(time.time() - saved, 3, "the save was not taken up")
                time.sleep(0.02)
            sys.stderr.write("a save reached mgfilter serve in %d ms\n" % ((time.time() - saved) * 1000))
            # While lookups keep coming, none goes unanswered.
            for _ in range(20):
                self.assertIsNotNone(t.status(t.dig(serve.port, "cached.test")))
        finally:
            self.assertEqual(serve.stop(), 0)
            upstream.stop()
            shutil.rmtree(d, ignore_errors=True)

    def test_a_save_just_after_a_reload_is_taken_up_well_within_a_second(self):
        # Just after a read is the worst moment to save: the file is looked
        # at again only after the resolver's interval and its wait.
        d = t.workdir()
        settings = os.path.join(d, "settings.txt")
        with open(settings, "w") as f:
            f.write(SETTINGS)
        silent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        silent.bind(("127.0.0.1", 0))  # no lookup goes upstream here
        serve = t.Serve(MGFILTER, d, settings, [silent.getsockname()[1]])
        try:
            for i in range(4):
                before = serve.output().count("settings read again")
                with open(settings, "w") as f:
                    f.write(SETTINGS + "Blocked site:%s.test\n" % ("x" * (i + 1)))
                saved = time.time()
                while serve.output().count("settings read again") == before:
                    self.assertLess(time.time() - saved, 0.9, "save %d taken up late:\n%s" % (i, serve.output()))
                    time.sleep(0.005)
        finally:
            self.assertEqual(serve.stop(), 0)
            silent.close()
            shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    MGFILTER, CORPUS = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
