// A lookup the layer does not let out is answered by it at once, the way
// the program waits for answers: a blocking receive, an overlapped one told
// by event, completion routine or completion port (posted before the query
// or after it), WSARecvMsg, or readiness through select, WSAEventSelect or
// WSAAsyncSelect. The answer comes from the server the query was sent to.
#include <gtest/gtest.h>

#include <mswsock.h>

#include <string>

#include "receiver.h"
#include "traffic.h"

using namespace qvtest;

namespace {

struct AnswerCase {
  Style style;
  Order order;
};

std::string Name(const ::testing::TestParamInfo<AnswerCase>& i) {
  return std::string(StyleName(i.param.style)) + (i.param.order == Order::kReceiveFirst ? "ReceivePostedFirst" : "");
}

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, ReachesTheProgramFromTheServerAsked) {
  UseSettings(ContentSettings());
  DnsServer dns;
  {
    Client c(SOCK_DGRAM);
    ASSERT_NE(c.get(), INVALID_SOCKET) << c.createError();
    Receiver r(c, GetParam().style);
    const bool first = GetParam().order == Order::kReceiveFirst;
    if (first) ASSERT_EQ(r.Post(), 0);
    const std::string query = DnsQuery("www.beeg.com");
    DWORD sent = 0;
    ASSERT_EQ(c.SendTo(query, 53, &sent), 0);
    EXPECT_EQ(sent, query.size());
    if (!first && r.Overlapped()) ASSERT_EQ(r.Post(), 0);
    int err = 0;
    const std::string answer = r.Get(&err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(DnsAnswerFault(query, answer, 3), "");
    const Endpoint server = RemoteAddress(53);
    ASSERT_EQ(r.fromLength(), server.length);
    EXPECT_EQ(memcmp(r.from().get(), server.get(), server.length), 0);
    // Nothing went out, and the socket still carries the lookups it may.
    Sleep(50);
    EXPECT_TRUE(dns.Received().empty());
    const std::string harmless = DnsQuery("www.example.com");
    ASSERT_EQ(c.SendTo(harmless, 53), 0);
    EXPECT_TRUE(dns.Got(harmless));
  }
  long socks = 0, ops = 0;
  SettledLibraryCounts(&socks, &ops);
  EXPECT_EQ(socks, 0);
  EXPECT_EQ(ops, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, AnswerTest,
    ::testing::Values(AnswerCase{Style::kBlocking, Order::kQueryFirst}, AnswerCase{Style::kEvent, Order::kQueryFirst},
                      AnswerCase{Style::kEvent, Order::kReceiveFirst}, AnswerCase{Style::kRoutine, Order::kQueryFirst},
                      AnswerCase{Style::kRoutine, Order::kReceiveFirst}, AnswerCase{Style::kPort, Order::kQueryFirst},
                      AnswerCase{Style::kPort, Order::kReceiveFirst}, AnswerCase{Style::kRecvMsg, Order::kQueryFirst},
                      AnswerCase{Style::kRecvMsg, Order::kReceiveFirst}, AnswerCase{Style::kSelect, Order::kQueryFirst},
                      AnswerCase{Style::kEventSelect, Order::kQueryFirst},
                      AnswerCase{Style::kAsyncSelect, Order::kQueryFirst}),
    Name);

// Several blocked lookups in a row are each answered, in order.
TEST(LayerAnswers, ComeInTheOrderOfTheQueries) {
  UseSettings(ContentSettings());
  DnsServer dns;
  Client c(SOCK_DGRAM);
  const std::string names[] = {"www.beeg.com", "pornhub.com", "www.xvideos.com"};
  for (const std::string& n : names) ASSERT_EQ(c.SendTo(DnsQuery(n), 53), 0);
  for (const std::string& n : names) {
    int err = 0;
    EXPECT_EQ(DnsAnswerFault(DnsQuery(n), c.ReceiveOnce(&err), 3), "") << n;
    EXPECT_EQ(err, 0);
  }
}

}  // namespace
