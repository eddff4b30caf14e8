// The ways round the filter that a connection's first bytes give away: a
// proxy's handshake (its site judged as a connection to it, then the bytes
// of the tunnel by their own name), and the first packets of VPN protocols
// over TCP and UDP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/address.h"
#include "filter/tcpflow.h"
#include "filter/udpflow.h"
#include "filtertestutil.h"
#include "proxybytes.h"

using namespace qvtest;
using qv::FlowAction;
using qv::Reason;

namespace {

// Passes each decision to a real engine and records how many times it was asked and what each
// context held, so tests can check what the flow supplied.
class EngineJudge : public qv::Judge {
 public:
  explicit EngineJudge(const std::string& settings) { LoadEngine(&engine_, settings); }
  qv::Verdict Decide(qv::Context& c) override {
    ++calls;
    // The context is saved before it is changed below, so the recorded copy shows the flow's own
    // program path and time.
    contexts.push_back(c);
    // Every verdict is reached as though the browser made the connection at one fixed time, so
    // results do not depend on the test's process or on the clock.
    c.programPath = kBrowser;
    c.now = At(3, 12, 0, 0).now;
    return engine_.Decide(c);
  }
  int calls = 0;
  std::vector<qv::Context> contexts;  // as the flow gave them (their bytes not kept)

 private:
  qv::Engine engine_;
};

// The adult filter at degree 1 is what makes proxies and VPNs blocked as bypasses in these tests;
// VideoOnly leaves it off, and the same bytes then pass.
std::string AdultOn() { return Settings({"Enable adult filter:1", "Adult filter degree:1", "Web Video filter:1"}); }
std::string VideoOnly() { return Settings({"Web Video filter:1"}); }

// Connections made to this address on port 1080 are treated as connections to a proxy.
const qv::Address kProxy = V4(198, 51, 100, 30, 1080);

qv::FlowStep Send(qv::TcpFlow& f, qv::Judge& j, const ByteVector& bytes) {
  // The whole vector goes into a single piece and a single OnSend call.
  const qv::Piece p{bytes.data(), bytes.size()};
  return f.OnSend(&p, 1, j);
}

// The bytes in sends cut at the given places.
qv::FlowStep SendCut(qv::TcpFlow& f, qv::Judge& j, const ByteVector& bytes, std::vector<size_t> cuts) {
  // Cuts must be in ascending order and no larger than the size; the appended size is the final
  // cut. For example, 30 bytes with cuts {10} are sent as bytes 0 to 10 and then 10 to 30.
  cuts.push_back(bytes.size());
  qv::FlowStep last;
  size_t from = 0;
  for (size_t to : cuts) {
    last = Send(f, j, ByteVector(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to)));
    // Sending stops at the first step that does not pass, and that step is returned.
    if (last.action != FlowAction::kPass) break;
    from = to;
  }
  return last;
}

// Pairs a handshake builder with the action a banned site should receive, so each test can loop
// over every kind.
struct Handshake {
  const char* kind;
  ByteVector (*make)(const std::string& host, uint16_t port);
  // SOCKS handshakes are refused, while an HTTP CONNECT is answered, with the 403 response checked
  // below.
  FlowAction blocked;  // what a blocked site's handshake gets
};

ByteVector MakeSocks5(const std::string& h, uint16_t p) { return Socks5(h, p); }
// Offers methods 0 and 2, then sends the password exchange before the request, all in one vector.
ByteVector MakeSocks5Password(const std::string& h, uint16_t p) {
  return Join({Socks5Greeting({0, 2}), Socks5Password("kid", "secret"), Socks5Request(h, p)});
}
ByteVector MakeSocks4a(const std::string& h, uint16_t p) { return Socks4a(h, p, "kid"); }
// Appends the port to the host, giving the host:port authority that CONNECT takes.
ByteVector MakeConnect(const std::string& h, uint16_t p) { return Connect(h + ":" + std::to_string(p)); }

const Handshake kHandshakes[] = {
    {"socks5", MakeSocks5, FlowAction::kRefuse},
    {"socks5 with a password", MakeSocks5Password, FlowAction::kRefuse},
    {"socks4a", MakeSocks4a, FlowAction::kRefuse},
    {"http connect", MakeConnect, FlowAction::kAnswer},
};

TEST(ProxyFlow, TheSiteIsJudgedWholeOrInPieces) {
  for (const Handshake& h : kHandshakes) {
    for (const char* site : {"www.pornhub.com", "www.example.com"}) {
      const ByteVector bytes = h.make(site, 443);
      const bool banned = std::string(site) == "www.pornhub.com";
      // In one send, and cut in two at every place.
      for (size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(std::string(h.kind) + " to " + site + ", cut at " + std::to_string(cut));
        EngineJudge judge(AdultOn());
        qv::TcpFlow f(kProxy);
        ASSERT_EQ(f.OnConnect(judge).action, FlowAction::kPass);
        const qv::FlowStep step = SendCut(f, judge, bytes, cut ? std::vector<size_t>{cut} : std::vector<size_t>{});
        // The verdict must arrive on the send that completes the handshake, whichever piece that
        // is.
        ASSERT_TRUE(step.judged);
        EXPECT_EQ(step.verdict.host, site);
        EXPECT_EQ(step.verdict.carrier, qv::Carrier::kProxy);
        EXPECT_EQ(step.action, banned ? h.blocked : FlowAction::kPass);
        EXPECT_EQ(step.verdict.reason, banned ? Reason::kAdult : Reason::kNone);
        // The context carries the port from inside the handshake, not the proxy's 1080.
        EXPECT_EQ(judge.contexts.back().remote.port, 443) << "the site's port, not the proxy's";
        if (banned && h.blocked == FlowAction::kAnswer) {
          EXPECT_EQ(f.answer().compare(0, 13, "HTTP/1.1 403 "), 0);
        }
        EXPECT_EQ(f.Blocked(), banned);
        // The flow keeps reading after judging the proxy's site, because the tunnel's own bytes
        // have yet to arrive.
        EXPECT_FALSE(f.Settled()) << "the tunnel's first bytes are still to come";
      }
    }
  }
}

TEST(ProxyFlow, TheHelloThroughTheTunnelIsJudgedByItsOwnName) {
  for (const Handshake& h : kHandshakes) {
    for (const char* name : {"www.pornhub.com", "www.example.com", "dns.google"}) {
      SCOPED_TRACE(std::string(h.kind) + ", hello for " + name);
      EngineJudge judge(AdultOn());
      qv::TcpFlow f(kProxy);
      // The handshake names an allowed site, so any block that follows comes from the hello alone.
      ASSERT_EQ(Send(f, judge, h.make("www.example.com", 443)).action, FlowAction::kPass);
      // The hello in two sends, the name in the second.
      const ByteVector hello = TlsHello(name);
      // Splitting at byte 40 puts the name in the second send, so the flow has to gather the hello
      // across sends.
      const qv::FlowStep step = SendCut(f, judge, hello, {40});
      const bool pass = std::string(name) == "www.example.com";
      EXPECT_EQ(step.action, pass ? FlowAction::kPass : FlowAction::kRefuse);
      EXPECT_EQ(step.verdict.host, name);
      EXPECT_EQ(step.verdict.carrier, qv::Carrier::kTls);
      // Only a hello that passes ends the following; a refused one leaves the flow unsettled.
      EXPECT_EQ(f.Settled(), pass);
    }
  }
  // The handshake and the hello in one send, as an optimistic client sends them.
  EngineJudge judge(AdultOn());
  qv::TcpFlow f(kProxy);
  // The flow must judge the hello that arrives in the same send as the handshake, after that
  // handshake's bytes.
  EXPECT_EQ(Send(f, judge, Join({Socks5("www.example.com", 443), TlsHello("xvideos.com")})).action,
            FlowAction::kRefuse);
}

TEST(ProxyFlow, PlainHttpThroughATunnelIsFollowedAsPlainHttp) {
  EngineJudge judge(AdultOn());
  qv::TcpFlow f(kProxy);
  // A tunnel to port 80 passes, and the flow then reads what goes through it as plain HTTP
  // requests.
  ASSERT_EQ(Send(f, judge, Connect("www.example.com:80")).action, FlowAction::kPass);
  EXPECT_EQ(Send(f, judge, Bytes("GET / HTTP/1.1\r\nHost: www.example.com\r\n\r\n")).action, FlowAction::kPass);
  // Each request is judged in turn, so the second one, for a video file, is answered with the
  // video reason even though the first passed.
  const qv::FlowStep later = Send(f, judge, Bytes("GET /clip.mp4 HTTP/1.1\r\nHost: www.example.com\r\n\r\n"));
  EXPECT_EQ(later.action, FlowAction::kAnswer);
  EXPECT_EQ(later.verdict.reason, Reason::kVideo);
}

// The tunnel's bytes are read as those of a connection to its site: to
// port 53, a lookup over TCP.
TEST(ProxyFlow, ALookupThroughATunnelIsReadAsOne) {
  EngineJudge judge(AdultOn());
  qv::TcpFlow f(kProxy);
  // A SOCKS5 request to an IPv4 address on port 53 makes the tunnel's bytes count as a lookup.
  ASSERT_EQ(Send(f, judge, Join({Socks5Greeting(), Socks5RequestTo({192, 0, 2, 53}, 53)})).action, FlowAction::kPass);
  const ByteVector query = DnsQuery("www.pornhub.com", true);
  // The query is split after its first two bytes, so it too must be gathered across sends.
  const qv::FlowStep step = SendCut(f, judge, query, {2});
  EXPECT_EQ(step.action, FlowAction::kAnswer);
  EXPECT_EQ(step.verdict.carrier, qv::Carrier::kDns);
  // The recorded remote end is the address named in the request, not the proxy.
  EXPECT_EQ(qv::FormatEndpoint(judge.contexts.back().remote), "192.0.2.53:53");
}

// A connection kept to an HTTP proxy: plain requests, then a CONNECT.
TEST(ProxyFlow, AConnectAfterPlainRequestsOpensATunnel) {
  EngineJudge judge(AdultOn());
  qv::TcpFlow f(kProxy);
  // An absolute-form GET to a proxy passes; the same connection can still switch to a tunnel
  // later.
  EXPECT_EQ(Send(f, judge, Bytes("GET http://www.example.com/ HTTP/1.1\r\nHost: www.example.com\r\n\r\n")).action,
            FlowAction::kPass);
  EXPECT_EQ(Send(f, judge, Connect("www.wikipedia.org:443")).action, FlowAction::kPass);
  // After the CONNECT, the hello is judged by its own name.
  EXPECT_EQ(Send(f, judge, TlsHello("www.pornhub.com")).action, FlowAction::kRefuse);
}

TEST(ProxyFlow, AddressesAndPortsAreJudgedAsDirectConnections) {
  const struct {
    const char* what;
    ByteVector bytes;
    Reason reason;
  } cases[] = {
      {"dns over tls by connect", Connect("9.9.9.9:853"), Reason::kBypass},
      {"dns over tls by name", Socks5("dns.quad9.net", 853), Reason::kBypass},
      {"a resolver's address on 443", Join({Socks5Greeting(), Socks5RequestTo({1, 1, 1, 1}, 443)}), Reason::kBypass},
      {"the same by socks4", Socks4({8, 8, 8, 8}, 443), Reason::kBypass},
      {"a resolver's address on 80", Socks4({8, 8, 8, 8}, 80), Reason::kNone},
      {"a resolver's name", MakeConnect("dns.google", 443), Reason::kBypass},
      {"a vpn service's name", Socks5("www.nordvpn.com", 443), Reason::kBypass},
      {"an ordinary address", Connect("[2001:db8::20]:443"), Reason::kNone},
      {"the local computer", Socks4({127, 0, 0, 1}, 853), Reason::kNone},
  };
  // Each case uses a new flow and judge, and an action of pass must go with a reason of none and
  // with no other reason.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EngineJudge judge(AdultOn());
    qv::TcpFlow f(kProxy);
    const qv::FlowStep step = Send(f, judge, c.bytes);
    EXPECT_EQ(step.verdict.reason, c.reason);
    EXPECT_EQ(step.action == FlowAction::kPass, c.reason == Reason::kNone);
  }
}

TEST(ProxyFlow, AHandshakeThatNeverEndsIsJudgedOnWhatItNamed) {
  {
    // A greeting, then a request that never comes whole: no name, no block.
    EngineJudge judge(AdultOn());
    qv::TcpFlow f(kProxy);
    EXPECT_EQ(Send(f, judge, Socks5Greeting()).action, FlowAction::kPass);
    const ByteVector request = Socks5Request("www.pornhub.com", 443);
    // The greeting counts as the first send, so this loop brings the total to kMaxHandshakeSends
    // by sending one byte of the request at a time; the request must be at least that many bytes
    // long minus one.
    for (int i = 1; i < qv::TcpFlow::kMaxHandshakeSends; ++i) {
      EXPECT_FALSE(f.Settled());
      EXPECT_EQ(Send(f, judge, ByteVector{request[static_cast<size_t>(i - 1)]}).action, FlowAction::kPass);
    }
    EXPECT_TRUE(f.Settled()) << "followed no further";
    // Because no complete name ever arrived, the engine was never asked.
    EXPECT_EQ(judge.calls, 0);
    // Once the flow has settled, even a banned hello passes unread.
    EXPECT_EQ(Send(f, judge, TlsHello("www.pornhub.com")).action, FlowAction::kPass);
  }
  {
    // A CONNECT whose headers never end is judged by its request line.
    EngineJudge judge(AdultOn());
    qv::TcpFlow f(kProxy);
    EXPECT_EQ(Send(f, judge, Bytes("CONNECT xvideos.com:443 HTTP/1.1\r\n")).action, FlowAction::kPass);
    qv::FlowStep step;
    // Header lines are sent until the action is no longer pass or the send limit is reached; the
    // verdict then uses the host from the request line.
    for (int i = 1; i < qv::TcpFlow::kMaxHandshakeSends && step.action == FlowAction::kPass; ++i)
      step = Send(f, judge, Bytes("X-Header: x\r\n"));
    EXPECT_EQ(step.action, FlowAction::kAnswer);
    EXPECT_EQ(step.verdict.host, "xvideos.com");
  }
  {
    // Methods whose messages cannot be read: what follows is not followed.
    EngineJudge judge(AdultOn());
    qv::TcpFlow f(kProxy);
    // A greeting that offers only method 1 settles the flow at once.
    EXPECT_EQ(Send(f, judge, Socks5Greeting({1})).action, FlowAction::kPass);
    EXPECT_TRUE(f.Settled());
  }
}

// Circumvention programs run a proxy on the computer itself for the browser
// to use: the local computer is always allowed, the sites named through it
// are not.
TEST(ProxyFlow, AProxyOnTheLocalComputerIsFollowedToo) {
  // Loopback in IPv4 and IPv6, on typical proxy ports.
  for (const qv::Address& local : {V4(127, 0, 0, 1, 1080), V6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 8080)}) {
    EngineJudge judge(AdultOn());
    qv::TcpFlow f(local);
    // The connection to the local computer itself passes; only the sites named through it are
    // judged.
    EXPECT_EQ(f.OnConnect(judge).action, FlowAction::kPass);
    EXPECT_EQ(Send(f, judge, Socks5("www.pornhub.com", 443)).action, FlowAction::kRefuse);
    // A second flow on the same address, showing that CONNECT and a hello inside it are followed
    // there too.
    qv::TcpFlow g(local);
    EXPECT_EQ(Send(g, judge, Connect("www.example.com:443")).action, FlowAction::kPass);
    EXPECT_EQ(Send(g, judge, TlsHello("xvideos.com")).action, FlowAction::kRefuse);
  }
}

// Bytes that merely begin like a greeting hide nothing behind them.
TEST(ProxyFlow, AGreetingBeforeAHelloHidesNothing) {
  EngineJudge judge(AdultOn());
  // A connection to port 443 that is not to a proxy address; bytes shaped like a greeting do not
  // turn it into one.
  qv::TcpFlow f(V4(198, 51, 100, 20, 443));
  EXPECT_EQ(Send(f, judge, Socks5Greeting()).action, FlowAction::kPass);
  const qv::FlowStep step = Send(f, judge, TlsHello("www.pornhub.com"));
  EXPECT_EQ(step.action, FlowAction::kRefuse);
  EXPECT_EQ(judge.contexts.back().remote.port, 443) << "no site was named: the connection's own end";
}

TEST(ProxyFlow, ProxiesThroughProxiesAreFollowedToTheirDepth) {
  EngineJudge judge(AdultOn());
  qv::TcpFlow f(kProxy);
  // A CONNECT to a second proxy, then a SOCKS5 handshake through it, and then the hello; each
  // layer is read in turn.
  ASSERT_EQ(Send(f, judge, Connect("proxy2.example:1080")).action, FlowAction::kPass);
  ASSERT_EQ(Send(f, judge, Socks5("www.example.com", 443)).action, FlowAction::kPass);
  EXPECT_EQ(Send(f, judge, TlsHello("www.pornhub.com")).action, FlowAction::kRefuse);
}

// ---- VPN first packets ----

TEST(VpnFlow, OpenVpnOverTcpDirectOrThroughAProxy) {
  for (OpenVpnWrap wrap : {OpenVpnWrap::kNone, OpenVpnWrap::kTlsAuth, OpenVpnWrap::kTlsCrypt,
                               OpenVpnWrap::kTlsCryptV2}) {
    // The same TCP-framed reset is sent both directly and through a SOCKS5 tunnel.
    const ByteVector reset = OverTcp(OpenVpnReset(wrap));
    for (bool adult : {true, false}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(wrap)) + (adult ? " adult filter on" : " video filter only"));
      EngineJudge judge(adult ? AdultOn() : VideoOnly());
      qv::TcpFlow direct(V4(198, 51, 100, 20, 1194));
      const qv::FlowStep step = Send(direct, judge, reset);
      // The direct connection goes to port 1194, and the reset is recognised from its bytes.
      EXPECT_EQ(step.action, adult ? FlowAction::kRefuse : FlowAction::kPass);
      EXPECT_EQ(step.verdict.reason, adult ? Reason::kBypass : Reason::kNone);
      qv::TcpFlow proxied(kProxy);
      ASSERT_EQ(Send(proxied, judge, Socks5("vpn.example", 443)).action, FlowAction::kPass);
      // Through the proxy, the reset is judged as the tunnel's first bytes after a handshake that
      // passed.
      EXPECT_EQ(Send(proxied, judge, reset).action, adult ? FlowAction::kRefuse : FlowAction::kPass);
    }
  }
}

FlowAction Datagram(qv::UdpFlow& f, qv::Judge& j, const qv::Address& to, const ByteVector& bytes,
                    qv::Verdict* verdict = nullptr) {
  // Sends one piece as one datagram; the flow's answer text is thrown away, and the verdict is
  // copied out only when asked for.
  const qv::Piece p{bytes.data(), bytes.size()};
  std::string answer;
  const qv::FlowStep step = f.OnDatagram(to, &p, 1, j, &answer);
  if (verdict) *verdict = step.verdict;
  return step.action;
}

TEST(VpnFlow, FirstDatagramsOfWireGuardAndOpenVpn) {
  // Each variant below changes one field of a real first packet, and the flow must let it pass.
  ByteVector reservedSet = WireGuardInitiation();
  reservedSet[3] = 1;
  ByteVector longer = WireGuardInitiation();
  longer.push_back(0);
  ByteVector resetAgain = OpenVpnReset(OpenVpnWrap::kNone);
  resetAgain[10] = 1;  // message number 1: no first packet
  ByteVector keyId = OpenVpnReset(OpenVpnWrap::kNone);
  // Setting the low bit of the first byte changes the key id.
  keyId[0] |= 1;
  // An LLMNR question whose id and counts give it the fields of a reset.
  ByteVector query = DnsQuery("a.bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.example");
  query[0] = 0x38;
  const struct {
    const char* what;
    ByteVector bytes;
    bool vpn;
  } cases[] = {
      {"wireguard", WireGuardInitiation(), true},
      {"openvpn", OpenVpnReset(OpenVpnWrap::kNone), true},
      {"openvpn tls-auth", OpenVpnReset(OpenVpnWrap::kTlsAuth), true},
      {"openvpn tls-crypt", OpenVpnReset(OpenVpnWrap::kTlsCrypt), true},
      {"openvpn tls-crypt-v2", OpenVpnReset(OpenVpnWrap::kTlsCryptV2), true},
      {"wireguard's type with a reserved byte set", reservedSet, false},
      {"wireguard's type at another length", longer, false},
      {"a later openvpn control packet", resetAgain, false},
      {"an openvpn reset with another key id", keyId, false},
      {"a question that looks like a reset", query, false},
      {"eight bytes of type 1", ByteVector{1, 0, 0, 0, 0, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    // Ports 51820, 53 and 443 all give the same result, so recognition depends on the bytes and
    // not on the port.
    for (uint16_t port : {51820, 53, 443}) {
      for (bool adult : {true, false}) {
        SCOPED_TRACE(std::string(c.what) + " to port " + std::to_string(port) + (adult ? ", adult filter on" : ""));
        EngineJudge judge(adult ? AdultOn() : VideoOnly());
        qv::UdpFlow f;
        const qv::Address server = V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20}, port);
        qv::Verdict v;
        // Only a real VPN packet with the adult filter on is blocked; every other combination
        // passes.
        const bool blocked = c.vpn && adult;
        EXPECT_EQ(Datagram(f, judge, server, c.bytes, &v), blocked ? FlowAction::kRefuse : FlowAction::kPass);
        EXPECT_EQ(v.reason, blocked ? Reason::kBypass : Reason::kNone);
        // The conversation goes with it; another stays its own.
        if (port != 53) {
          EXPECT_EQ(Datagram(f, judge, server, ByteVector(64, 4)), blocked ? FlowAction::kRefuse : FlowAction::kPass);
        }
        // A different server keeps its own conversation, so its datagram passes even after a
        // block.
        EXPECT_EQ(Datagram(f, judge, V4(198, 51, 100, 21, port), ByteVector(64, 4)), FlowAction::kPass);
      }
    }
  }
}

TEST(VpnFlow, AHandshakeAfterOtherDatagramsIsStillSeen) {
  EngineJudge judge(AdultOn());
  qv::UdpFlow f;
  const qv::Address server = V4(198, 51, 100, 20, 4500);
  // A first datagram that is not a handshake passes without settling the conversation, so a
  // WireGuard initiation that comes later is still recognised and refused.
  EXPECT_EQ(Datagram(f, judge, server, Bytes("keepalive")), FlowAction::kPass);
  EXPECT_EQ(Datagram(f, judge, server, WireGuardInitiation()), FlowAction::kRefuse);
}

}  // namespace
