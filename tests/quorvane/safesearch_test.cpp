// Locked safe search through the layer: a search engine's lookup goes out
// asking for its safe mode's name, and the answer reaches the program,
// whichever way it receives, as an answer to the name it asked (a CNAME to
// the safe name, then the safe name's address). Other lookups and their
// answers are not touched. (Window messages are not among the styles: the
// test base provider posts the network's own with its own handles.)
#include <gtest/gtest.h>

#include <string>

#include "dnsbytes.h"
#include "receiver.h"
#include "traffic.h"

using namespace qvtest;

namespace {

struct SafeCase {
  const char* name;
  uint16_t type;
  const char* safe;  // null: not rewritten
  Style style;
};

std::ostream& operator<<(std::ostream& o, const SafeCase& c) { return o << c.name; }

class SafeSearchTest : public ::testing::TestWithParam<SafeCase> {};

TEST_P(SafeSearchTest, TheAnswerNamesTheNameAsked) {
  const SafeCase& c = GetParam();
  UseSettings(SettingsWith("Enable adult filter:1\r\n"));
  DnsServer dns(Family(), &ResolverAnswer);
  Client client(SOCK_DGRAM);
  ASSERT_NE(client.get(), INVALID_SOCKET);
  Receiver r(client, c.style);
  const bool overlapped = r.Overlapped();
  if (overlapped) ASSERT_EQ(r.Post(), 0);  // waiting for the answer before the query goes out
  const std::string query = DnsQuery(c.name, c.type);
  DWORD sent = 0;
  ASSERT_EQ(client.SendTo(query, 53, &sent), 0);
  EXPECT_EQ(sent, query.size());
  int err = 0;
  const std::string got = r.Get(&err);
  ASSERT_EQ(err, 0);
  const std::vector<std::string> asked = dns.Received();
  ASSERT_EQ(asked.size(), 1u);
  if (!c.safe) {
    EXPECT_EQ(asked[0], query);
    EXPECT_EQ(got, ResolverAnswer(query)) << "untouched, byte for byte";
    return;
  }
  // Out: the same query for the safe name.
  const std::string safeQuery = DnsQuery(c.safe, c.type);
  EXPECT_EQ(asked[0], safeQuery);
  // In: the question as asked, our CNAME to the safe name, the safe name's address.
  const std::string server = ResolverAnswer(safeQuery);
  const std::string address = server.substr(server.size() - (c.type == 28 ? 16 : 4));
  std::string want = query;
  want[2] = static_cast<char>(0x81), want[3] = static_cast<char>(0x80), want[7] = 2;
  const std::string target = DnsLabels(c.safe);
  want += std::string("\xc0\x0c\x00\x05\x00\x01\x00\x00\x00\x3c\x00", 11) + static_cast<char>(target.size()) + target;
  const size_t targetAt = query.size() + 12;
  want += std::string{static_cast<char>(0xc0), static_cast<char>(targetAt), 0, static_cast<char>(c.type)};
  want += std::string("\x00\x01\x00\x00\x00\x3c\x00", 7) + static_cast<char>(address.size()) + address;
  EXPECT_EQ(got, want);
}

std::string CaseName(const ::testing::TestParamInfo<SafeCase>& i) {
  std::string n = i.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n + (i.param.type == 28 ? "_AAAA_" : "_A_") + StyleName(i.param.style);
}

INSTANTIATE_TEST_SUITE_P(Engines, SafeSearchTest, ::testing::Values(
    SafeCase{"www.google.com", 1, "forcesafesearch.google.com", Style::kBlocking},
    SafeCase{"www.google.com", 28, "forcesafesearch.google.com", Style::kEvent},
    SafeCase{"www.google.com.hk", 1, "forcesafesearch.google.com", Style::kPort},
    SafeCase{"www.youtube.com", 1, "restrict.youtube.com", Style::kRoutine},
    SafeCase{"m.youtube.com", 28, "restrict.youtube.com", Style::kRecvMsg},
    SafeCase{"www.bing.com", 1, "strict.bing.com", Style::kSelect},
    SafeCase{"duckduckgo.com", 28, "safe.duckduckgo.com", Style::kEventSelect},
    SafeCase{"yandex.ru", 1, "familysearch.yandex.ru", Style::kBlocking},
    SafeCase{"www.example.com", 1, nullptr, Style::kBlocking},
    SafeCase{"www.example.com", 28, nullptr, Style::kEvent},
    SafeCase{"mail.google.com", 1, nullptr, Style::kRecvMsg}),
    CaseName);

}  // namespace
