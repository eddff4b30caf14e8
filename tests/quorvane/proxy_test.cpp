// Proxies and VPNs through the layer, with the adult filter on: a program's
// handshake with a proxy is judged by the site it names (refused, or the
// block page for an HTTP CONNECT), the TLS hello sent through the tunnel by
// its own name, and the first packets of OpenVPN and WireGuard are refused.
// The test server echoes; no proxy answers are needed to see the flow
// refused or let through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proxybytes.h"
#include "traffic.h"

using namespace qvtest;

namespace {

std::string Text(const ByteVector& v) { return std::string(v.begin(), v.end()); }

const char kBanned[] = "www.beeg.com";
const char kOrdinary[] = "www.example.com";

enum class Outcome { kPass, kDenied, kPage };

struct ProxyCase {
  const char* name;
  bool adult;                       // else only the video filter is on
  std::vector<std::string> sends;   // the program's sends in order
  Outcome last;                     // what the last send meets; those before it pass
};

std::ostream& operator<<(std::ostream& o, const ProxyCase& c) { return o << c.name; }

class ProxyTest : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyTest, ThroughTheLayer) {
  const ProxyCase& c = GetParam();
  UseSettings(c.adult ? ContentSettings() : SettingsWith("Web Video filter:1\r\n"));
  Server server;
  Client client;
  ASSERT_EQ(client.Connect(server.port()), 0);
  int err = 0;
  for (size_t i = 0; i + 1 < c.sends.size(); ++i) {
    ASSERT_EQ(client.Send(c.sends[i]), 0) << "send " << i;
    ASSERT_EQ(client.Receive(c.sends[i].size(), &err), c.sends[i]) << "the echo of send " << i;
  }
  const std::string& last = c.sends.back();
  switch (c.last) {
    case Outcome::kPass:
      ASSERT_EQ(client.Send(last), 0);
      EXPECT_EQ(client.Receive(last.size(), &err), last);
      break;
    case Outcome::kDenied:
      EXPECT_EQ(client.Send(last), WSAEACCES);
      EXPECT_EQ(client.Send(TlsHello(kOrdinary)), WSAEACCES) << "the connection stays cut off";
      break;
    case Outcome::kPage: {
      EXPECT_EQ(client.Send(last), 0);
      const std::string page = client.ReceiveToEnd(&err);
      EXPECT_EQ(page.compare(0, 24, "HTTP/1.1 403 Forbidden\r\n"), 0) << page;
      EXPECT_NE(page.find(kBanned), std::string::npos) << "the page names the site";
      break;
    }
  }
}

ByteVector Greeting() { return Socks5Greeting(); }

INSTANTIATE_TEST_SUITE_P(Proxies, ProxyTest, ::testing::Values(
    ProxyCase{"Socks5ToABannedSite", true, {Text(Greeting()), Text(Socks5Request(kBanned, 443))}, Outcome::kDenied},
    ProxyCase{"Socks5WithAPassword", true,
              {Text(Socks5Greeting({0, 2})), Text(Socks5Password("kid", "pw")), Text(Socks5Request(kBanned, 443))},
              Outcome::kDenied},
    ProxyCase{"Socks5InOneSend", true, {Text(Socks5(kBanned, 443))}, Outcome::kDenied},
    ProxyCase{"Socks4aToABannedSite", true, {Text(Socks4a(kBanned, 443))}, Outcome::kDenied},
    ProxyCase{"ConnectToABannedSite", true, {Text(Connect(std::string(kBanned) + ":443"))}, Outcome::kPage},
    ProxyCase{"Socks5ToAnOrdinarySite", true,
              {Text(Greeting()), Text(Socks5Request(kOrdinary, 443)), TlsHello(kOrdinary)}, Outcome::kPass},
    ProxyCase{"Socks4aToAnOrdinarySite", true, {Text(Socks4a(kOrdinary, 443)), TlsHello(kOrdinary)},
              Outcome::kPass},
    ProxyCase{"ConnectToAnOrdinarySite", true,
              {Text(Connect(std::string(kOrdinary) + ":443")), TlsHello(kOrdinary)}, Outcome::kPass},
    ProxyCase{"Socks5ThenABannedHello", true,
              {Text(Greeting()), Text(Socks5Request(kOrdinary, 443)), TlsHello(kBanned)}, Outcome::kDenied},
    ProxyCase{"ConnectThenABannedHello", true,
              {Text(Connect(std::string(kOrdinary) + ":443")), TlsHello(kBanned)}, Outcome::kDenied},
    ProxyCase{"Socks5ToDnsOverTls", true, {Text(Join({Greeting(), Socks5RequestTo({9, 9, 9, 9}, 853)}))},
              Outcome::kDenied},
    ProxyCase{"Socks5ToAVpnService", true, {Text(Socks5("www.nordvpn.com", 443))}, Outcome::kDenied},
    ProxyCase{"OpenVpnOverTcp", true, {Text(OverTcp(OpenVpnReset(OpenVpnWrap::kTlsAuth)))}, Outcome::kDenied},
    ProxyCase{"Socks5ToABannedSiteWithoutAdultFilter", false,
              {Text(Greeting()), Text(Socks5Request(kBanned, 443)), TlsHello(kBanned)}, Outcome::kPass},
    ProxyCase{"OpenVpnWithoutAdultFilter", false, {Text(OverTcp(OpenVpnReset(OpenVpnWrap::kNone)))}, Outcome::kPass}),
    [](const ::testing::TestParamInfo<ProxyCase>& i) { return std::string(i.param.name); });

// A proxy on the local computer, as circumvention programs run one for the
// browser: the connection is allowed, the site named through it is judged.
TEST(LocalProxy, TheSiteNamedThroughItIsJudged) {
  UseSettings(ContentSettings());
  Server server;
  for (const char* site : {kBanned, kOrdinary}) {
    SCOPED_TRACE(site);
    Client client;
    ASSERT_EQ(client.ConnectTo(LoopbackAddress(server.port())), 0);
    const std::string request = Text(Socks5(site, 443));
    const bool banned = std::string(site) == kBanned;
    EXPECT_EQ(client.Send(request), banned ? WSAEACCES : 0);
    int err = 0;
    if (!banned) {
      EXPECT_EQ(client.Receive(request.size(), &err), request);
    }
  }
}

// VPN datagrams: the handshake is refused and its conversation with it;
// with only other filters on they pass.
TEST(VpnDatagrams, WireGuardAndOpenVpnFirstDatagrams) {
  const ByteVector firsts[] = {WireGuardInitiation(), OpenVpnReset(OpenVpnWrap::kNone),
                               OpenVpnReset(OpenVpnWrap::kTlsCrypt), OpenVpnReset(OpenVpnWrap::kTlsCryptV2)};
  for (bool adult : {true, false}) {
    UseSettings(adult ? ContentSettings() : SettingsWith("Web Video filter:1\r\n"));
    for (const ByteVector& first : firsts) {
      SCOPED_TRACE(std::to_string(first.size()) + (adult ? " bytes, adult filter on" : " bytes, video filter only"));
      DnsServer server;  // any UDP port will do
      Client client(SOCK_DGRAM);
      ASSERT_EQ(client.Connect(server.port()), 0);
      const std::string later(64, '\x04');
      if (adult) {
        EXPECT_EQ(client.Send(Text(first)), WSAEACCES);
        EXPECT_EQ(client.Send(later), WSAEACCES);
        Sleep(50);
        EXPECT_TRUE(server.Received().empty());
      } else {
        EXPECT_EQ(client.Send(Text(first)), 0);
        EXPECT_TRUE(server.Got(Text(first)));
        EXPECT_EQ(client.Send(later), 0);
      }
    }
  }
}

}  // namespace
