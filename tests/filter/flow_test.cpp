// The flows as the library drives them: a TCP connection's first bytes
// gathered across sends and its later requests, and a UDP socket's
// conversations (DNS queries each on their own, QUIC hellos gathered
// across datagrams, plain datagrams on the address).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/dnsmessage.h"
#include "filter/quicpacket.h"
#include "filter/tcpflow.h"
#include "filter/udpflow.h"
#include "filtertestutil.h"
#include "quicbuilder.h"

using namespace qvtest;
using qv::FlowAction;

namespace {

// A judge over an engine, counting its calls.
class CountingJudge : public qv::Judge {
 public:
  explicit CountingJudge(const std::string& settings) {
    LoadEngine(&engine_, settings);
    now_ = At(3, 12, 0, 0).now;
  }
  qv::Verdict Decide(qv::Context& c) override {
    ++calls;
    c.programPath = kBrowser;
    c.now = now_;
    return engine_.Decide(c);
  }
  int calls = 0;

 private:
  qv::Engine engine_;
  qv::LocalTime now_;
};

std::string AdultOn() { return Settings({"Enable adult filter:1", "Adult filter degree:1", "Web Video filter:1"}); }

qv::FlowStep Send(qv::TcpFlow& f, qv::Judge& j, const std::vector<std::vector<uint8_t>>& buffers) {
  std::vector<qv::Piece> pieces;
  for (const auto& b : buffers) pieces.push_back(qv::Piece{b.data(), b.size()});
  return f.OnSend(pieces.data(), pieces.size(), j);
}

std::vector<uint8_t> Part(const std::vector<uint8_t>& v, size_t from, size_t n = std::string::npos) {
  if (n == std::string::npos || from + n > v.size()) n = v.size() - from;
  return std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n));
}

TEST(TcpFlow, AHelloCutShortIsJudgedWholeThenTheConnectionIsRefused) {
  CountingJudge judge(AdultOn());
  qv::TcpFlow f(V4(198, 51, 100, 20, 443));
  EXPECT_EQ(f.OnConnect(judge).action, FlowAction::kPass);
  const std::vector<uint8_t> hello = TlsHello("www.pornhub.com");
  // The name sits in the second piece: the first alone passes and is kept.
  EXPECT_EQ(Send(f, judge, {Part(hello, 0, 40)}).action, FlowAction::kPass);
  EXPECT_FALSE(f.Settled());
  const qv::FlowStep step = Send(f, judge, {Part(hello, 40)});
  EXPECT_EQ(step.action, FlowAction::kRefuse);
  EXPECT_EQ(step.verdict.reason, qv::Reason::kAdult);
  EXPECT_EQ(step.verdict.host, "www.pornhub.com");
  EXPECT_EQ(step.verdict.carrier, qv::Carrier::kTls);
  EXPECT_EQ(Send(f, judge, {Bytes("anything")}).action, FlowAction::kRefuse);
}

TEST(TcpFlow, AHarmlessHelloSettlesTheConnection) {
  CountingJudge judge(AdultOn());
  qv::TcpFlow f(V6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20}, 443));
  const std::vector<uint8_t> hello = TlsHello("www.example.com");
  EXPECT_EQ(Send(f, judge, {Part(hello, 0, 5), Part(hello, 5)}).action, FlowAction::kPass);
  EXPECT_TRUE(f.Settled());
  const int calls = judge.calls;
  EXPECT_EQ(Send(f, judge, {Bytes("GET /nude HTTP/1.1\r\nHost: www.pornhub.com\r\n\r\n")}).action, FlowAction::kPass);
  EXPECT_EQ(judge.calls, calls) << "a settled connection asks nothing";
}

TEST(TcpFlow, PlainHttpIsAnsweredWithThePageAndLaterRequestsAreJudged) {
  CountingJudge judge(AdultOn());
  qv::TcpFlow f(V4(198, 51, 100, 20, 80));
  EXPECT_EQ(Send(f, judge, {Bytes("GET / HTTP/1.1\r\nHost: www.example.com\r\n\r\n")}).action, FlowAction::kPass);
  EXPECT_FALSE(f.Settled());
  EXPECT_EQ(Send(f, judge, {Bytes("a body that is no request")}).action, FlowAction::kPass);
  const qv::FlowStep later = Send(f, judge, {Bytes("GET /clip.mp4 HTTP/1.1\r\nHost: www.example.com\r\n\r\n")});
  EXPECT_EQ(later.action, FlowAction::kAnswer);
  EXPECT_EQ(later.verdict.reason, qv::Reason::kVideo);
  EXPECT_EQ(f.answer().compare(0, 13, "HTTP/1.1 403 "), 0);
  EXPECT_EQ(Send(f, judge, {Bytes("GET / HTTP/1.1\r\n\r\n")}).action, FlowAction::kAnswer);
}

TEST(TcpFlow, ABlockedLookupOverTcpIsAnswered) {
  CountingJudge judge(AdultOn());
  qv::TcpFlow f(V4(192, 0, 2, 53, 53));
  const std::vector<uint8_t> q = DnsQuery("www.pornhub.com", true);
  // Its length first, then the message: judged once both are there.
  EXPECT_EQ(Send(f, judge, {Part(q, 0, 2)}).action, FlowAction::kPass);
  const qv::FlowStep step = Send(f, judge, {Part(q, 2)});
  ASSERT_EQ(step.action, FlowAction::kAnswer);
  EXPECT_EQ(f.answer(), qv::BuildDnsAnswer(q.data(), q.size(), true, qv::DnsRcode::kNxDomain));
}

TEST(TcpFlow, TheConnectIsJudgedOnTheAddress) {
  CountingJudge judge(AdultOn());
  qv::TcpFlow dot(V4(9, 9, 9, 9, 853));
  EXPECT_EQ(dot.OnConnect(judge).verdict.reason, qv::Reason::kBypass);
  EXPECT_TRUE(dot.Blocked());
  qv::TcpFlow doh(V4(1, 1, 1, 1, 443));  // a DNS-over-HTTPS server known by its address
  EXPECT_EQ(doh.OnConnect(judge).action, FlowAction::kRefuse);
  qv::TcpFlow web(V4(1, 1, 1, 1, 80));
  EXPECT_EQ(web.OnConnect(judge).action, FlowAction::kPass);
}

// ---- UDP ----

FlowAction Datagram(qv::UdpFlow& f, qv::Judge& j, const qv::Address& to, const std::vector<uint8_t>& bytes,
                    std::string* answer = nullptr, qv::Verdict* verdict = nullptr) {
  const qv::Piece p{bytes.data(), bytes.size()};
  std::string ignored;
  const qv::FlowStep step = f.OnDatagram(to, &p, 1, j, answer ? answer : &ignored);
  if (verdict) *verdict = step.verdict;
  return step.action;
}

TEST(UdpFlow, BlockedLookupsAreAnsweredOthersGoOut) {
  CountingJudge judge(AdultOn());
  qv::UdpFlow f;
  const qv::Address dns = V4(192, 0, 2, 53, 53);
  struct {
    std::vector<uint8_t> query;
    FlowAction action;
    qv::DnsRcode rcode;
  } cases[] = {
      {DnsQuery("www.example.com"), FlowAction::kPass, qv::DnsRcode::kNoError},
      {DnsQuery("www.pornhub.com"), FlowAction::kAnswer, qv::DnsRcode::kNxDomain},
      {DnsQuery("use-application-dns.net"), FlowAction::kAnswer, qv::DnsRcode::kNxDomain},
      {DnsQuery("www.example.com", false, 65), FlowAction::kAnswer, qv::DnsRcode::kNoError},
      {DnsQuery("www.example.com", false, 28), FlowAction::kPass, qv::DnsRcode::kNoError},
      {Bytes("not a query at all"), FlowAction::kPass, qv::DnsRcode::kNoError},
  };
  for (const auto& c : cases) {
    std::string answer;
    EXPECT_EQ(Datagram(f, judge, dns, c.query, &answer), c.action);
    if (c.action == FlowAction::kAnswer)
      EXPECT_EQ(answer, qv::BuildDnsAnswer(c.query.data(), c.query.size(), false, c.rcode));
  }
}

TEST(UdpFlow, ASearchEnginesLookupGoesOutAsItsSafeNameAndItsAnswerComesBack) {
  CountingJudge judge(Settings({"Enable adult filter:1"}));  // the video filter would block YouTube
  qv::UdpFlow f;
  const qv::Address dns = V4(192, 0, 2, 53, 53);
  const std::vector<uint8_t> query = DnsQuery("www.youtube.com", false, 28);
  std::string instead;
  EXPECT_EQ(Datagram(f, judge, dns, query, &instead), FlowAction::kRewrite);
  char name[qv::kMaxHostLength + 1];
  qv::DnsQuestion q;
  ASSERT_TRUE(qv::ParseDnsQuestion(reinterpret_cast<const uint8_t*>(instead.data()), instead.size(), false, &q, name));
  EXPECT_STREQ(name, "restrict.youtube.com");
  EXPECT_EQ(q.type, 28);
  EXPECT_TRUE(f.Awaiting());
  // The server's answer: the safe name's address, its owner pointing at the question.
  std::string answer = instead;
  answer[2] = '\x81', answer[3] = '\x80', answer[7] = 1;
  const std::string v6(16, '\x2a');
  answer += std::string("\xc0\x0c\x00\x1c\x00\x01\x00\x00\x00\x3c\x00\x10", 12) + v6;
  const uint8_t* a = reinterpret_cast<const uint8_t*>(answer.data());
  std::string turned;
  std::string otherId = answer;
  otherId[1] = 0x35;
  EXPECT_FALSE(f.OnReceived(reinterpret_cast<const uint8_t*>(otherId.data()), otherId.size(), &turned));
  EXPECT_TRUE(f.OnReceived(a, answer.size(), &turned));
  EXPECT_EQ(turned.substr(12, query.size() - 12), std::string(query.begin() + 12, query.end()));
  EXPECT_NE(turned.find(v6), std::string::npos);
  EXPECT_FALSE(f.Awaiting());
  EXPECT_FALSE(f.OnReceived(a, answer.size(), &turned)) << "once";
  // Other names go out as they are.
  EXPECT_EQ(Datagram(f, judge, dns, DnsQuery("www.example.com")), FlowAction::kPass);
}

// Outside the time window a lookup is refused like any traffic, not
// answered: a "no such name" would be kept by resolvers after the window opens.
TEST(UdpFlow, ALookupOutsideTheTimeWindowIsRefused) {
  CountingJudge judge(Settings({"Enable time limit:1", "WedStartTime:00:00:00", "WedEndTime:08:00:00"}));
  qv::UdpFlow f;
  std::string answer;
  EXPECT_EQ(Datagram(f, judge, V4(192, 0, 2, 53, 53), DnsQuery("www.example.com"), &answer), FlowAction::kRefuse);
  EXPECT_EQ(answer, "");
}

// A browser's first flight: two datagrams, the CRYPTO frames out of order.
std::vector<Octets> Flight(const std::string& name, uint32_t version) {
  Packet base;
  base.version = version;
  size_t at = 0;
  const Octets hello = LargeClientHello(name, 1900, 1240, &at);
  return TwoDatagramFlight(base, hello, 1200);
}

TEST(UdpFlow, AQuicHelloIsJudgedByItsNameOnceWhole) {
  for (uint32_t version : {kV1, kV2}) {
    for (const char* name : {"www.example.com", "www.pornhub.com"}) {
      SCOPED_TRACE(std::string(name) + (version == kV1 ? " v1" : " v2"));
      CountingJudge judge(AdultOn());
      qv::UdpFlow f;
      const qv::Address server = V4(198, 51, 100, 20, 443);
      const std::vector<Octets> flight = Flight(name, version);
      ASSERT_EQ(flight.size(), 2u);
      EXPECT_EQ(Datagram(f, judge, server, flight[0]), FlowAction::kPass) << "the hello is not whole yet";
      qv::Verdict v;
      const bool banned = std::string(name) == "www.pornhub.com";
      EXPECT_EQ(Datagram(f, judge, server, flight[1], nullptr, &v), banned ? FlowAction::kRefuse : FlowAction::kPass);
      EXPECT_EQ(v.host, name);
      EXPECT_EQ(v.carrier, qv::Carrier::kQuic);
      // Later datagrams of the conversation: refused once blocked, else on the address alone.
      std::vector<uint8_t> later(1200, 0x41);
      EXPECT_EQ(Datagram(f, judge, server, later), banned ? FlowAction::kRefuse : FlowAction::kPass);
      // Another conversation of the socket is its own.
      EXPECT_EQ(Datagram(f, judge, V4(198, 51, 100, 21, 443), later), FlowAction::kPass);
    }
  }
}

// QUIC that cannot be read is let through only while no host-name filter
// is on: then the browser falls back to TLS over TCP, where the name is seen.
TEST(UdpFlow, UnreadableQuicIsABypassWhileAHostFilterIsOn) {
  std::vector<uint8_t> otherVersion(1200, 0);
  otherVersion[0] = 0xc3;
  otherVersion[1] = 0xff, otherVersion[2] = 0x00, otherVersion[3] = 0x00, otherVersion[4] = 0x1d;  // draft 29
  otherVersion[5] = 8;
  struct {
    const char* settings;
    FlowAction action;
  } cases[] = {
      {"Enable adult filter:1", FlowAction::kRefuse}, {"Open Window filter:1", FlowAction::kRefuse},
      {"Web Video filter:1", FlowAction::kRefuse},    {"Flash Window filter:1", FlowAction::kPass},
      {"Enable adult filter:0", FlowAction::kPass},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    CountingJudge judge(Settings({c.settings}));
    qv::UdpFlow f;
    qv::Verdict v;
    EXPECT_EQ(Datagram(f, judge, V4(198, 51, 100, 20, 443), otherVersion, nullptr, &v), c.action);
    if (c.action == FlowAction::kRefuse) EXPECT_EQ(v.reason, qv::Reason::kBypass);
  }
}

TEST(UdpFlow, ADatagramSentAheadDoesNotHideTheQuicThatFollows) {
  CountingJudge judge(AdultOn());
  qv::UdpFlow f;
  const qv::Address server = V4(198, 51, 100, 20, 443);
  EXPECT_EQ(Datagram(f, judge, server, Bytes("\x01hello")), FlowAction::kPass);
  const std::vector<Octets> flight = Flight("www.pornhub.com", kV1);
  EXPECT_EQ(Datagram(f, judge, server, flight[0]), FlowAction::kPass);
  EXPECT_EQ(Datagram(f, judge, server, flight[1]), FlowAction::kRefuse);
}

TEST(UdpFlow, ConversationsBeyondTheLimitForgetTheLeastRecent) {
  CountingJudge judge(AdultOn());
  qv::UdpFlow f;
  const std::vector<Octets> flight = Flight("www.pornhub.com", kV1);
  // The first datagram of a blocked hello, then more conversations than are kept.
  EXPECT_EQ(Datagram(f, judge, V4(198, 51, 100, 1, 443), flight[0]), FlowAction::kPass);
  for (uint8_t i = 2; i < 2 + qv::UdpFlow::kMaxConversations; ++i)
    EXPECT_EQ(Datagram(f, judge, V4(198, 51, 100, i, 443), Bytes("x")), FlowAction::kPass);
  // The first conversation was forgotten: its second datagram starts anew,
  // is no Initial of its own, and passes on the address.
  EXPECT_EQ(Datagram(f, judge, V4(198, 51, 100, 1, 443), flight[1]), FlowAction::kPass);
}

}  // namespace
