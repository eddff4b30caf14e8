// The proxy handshakes as the program sends them: the site each names, where
// the tunnel's bytes begin, and what they are while cut short.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filter/address.h"
#include "filter/proxyhandshake.h"
#include "filtertestutil.h"
#include "proxybytes.h"

using namespace qvtest;
using qv::HandshakeRead;
using qv::ProxyKind;

namespace {

// A TLS record holding a ClientHello for one name. Some cases put it after a handshake to show
// that those bytes are left to the tunnel.
const ByteVector kHello = TlsHello("www.example.com");

// Describes the ProxyTarget a reading must leave behind, along with the expected return value.
struct HandshakeCase {
  const char* what;
  ByteVector bytes;
  HandshakeRead read;
  ProxyKind kind;
  std::string name;     // the site's name, "" when none
  std::string address;  // the site's address as text, "" when none
  uint16_t port;
  size_t length;  // kWhole, kOpaque: where the tunnel begins
  // Set false only for the UDP associate case: it has an address, yet Names() must answer false.
  bool site = true;  // what it named is the site the tunnel reaches
};

// The string's bytes, with no terminating NUL.
ByteVector Text(const std::string& s) { return ByteVector(s.begin(), s.end()); }

TEST(ProxyHandshake, TheSiteAndWhereTheTunnelBegins) {
  using R = HandshakeRead;
  using K = ProxyKind;
  const ByteVector greeting = Socks5Greeting();
  const ByteVector request = Socks5Request("www.pornhub.com", 443);
  // The CONNECT request's whole size is where its tunnel begins.
  const size_t connectLength = Connect("www.pornhub.com:443").size();
  // Lengths follow the wire layouts. "socks5 name" is a 3-byte greeting plus a 22-byte request (4
  // header bytes, a length byte, 15 name bytes, 2 port bytes), so 25. The mixed-case name with a
  // trailing dot is 16 bytes, giving 26, and is read back lowercased without its dot. An IPv4
  // request makes 3 + 10 = 13. SOCKS4 is 8 bytes plus "kid" and its NUL, so 12. The LF-ended
  // CONNECT lines come to 38 bytes before "rest".
  const HandshakeCase cases[] = {
      {"socks5 name", Socks5("www.pornhub.com", 443), R::kWhole, K::kSocks5, "www.pornhub.com", "", 443, 25},
      {"socks5 name and the hello at once", Join({Socks5("WWW.Example.COM.", 443), kHello}), R::kWhole, K::kSocks5,
       "www.example.com", "", 443, 26},
      {"socks5 ipv4", Join({greeting, Socks5RequestTo({192, 0, 2, 7}, 80)}), R::kWhole, K::kSocks5, "", "192.0.2.7",
       80, 13},
      {"socks5 ipv6", Join({greeting, Socks5RequestTo({0x20, 1, 0xd, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}, 853)}),
       R::kWhole, K::kSocks5, "", "2001:db8::9", 853, 25},
      {"socks5 v4-mapped", Join({greeting, Socks5RequestTo({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 1, 1, 1}, 443)}),
       R::kWhole, K::kSocks5, "", "1.1.1.1", 443, 25},
      {"socks5 an address as a name", Socks5("8.8.8.8", 443), R::kWhole, K::kSocks5, "", "8.8.8.8", 443, 17},
      {"socks5 password", Join({Socks5Greeting({0, 2}), Socks5Password("kid", "secret"), request}), R::kWhole,
       K::kSocks5, "www.pornhub.com", "", 443, 4 + 12 + 22},
      {"socks5 password offered, none chosen", Join({Socks5Greeting({0, 2}), request}), R::kWhole, K::kSocks5,
       "www.pornhub.com", "", 443, 26},
      {"socks5 greeting alone", greeting, R::kCutShort, K::kSocks5, "", "", 0, 0},
      {"socks5 request cut in its name", Join({greeting, ByteVector(request.begin(), request.begin() + 10)}),
       R::kCutShort, K::kSocks5, "", "", 0, 0},
      {"socks5 password cut short", Join({Socks5Greeting({2}), ByteVector{1, 3, 'k'}}), R::kCutShort, K::kSocks5, "",
       "", 0, 0},
      {"socks5 other methods only", Join({Socks5Greeting({1, 0x80}), request}), R::kOpaque, K::kSocks5, "", "", 0, 4},
      {"socks5 greeting then a hello", Join({greeting, kHello}), R::kWhole, K::kSocks5, "", "", 0, 3},
      {"socks5 udp associate: the program's own end", Join({greeting, Socks5RequestTo({0, 0, 0, 0}, 0, 3)}),
       R::kWhole, K::kSocks5, "", "0.0.0.0", 0, 13, false},
      {"socks5 unknown command", Join({greeting, Socks5Request("www.pornhub.com", 443, 9)}), R::kWhole, K::kSocks5,
       "", "", 0, 3},
      {"socks5 no methods", ByteVector{5, 0}, R::kNone, K::kNone, "", "", 0, 0},
      {"socks4", Socks4({198, 51, 100, 20}, 443, "kid"), R::kWhole, K::kSocks4, "", "198.51.100.20", 443, 12},
      {"socks4a", Socks4a("xvideos.com", 443), R::kWhole, K::kSocks4, "xvideos.com", "", 443, 21},
      {"socks4 without its user id's end", ByteVector{4, 1, 1, 187, 198, 51, 100, 20, 'k'}, R::kCutShort, K::kSocks4,
       "", "198.51.100.20", 443, 0},
      {"socks4a without its name's end", Join({Socks4({0, 0, 0, 1}, 443), Text("xvid")}), R::kCutShort, K::kSocks4,
       "", "", 443, 0},
      {"socks4 unknown command", ByteVector{4, 3, 1, 187, 1, 2, 3, 4, 0}, R::kNone, K::kNone, "", "", 0, 0},
      {"socks4 endless user id", Join({ByteVector{4, 1, 1, 187, 1, 2, 3, 4}, ByteVector(600, 'u')}), R::kNone,
       K::kNone, "", "", 0, 0},
      {"connect", Connect("www.pornhub.com:443"), R::kWhole, K::kHttpConnect, "www.pornhub.com", "", 443,
       connectLength},
      {"connect and the hello", Join({Connect("www.pornhub.com:443"), kHello}), R::kWhole, K::kHttpConnect,
       "www.pornhub.com", "", 443, connectLength},
      {"connect ipv6", Connect("[2001:db8::20]:443"), R::kWhole, K::kHttpConnect, "", "2001:db8::20", 443,
       Connect("[2001:db8::20]:443").size()},
      {"connect ipv4 to 853", Connect("9.9.9.9:853"), R::kWhole, K::kHttpConnect, "", "9.9.9.9", 853,
       Connect("9.9.9.9:853").size()},
      {"connect lines ended in LF", Text("CONNECT a.example:8443 HTTP/1.0\nX: y\n\nrest"), R::kWhole,
       K::kHttpConnect, "a.example", "", 8443, 38},
      {"connect headers not ended", Text("CONNECT xvideos.com:443 HTTP/1.1\r\nHost: x"), R::kCutShort,
       K::kHttpConnect, "xvideos.com", "", 443, 0},
      {"connect line cut", Text("CONNECT xvideos.c"), R::kCutShort, K::kHttpConnect, "", "", 0, 0},
      {"connect method cut", Text("CONN"), R::kCutShort, K::kHttpConnect, "", "", 0, 0},
      {"connect port too large", Text("CONNECT a.example:70000 HTTP/1.1\r\n\r\n"), R::kNone, K::kNone, "", "", 0, 0},
      {"connect no version", Text("CONNECT a.example:443 FTP/1\r\n\r\n"), R::kNone, K::kNone, "", "", 0, 0},
      {"connecting", Text("CONNECTING"), R::kNone, K::kNone, "", "", 0, 0},
      {"a plain request", Text("GET http://xvideos.com/ HTTP/1.1\r\n\r\n"), R::kNone, K::kNone, "", "", 0, 0},
      {"a tls hello", kHello, R::kNone, K::kNone, "", "", 0, 0},
  };
  for (const HandshakeCase& c : cases) {
    SCOPED_TRACE(c.what);
    qv::ProxyTarget t;
    // t is fresh for each case, so fields a reading leaves alone are compared against their
    // defaults: an empty name, port zero and an address that formats as "".
    EXPECT_EQ(qv::ReadProxyHandshake(c.bytes.data(), c.bytes.size(), &t), c.read);
    EXPECT_EQ(t.kind, c.kind);
    EXPECT_EQ(std::string(t.name, t.nameLength), c.name);
    EXPECT_EQ(qv::FormatAddress(t.address), c.address);
    EXPECT_EQ(t.address.port, c.port);
    // Names() must hold exactly when the tunnel reaches something named, so a UDP associate's own
    // address does not count.
    EXPECT_EQ(t.Names(), c.site && (!c.name.empty() || !c.address.empty()));
    // Only these readings have a tunnel start; for cut-short or rejected bytes, length is not
    // checked.
    if (c.read == R::kWhole || c.read == R::kOpaque) {
      EXPECT_EQ(t.length, c.length);
    }
  }
}

// Sent in pieces: every beginning of a whole handshake is one cut short,
// so that the flow waits for the rest.
TEST(ProxyHandshake, EveryBeginningIsCutShort) {
  // Whole handshakes, one of them with password subnegotiation. Every strict prefix of each must
  // read as kCutShort.
  const ByteVector whole[] = {Socks5("www.pornhub.com", 443),
                              Join({Socks5Greeting({0, 2}), Socks5Password("kid", "pw"), Socks5Request("a.b", 80)}),
                              Socks4({198, 51, 100, 20}, 443, "kid"), Socks4a("xvideos.com", 443),
                              Connect("www.pornhub.com:443")};
  for (const ByteVector& w : whole) {
    qv::ProxyTarget t;
    ASSERT_EQ(qv::ReadProxyHandshake(w.data(), w.size(), &t), HandshakeRead::kWhole);
    // These handshakes carry no trailing bytes, so the tunnel begins exactly at their end.
    ASSERT_EQ(t.length, w.size());
    // t is reused across prefixes, and only the return value is checked, for n from one byte up to
    // one short of the whole.
    for (size_t n = 1; n < w.size(); ++n)
      EXPECT_EQ(qv::ReadProxyHandshake(w.data(), n, &t), HandshakeRead::kCutShort) << n << " of " << w.size();
  }
}

TEST(ProxyHandshake, AddressesInText) {
  const struct {
    const char* text;
    const char* address;  // as written back; "" for no address
  } cases[] = {
      {"192.0.2.1", "192.0.2.1"},       {"0.0.0.0", "0.0.0.0"},
      {"2001:db8::1", "2001:db8::1"},   {"::1", "::1"},
      {"::", "::"},                     {"1::", "1::"},
      {"::ffff:192.0.2.1", "192.0.2.1"}, {"64:ff9b::192.0.2.1", "64:ff9b::c000:201"},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
      {"256.1.1.1", ""},  {"1.2.3", ""},       {"1.2.3.4.5", ""},  {"01234.1.1.1", ""},
      {"1:2:3:4:5:6:7:8:9", ""}, {"1::2::3", ""}, {":1::", ""},   {"1:", ""},
      {"12345::", ""},    {"www.example.com", ""}, {"fe80::1%eth0", ""}, {"", ""},
  };
  for (const auto& c : cases) {
    qv::Address a;
    // A port set beforehand shows that parsing text fills only the address.
    a.port = 443;
    const bool parsed = qv::ParseAddressText(c.text, strlen(c.text), &a);
    // An empty expected address marks text that must be rejected: an octet over 255, too few or
    // too many parts, a five-digit group, two "::", a zone suffix, a host name, or nothing at all.
    EXPECT_EQ(parsed, *c.address != '\0') << c.text;
    if (parsed) {
      // When written back, an IPv4-mapped address shows as plain IPv4. A 64:ff9b:: address keeps
      // its IPv6 form, with its last 32 bits as hex groups.
      EXPECT_EQ(qv::FormatAddress(a), c.address) << c.text;
      EXPECT_EQ(a.port, 443) << "the port stays";
    }
  }
}

}  // namespace
