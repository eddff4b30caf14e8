// QUIC through the layer: a browser's Initial datagrams pass until the
// ClientHello is whole, then its server name is judged as a TLS one; a
// blocked conversation fails that datagram and every later one. QUIC that
// cannot be read is a way round the name filters while one is on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quicbuilder.h"
#include "traffic.h"

using namespace qvtest;

namespace {

std::string Text(const Octets& o) { return std::string(o.begin(), o.end()); }

// Two Initial datagrams as Chromium sends them: the hello's CRYPTO frames
// out of order, in pieces, PING and PADDING between, the name across the cut.
std::vector<std::string> Flight(const std::string& name, uint32_t version) {
  Packet base;
  base.version = version;
  const Octets hello = LargeClientHello(name, 1900, 1190);
  std::vector<std::string> out;
  for (const Octets& d : TwoDatagramFlight(base, hello, 1200)) out.push_back(Text(d));
  return out;
}

struct QuicCase {
  const char* name;
  const char* settings;
  std::vector<std::string> datagrams;
  size_t firstRefused;  // index of the first datagram refused; size(): none
};

std::ostream& operator<<(std::ostream& o, const QuicCase& c) { return o << c.name; }

std::string OtherVersion() {
  std::string d(1200, '\0');
  d[0] = '\xc3';
  d[1] = '\xff', d[4] = '\x1d';  // draft 29
  d[5] = 8;
  return d;
}

class QuicTest : public ::testing::TestWithParam<QuicCase> {};

TEST_P(QuicTest, JudgedByTheHellosName) {
  const QuicCase& c = GetParam();
  UseSettings(SettingsWith(std::string(c.settings) + "\r\n"));
  DnsServer server;  // any UDP port will do: QUIC is read wherever it goes
  Client client(SOCK_DGRAM);
  ASSERT_EQ(client.Connect(server.port()), 0);
  std::vector<std::string> datagrams = c.datagrams;
  datagrams.push_back(std::string(1200, '\x41'));  // a later short-header packet
  for (size_t i = 0; i < datagrams.size(); ++i) {
    SCOPED_TRACE(i);
    const bool refused = i >= c.firstRefused;
    EXPECT_EQ(client.Send(datagrams[i]), refused ? WSAEACCES : 0);
    if (!refused) EXPECT_TRUE(server.Got(datagrams[i]));
  }
  Sleep(50);
  EXPECT_EQ(server.Received().size(), std::min(c.firstRefused, datagrams.size()));
}

const char kAdult[] = "Enable adult filter:1";
const std::vector<std::string> kBannedV1 = Flight("www.pornhub.com", kV1);
const std::vector<std::string> kBannedV2 = Flight("www.pornhub.com", kV2);
const std::vector<std::string> kHarmlessV1 = Flight("www.example.com", kV1);

INSTANTIATE_TEST_SUITE_P(Hellos, QuicTest, ::testing::Values(
    QuicCase{"BannedV1", kAdult, kBannedV1, 1},
    QuicCase{"BannedV2", kAdult, kBannedV2, 1},
    QuicCase{"BannedSecondDatagramFirst", kAdult, {kBannedV1[1], kBannedV1[0]}, 1},
    QuicCase{"HarmlessV1", kAdult, kHarmlessV1, 99},
    QuicCase{"VideoV2", "Web Video filter:1", Flight("www.youtube.com", kV2), 1},
    QuicCase{"BannedWithNoFilter", "Enable adult filter:0", kBannedV1, 99},
    QuicCase{"OtherVersionWhileAHostFilterIsOn", "Open Window filter:1", {OtherVersion()}, 0},
    QuicCase{"OtherVersionWithFlashOnly", "Flash Window filter:1", {OtherVersion()}, 99}),
    [](const ::testing::TestParamInfo<QuicCase>& i) { return std::string(i.param.name); });

}  // namespace
