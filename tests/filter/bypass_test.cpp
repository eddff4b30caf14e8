// The ways round the name filters the engine knows while the adult filter
// is on: a DNS-over-HTTPS server's name in a TLS or QUIC hello or a proxy
// request (or its address), DNS over TLS and QUIC on port 853, Firefox's
// canary name, HTTPS and SVCB lookups, QUIC whose hello cannot be read,
// VPN services by name and VPN protocols' first packets.
#include <gtest/gtest.h>

#include <string>

#include "filtertestutil.h"

using namespace qvtest;

namespace {

struct BypassCase {
  const char* what;
  std::vector<uint8_t> bytes;
  uint16_t port;
  qv::Protocol protocol;
  qv::Payload payload;
  qv::Reason adultOn;    // with the adult filter on
  qv::Reason videoOnly;  // with only the video filter on
  bool noData = false;   // a lookup to answer "no records"
};

std::vector<uint8_t> HelloMessage(const std::string& name) {
  const std::vector<uint8_t> r = TlsHello(name);
  return std::vector<uint8_t>(r.begin() + 5, r.end());
}

TEST(Bypass, TheWaysRoundWhileTheAdultFilterIsOn) {
  using R = qv::Reason;
  using P = qv::Payload;
  const auto tcp = qv::Protocol::kTcp, udp = qv::Protocol::kUdp;
  const BypassCase cases[] = {
      {"doh name over tls", TlsHello("dns.google"), 443, tcp, P::kFirstBytes, R::kBypass, R::kNone},
      {"doh sub-name", TlsHello("mozilla.cloudflare-dns.com"), 443, tcp, P::kFirstBytes, R::kBypass, R::kNone},
      {"doh name over quic", HelloMessage("dns.google"), 443, udp, P::kClientHello, R::kBypass, R::kNone},
      {"a doh name's own lookup", DnsQuery("dns.google"), 53, udp, P::kFirstBytes, R::kNone, R::kNone},
      {"a doh name over plain http", Bytes("GET / HTTP/1.1\r\nHost: dns.google\r\n\r\n"), 80, tcp, P::kFirstBytes,
       R::kNone, R::kNone},
      {"canary", DnsQuery("use-application-dns.net"), 53, udp, P::kFirstBytes, R::kBypass, R::kNone},
      {"canary over tcp", DnsQuery("use-application-dns.net", true), 53, tcp, P::kFirstBytes, R::kBypass, R::kNone},
      {"https records", DnsQuery("www.example.com", false, 65), 53, udp, P::kFirstBytes, R::kBypass, R::kNone, true},
      {"svcb records", DnsQuery("_dns.resolver.arpa", false, 64), 53, udp, P::kFirstBytes, R::kBypass, R::kNone,
       true},
      {"https records of a banned name", DnsQuery("www.pornhub.com", false, 65), 53, udp, P::kFirstBytes, R::kAdult,
       R::kNone},
      {"address records", DnsQuery("www.example.com", false, 28), 53, udp, P::kFirstBytes, R::kNone, R::kNone},
      {"dns over tls", {}, 853, tcp, P::kFirstBytes, R::kBypass, R::kNone},
      {"dns over quic", Bytes("\xc3\x00\x00\x00\x01"), 853, udp, P::kFirstBytes, R::kBypass, R::kNone},
      {"doh by address", {}, 443, tcp, P::kFirstBytes, R::kNone, R::kNone},  // the context's address is no resolver
      {"unreadable quic", {}, 443, udp, P::kUnreadableQuic, R::kBypass, R::kBypass},
      {"a doh name a proxy request named", Bytes("dns.google"), 443, tcp, P::kProxyTarget, R::kBypass, R::kNone},
      {"a vpn handshake", {}, 51820, udp, P::kVpnHandshake, R::kBypass, R::kNone},
      {"a vpn handshake over tcp", {}, 443, tcp, P::kVpnHandshake, R::kBypass, R::kNone},
      // VPN services by name, in every carrier.
      {"vpn name over tls", TlsHello("www.protonvpn.com"), 443, tcp, P::kFirstBytes, R::kBypass, R::kNone},
      {"vpn name over quic", HelloMessage("api.windscribe.com"), 443, udp, P::kClientHello, R::kBypass, R::kNone},
      {"vpn name's lookup", DnsQuery("nordvpn.com"), 53, udp, P::kFirstBytes, R::kBypass, R::kNone},
      {"vpn name over plain http", Bytes("GET /download HTTP/1.1\r\nHost: www.hotspotshield.com\r\n\r\n"), 80, tcp,
       P::kFirstBytes, R::kBypass, R::kNone},
      {"vpn name a proxy request named", Bytes("psiphon.ca"), 443, tcp, P::kProxyTarget, R::kBypass, R::kNone},
      {"a name that holds a vpn's", TlsHello("notnordvpn.com"), 443, tcp, P::kFirstBytes, R::kNone, R::kNone},
  };
  for (const BypassCase& c : cases) {
    for (bool adult : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (adult ? ", adult filter on" : ", video filter only"));
      qv::Engine e;
      LoadEngine(&e, adult ? Settings({"Enable adult filter:1"}) : Settings({"Web Video filter:1"}));
      qv::Context ctx = At(3, 12, 0, 0);
      ctx.protocol = c.protocol;
      ctx.remote.port = c.port;
      ctx.data = c.bytes.empty() ? nullptr : c.bytes.data();
      ctx.dataLength = c.bytes.size();
      ctx.payload = c.payload;
      const qv::Verdict v = e.Decide(ctx);
      const R want = adult ? c.adultOn : c.videoOnly;
      EXPECT_EQ(v.block, want != R::kNone);
      EXPECT_EQ(v.reason, want);
      EXPECT_EQ(v.dnsNoData, adult && c.noData);
    }
  }
}

TEST(Bypass, AResolverKnownByItsAddressAloneOnHttpsPort) {
  qv::Engine e;
  LoadEngine(&e, Settings({"Enable adult filter:1"}));
  for (uint16_t port : {443, 80}) {
    for (const qv::Address& a : {V4(1, 1, 1, 1, port), V4(8, 8, 8, 8, port), V4(93, 184, 216, 34, port)}) {
      qv::Context c = At(3, 12, 0, 0);
      c.remote = a;
      const bool resolver = a.bytes[0] != 93 && port == 443;
      EXPECT_EQ(e.Decide(c).reason, resolver ? qv::Reason::kBypass : qv::Reason::kNone)
          << int(a.bytes[0]) << " port " << port;
    }
  }
}

// Browsers put GREASE and an encrypted-hello extension of the outer kind
// before the name: the name in the clear is what counts.
TEST(Bypass, GreaseAndEncryptedHelloExtensionsChangeNothing) {
  qv::Engine e;
  LoadEngine(&e, Settings({"Enable adult filter:1"}));
  for (const char* name : {"www.example.com", "www.pornhub.com"}) {
    std::vector<uint8_t> hello = TlsHello(name);
    // A GREASE extension and an ECH extension inserted as the first ones.
    const std::vector<uint8_t> ext = {0x0a, 0x0a, 0, 0, 0xfe, 0x0d, 0, 4, 0, 1, 2, 3};
    const size_t extLengthAt = 5 + 4 + 2 + 32 + 1 + 32 + 2 + 4 + 2;
    const size_t oldLength = (hello[extLengthAt] << 8) | hello[extLengthAt + 1];
    hello.insert(hello.begin() + static_cast<long>(extLengthAt + 2), ext.begin(), ext.end());
    auto put16 = [&hello](size_t at, size_t v) {
      hello[at] = static_cast<uint8_t>(v >> 8);
      hello[at + 1] = static_cast<uint8_t>(v);
    };
    put16(extLengthAt, oldLength + ext.size());
    put16(3, hello.size() - 5);
    hello[6] = static_cast<uint8_t>((hello.size() - 9) >> 8), hello[7] = static_cast<uint8_t>(hello.size() - 9);
    const qv::Verdict v = DecideBytes(e, hello, 443);
    EXPECT_EQ(v.host, name);
    EXPECT_EQ(v.block, std::string(name) == "www.pornhub.com");
  }
}

}  // namespace
