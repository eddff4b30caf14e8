// The ways round the name filters while the adult filter is on: encrypted
// DNS (a DNS-over-HTTPS server's name, DNS over TLS or QUIC on port 853),
// Firefox's canary lookup, and HTTPS/SVCB records that carry the keys of an
// encrypted hello. None of it is touched while only other filters are on,
// and a hello's GREASE and encrypted-hello extensions change nothing.
#include <gtest/gtest.h>

#include <string>

#include "traffic.h"

using namespace qvtest;

namespace {

enum class Kind { kHello, kQuery, kConnect853, kDatagram853 };
enum class Expect { kPass, kDenied, kRefused, kNoSuchName, kNoRecords };

struct BypassCase {
  const char* name;
  bool adult;  // else only the video filter is on
  Kind kind;
  std::string bytes;
  Expect expect;
};

std::ostream& operator<<(std::ostream& o, const BypassCase& c) { return o << c.name; }

std::string Grease() {
  // A GREASE extension, then an encrypted client hello of the outer kind.
  return std::string("\x0a\x0a\x00\x00", 4) + std::string("\xfe\x0d\x00\x0a", 4) + std::string(10, '\x5c');
}

class BypassTest : public ::testing::TestWithParam<BypassCase> {};

TEST_P(BypassTest, WhileTheAdultFilterIsOn) {
  const BypassCase& c = GetParam();
  UseSettings(c.adult ? ContentSettings() : SettingsWith("Web Video filter:1\r\n"));
  int err = 0;
  switch (c.kind) {
    case Kind::kHello: {
      Server server;
      Client client;
      ASSERT_EQ(client.Connect(server.port()), 0);
      const int sent = client.Send(c.bytes);
      if (c.expect == Expect::kPass) {
        ASSERT_EQ(sent, 0);
        EXPECT_EQ(client.Receive(c.bytes.size(), &err), c.bytes);
      } else {
        EXPECT_EQ(sent, WSAEACCES);
      }
      break;
    }
    case Kind::kQuery: {
      DnsServer dns;
      Client client(SOCK_DGRAM);
      ASSERT_EQ(client.SendTo(c.bytes, 53), 0);
      if (c.expect == Expect::kPass) {
        EXPECT_TRUE(dns.Got(c.bytes));
      } else {
        EXPECT_EQ(DnsAnswerFault(c.bytes, client.ReceiveOnce(&err), c.expect == Expect::kNoSuchName ? 3 : 0), "");
        EXPECT_EQ(err, 0);
        Sleep(50);
        EXPECT_TRUE(dns.Received().empty());
      }
      break;
    }
    case Kind::kConnect853: {
      Client client;
      EXPECT_EQ(client.Connect(853), WSAECONNREFUSED);
      break;
    }
    case Kind::kDatagram853: {
      Client client(SOCK_DGRAM);
      EXPECT_EQ(client.SendTo(c.bytes, 853), WSAEACCES);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, BypassTest, ::testing::Values(
    BypassCase{"DohServerName", true, Kind::kHello, TlsHello("dns.google"), Expect::kDenied},
    BypassCase{"DohSubName", true, Kind::kHello, TlsHello("mozilla.cloudflare-dns.com"), Expect::kDenied},
    BypassCase{"GreaseAndEncryptedHello", true, Kind::kHello, TlsHelloWith("www.example.com", Grease()), Expect::kPass},
    BypassCase{"GreaseBeforeABannedName", true, Kind::kHello, TlsHelloWith("www.beeg.com", Grease()), Expect::kDenied},
    BypassCase{"Canary", true, Kind::kQuery, DnsQuery("use-application-dns.net"), Expect::kNoSuchName},
    BypassCase{"HttpsRecords", true, Kind::kQuery, DnsQuery("www.example.com", 65), Expect::kNoRecords},
    BypassCase{"SvcbRecords", true, Kind::kQuery, DnsQuery("_dns.resolver.arpa", 64), Expect::kNoRecords},
    BypassCase{"AddressRecordsPass", true, Kind::kQuery, DnsQuery("www.example.com", 28), Expect::kPass},
    BypassCase{"DnsOverTls", true, Kind::kConnect853, "", Expect::kRefused},
    BypassCase{"DnsOverQuic", true, Kind::kDatagram853, std::string(1200, '\xc3'), Expect::kDenied},
    BypassCase{"DohNameWithoutAdultFilter", false, Kind::kHello, TlsHello("dns.google"), Expect::kPass},
    BypassCase{"CanaryWithoutAdultFilter", false, Kind::kQuery, DnsQuery("use-application-dns.net"), Expect::kPass},
    BypassCase{"HttpsRecordsWithoutAdultFilter", false, Kind::kQuery, DnsQuery("www.example.com", 65), Expect::kPass}),
    [](const ::testing::TestParamInfo<BypassCase>& i) { return std::string(i.param.name); });

}  // namespace
