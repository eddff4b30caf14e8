"""mgfilter rpz: the zone it writes loaded by Debian's unbound (an rpz:
clause), which forwards what the zone passes to a second unbound of the
test's own serving the local zone; asked by dig.

usage: rpz_test.py MGFILTER"""
import os
import shutil
import subprocess
import sys
import unittest

import dnstestlib as t

MGFILTER = None

SETTINGS = ("Enable adult filter:1\nBlocked site:blocked.test\nAllowed site:allowed.listed.test\n"
            "Blocked site:plain.test\nAllowed site:www.plain.test\n")


class RpzTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = t.workdir()
        settings = os.path.join(cls.dir, "settings.txt")
        with open(settings, "w") as f:
            f.write(SETTINGS)
        lists = os.path.join(cls.dir, "lists")
        os.mkdir(lists)
        with open(os.path.join(lists, "adult_domains.txt"), "w") as f:
            f.write("listed.test\n")
        cls.zone = os.path.join(cls.dir, "mossgrave.rpz")
        with open(cls.zone, "w") as out:
            run = subprocess.run([MGFILTER, "rpz", "--settings", settings, "--lists", lists, "--zone", "rpz.mossgrave."],
                                 stdout=out, stderr=subprocess.PIPE, text=True, timeout=120)
        if run.returncode != 0:
            raise AssertionError(run.stderr)
        cls.upstream = t.Unbound(cls.dir, extra_data=["allowed.listed.test. 300 IN A 192.0.2.40",
                                                      "www.plain.test. 300 IN A 192.0.2.41"])
        cls.policy = t.Unbound(cls.dir, rpz_zone=cls.zone, forward_port=cls.upstream.port)

    @classmethod
    def tearDownClass(cls):
        cls.policy.stop()
        cls.upstream.stop()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_zone_text(self):
        with open(self.zone) as f:
            lines = f.read().splitlines()
        for want in ["listed.test CNAME .", "*.listed.test CNAME .", "blocked.test CNAME .",
                     "allowed.listed.test CNAME rpz-passthru.", "use-application-dns.net CNAME .",
                     "www.google.com CNAME forcesafesearch.google.com."]:
            self.assertIn(want, lines)
        # The parent's block goes before the allowed name under it, as in the engine.
        self.assertNotIn("www.plain.test CNAME rpz-passthru.", lines)

    def test_unbound_answers_by_the_zone(self):
        # (name, status, the answer's records as (type, data))
        cases = [
            ("listed.test", "NXDOMAIN", []),
            ("deep.www.listed.test", "NXDOMAIN", []),
            ("blocked.test", "NXDOMAIN", []),
            ("www.plain.test", "NXDOMAIN", []),
            ("use-application-dns.net", "NXDOMAIN", []),
            ("allowed.listed.test", "NOERROR", [("A", "192.0.2.40")]),
            ("cached.test", "NOERROR", [("A", "192.0.2.11")]),
            ("www.google.com", "NOERROR", [("CNAME", "forcesafesearch.google.com."), ("A", "192.0.2.20")]),
        ]
        for name, want, records in cases:
            with self.subTest(name=name):
                out = t.dig(self.policy.port, name)
                self.assertEqual(t.status(out), want, out)
                self.assertEqual([(r[2], r[3]) for r in t.answers(out)], records, out)


if __name__ == "__main__":
    MGFILTER = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"])
