// The resolver hosted on a thread, as the service hosts it, with an
// upstream of the test's own on loopback: rules swapped in while it
// serves, forged answers passed over, a silent upstream, a clean stop.
#include <gtest/gtest.h>

#define ASIO_STANDALONE
#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "filtertestutil.h"
#include "messagebuilder.h"
#include "resolver/dnswire.h"
#include "resolver/resolverserver.h"

using asio::ip::udp;
using Clock = std::chrono::steady_clock;

namespace {

// Answers each query with one address, 192.0.2.1; forge: first an answer
// under another id; silent: never; servfail, refused: that code, no record.
class FakeUpstream {
 public:
  enum class Mode { kAnswer, kForgeFirst, kSilent, kServFail, kRefused };
  explicit FakeUpstream(Mode mode) : mode_(mode), socket_(io_, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    socket_.non_blocking(true);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeUpstream() {
    stop_ = true;
    thread_.join();
  }
  std::string Address() { return "127.0.0.1:" + std::to_string(socket_.local_endpoint().port()); }
  int seen() const { return seen_; }
  void Become(Mode mode) { mode_ = mode; }

 private:
  void Serve() {
    uint8_t buffer[4096];
    while (!stop_) {
      udp::endpoint from;
      asio::error_code ec;
      const size_t n = socket_.receive_from(asio::buffer(buffer), from, 0, ec);
      if (ec) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      ++seen_;
      qv::ClientQuery q;
      if (mode_ == Mode::kSilent || qv::ReadClientQuery(buffer, n, &q) != qv::QueryStatus::kOk) continue;
      std::string answer(reinterpret_cast<const char*>(buffer), q.question.end);
      answer[2] = static_cast<char>(0x81), answer[3] = static_cast<char>(0x80);
      answer[7] = 1, answer[11] = 0;
      answer += std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04\xc0\x00\x02\x01", 16);
      if (mode_ == Mode::kServFail || mode_ == Mode::kRefused) {
        answer.resize(q.question.end);
        answer[3] = static_cast<char>(0x80 | (mode_ == Mode::kServFail ? 2 : 5));
        answer[7] = 0;
      }
      if (mode_ == Mode::kForgeFirst) {
        std::string forged = answer;
        forged[1] = static_cast<char>(forged[1] + 1);
        forged[forged.size() - 1] = 66;  // 192.0.2.66: never to be believed
        socket_.send_to(asio::buffer(forged), from, 0, ec);
      }
      socket_.send_to(asio::buffer(answer), from, 0, ec);
    }
  }
  std::atomic<Mode> mode_;
  asio::io_context io_;
  udp::socket socket_;
  std::atomic<bool> stop_{false};
  std::atomic<int> seen_{0};
  std::thread thread_;
};

// The resolver on a port of its own, served on a thread.
class Hosted {
 public:
  explicit Hosted(const std::string& upstream) : Hosted(std::vector<std::string>{upstream}) {}
  explicit Hosted(const std::vector<std::string>& upstreams) {
    qv::ResolverConfig config;
    config.listen = {"127.0.0.1:0"};
    config.upstreams = upstreams;
    config.account = "S-1-5-21-1-2-3-1001";
    server_.reset(new qv::ResolverServer(config));
    std::string error;
    EXPECT_TRUE(server_->Open(&error)) << error;
    thread_ = std::thread([this] { server_->Run(); });
  }
  ~Hosted() {
    server_->Stop();
    thread_.join();
  }
  qv::ResolverServer& server() { return *server_; }

  // The answer to a query for name, or "" after wait.
  std::string Ask(const std::string& name, std::chrono::milliseconds wait = std::chrono::milliseconds(3000)) {
    qvtest::Message m;
    m.id = static_cast<uint16_t>(++asked_);
    m.qname = name;
    const std::string query = m.Bytes();
    asio::io_context io;
    udp::socket s(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    s.non_blocking(true);
    const udp::endpoint to(asio::ip::make_address("127.0.0.1"), server_->Port(0));
    s.send_to(asio::buffer(query), to);
    uint8_t buffer[4096];
    for (const auto end = Clock::now() + wait; Clock::now() < end;) {
      asio::error_code ec;
      udp::endpoint from;
      const size_t n = s.receive_from(asio::buffer(buffer), from, 0, ec);
      if (!ec) return std::string(reinterpret_cast<const char*>(buffer), n);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::string();
  }

 private:
  std::unique_ptr<qv::ResolverServer> server_;
  std::thread thread_;
  std::atomic<int> asked_{0};
};

int Rcode(const std::string& answer) { return answer.size() >= 4 ? answer[3] & 0x0f : -1; }

// A resolver with a rule blocking blocked.test and no upstream, opened but
// not yet running.
std::unique_ptr<qv::ResolverServer> BlockingServer() {
  qv::ResolverConfig config;
  config.listen = {"127.0.0.1:0"};
  auto server = std::make_unique<qv::ResolverServer>(config);
  std::string error;
  EXPECT_TRUE(server->Open(&error)) << error;
  auto engine = std::make_shared<qv::Engine>();
  qvtest::LoadEngine(engine.get(), qvtest::Settings({"Blocked site:blocked.test"}));
  server->SetEngine(engine);
  return server;
}

// A client asking many lookups at once over UDP: n<i><suffix> under id i.
class BurstClient {
 public:
  explicit BurstClient(uint16_t port)
      : socket_(io_, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        to_(asio::ip::make_address("127.0.0.1"), port) {
    socket_.set_option(asio::socket_base::receive_buffer_size(1 << 20));
    socket_.non_blocking(true);
  }
  void Send(int first, int count, const std::string& suffix) {
    for (int i = first; i < first + count; ++i) {
      qvtest::Message m;
      m.id = static_cast<uint16_t>(i);
      m.qname = "n" + std::to_string(i) + suffix;
      asio::error_code ec;
      socket_.send_to(asio::buffer(m.Bytes()), to_, 0, ec);
      if (i % 64 == 63) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The next answer, or "" after a millisecond without one.
  std::string Next() {
    asio::error_code ec;
    udp::endpoint from;
    const size_t n = socket_.receive_from(asio::buffer(buffer_), from, 0, ec);
    if (!ec) return std::string(reinterpret_cast<const char*>(buffer_), n);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::string();
  }
  static int Id(const std::string& a) {
    return a.size() >= 2 ? (static_cast<uint8_t>(a[0]) << 8) | static_cast<uint8_t>(a[1]) : -1;
  }

 private:
  asio::io_context io_;
  udp::socket socket_;
  udp::endpoint to_;
  uint8_t buffer_[4096];
};

TEST(ResolverServer, RulesSwappedInWhileServing) {
  FakeUpstream upstream(FakeUpstream::Mode::kAnswer);
  Hosted hosted(upstream.Address());
  EXPECT_NE(hosted.server().Port(0), 0);
  EXPECT_EQ(hosted.server().Account(), "S-1-5-21-1-2-3-1001");
  // No engine yet: every lookup goes upstream.
  std::string a = hosted.Ask("blocked.test");
  ASSERT_EQ(Rcode(a), 0);
  EXPECT_EQ(a.substr(a.size() - 4), std::string("\xc0\x00\x02\x01", 4));

  auto engine = std::make_shared<qv::Engine>();
  qvtest::LoadEngine(engine.get(), qvtest::Settings({"Blocked site:blocked.test", "Account:S-1-5-21-1-2-3-1000=0"}));
  hosted.server().SetEngine(engine);
  // Each lookup is answered, first as before and then by the new rules.
  const auto end = Clock::now() + std::chrono::seconds(1);
  int rcode = 0;
  while (rcode != qv::kRcodeNxDomain && Clock::now() < end) {
    rcode = Rcode(hosted.Ask("www.blocked.test"));
    ASSERT_TRUE(rcode == 0 || rcode == qv::kRcodeNxDomain) << rcode;
  }
  EXPECT_EQ(rcode, qv::kRcodeNxDomain);
  const int before = upstream.seen();
  EXPECT_EQ(Rcode(hosted.Ask("blocked.test")), qv::kRcodeNxDomain);
  EXPECT_EQ(upstream.seen(), before);  // the rules answered: nothing went upstream
  EXPECT_EQ(Rcode(hosted.Ask("other.test")), 0);
  // The parent at the screen: an account no rule holds.
  hosted.server().SetAccount("S-1-5-21-1-2-3-1000");
  EXPECT_EQ(hosted.server().Account(), "S-1-5-21-1-2-3-1000");
  EXPECT_EQ(Rcode(hosted.Ask("blocked.test")), 0);
  hosted.server().SetAccount("");
  EXPECT_EQ(Rcode(hosted.Ask("blocked.test")), qv::kRcodeNxDomain);
  const qv::ResolverCounters c = hosted.server().Counters();
  EXPECT_GE(c.blocked, 2u);
  EXPECT_GE(c.forwarded, 2u);
}

// A name let pass and then answered from the cache is judged again as soon
// as the rules or the account change, not a moment later.
TEST(ResolverServer, CachedNameFollowsTheRulesAtOnce) {
  FakeUpstream upstream(FakeUpstream::Mode::kAnswer);
  Hosted hosted(upstream.Address());
  auto open = std::make_shared<qv::Engine>();
  qvtest::LoadEngine(open.get(), qvtest::Settings({"Blocked site:other.test", "Account:S-1-5-21-1-2-3-1000=0"}));
  hosted.server().SetEngine(open);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Rcode(hosted.Ask("kept.test")), 0) << i;
  EXPECT_EQ(upstream.seen(), 1);  // then from the cache
  auto closed = std::make_shared<qv::Engine>();
  qvtest::LoadEngine(closed.get(), qvtest::Settings({"Blocked site:kept.test", "Account:S-1-5-21-1-2-3-1000=0"}));
  hosted.server().SetEngine(closed);
  EXPECT_EQ(Rcode(hosted.Ask("kept.test")), qv::kRcodeNxDomain);
  // The parent's account, which no rule holds, and back.
  hosted.server().SetAccount("S-1-5-21-1-2-3-1000");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Rcode(hosted.Ask("kept.test")), 0) << i;
  hosted.server().SetAccount("S-1-5-21-1-2-3-1001");
  EXPECT_EQ(Rcode(hosted.Ask("kept.test")), qv::kRcodeNxDomain);
  hosted.server().SetEngine(open);
  EXPECT_EQ(Rcode(hosted.Ask("kept.test")), 0);
  EXPECT_EQ(upstream.seen(), 1);
}

// A host tells of a save once its rules judge: a lookup asked after that
// must meet them, however busy the serving thread was when they came.
TEST(ResolverServer, RulesJudgeEveryLookupAfterTheyAreToldInForce) {
  FakeUpstream upstream(FakeUpstream::Mode::kAnswer);
  Hosted hosted(upstream.Address());
  auto blocking = std::make_shared<qv::Engine>(), open = std::make_shared<qv::Engine>();
  qvtest::LoadEngine(blocking.get(), qvtest::Settings({"Blocked site:flip.test"}));
  qvtest::LoadEngine(open.get(), qvtest::Settings({}));
  // Others keep the serving thread busy meanwhile.
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    Hosted* h = &hosted;
    while (!stop) h->Ask("busy.test", std::chrono::milliseconds(50));
  });
  for (int i = 0; i < 100; ++i) {
    const bool blocks = i % 2 == 0;
    std::promise<void> told;
    hosted.server().SetEngine(blocks ? blocking : open, [&told] { told.set_value(); });
    ASSERT_EQ(told.get_future().wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(Rcode(hosted.Ask("flip.test")), blocks ? qv::kRcodeNxDomain : 0) << i;
  }
  stop = true;
  busy.join();
}

TEST(ResolverServer, ForgedAnswerUnderAnotherIdIsPassedOver) {
  FakeUpstream upstream(FakeUpstream::Mode::kForgeFirst);
  Hosted hosted(upstream.Address());
  for (const char* name : {"one.test", "two.test", "three.test"}) {
    const std::string a = hosted.Ask(name);
    ASSERT_EQ(Rcode(a), 0) << name;
    EXPECT_EQ(a.substr(a.size() - 4), std::string("\xc0\x00\x02\x01", 4)) << name;
  }
}

TEST(ResolverServer, SilentUpstreamGetsServfailInTime) {
  FakeUpstream upstream(FakeUpstream::Mode::kSilent);
  Hosted hosted(upstream.Address());
  const auto start = Clock::now();
  const std::string a = hosted.Ask("quiet.test", std::chrono::milliseconds(6000));
  const auto took = Clock::now() - start;
  EXPECT_EQ(Rcode(a), qv::kRcodeServFail);
  EXPECT_LT(took, std::chrono::milliseconds(5000));
  EXPECT_GE(upstream.seen(), 2);  // asked again before giving up
}

TEST(ResolverServer, AFailingOrRefusingUpstreamGivesWayToTheNext) {
  using Mode = FakeUpstream::Mode;
  struct Case {
    std::vector<Mode> upstreams;
    int rcode;  // of the answer the client gets
  } const cases[] = {
      {{Mode::kServFail, Mode::kAnswer}, 0},
      {{Mode::kRefused, Mode::kAnswer}, 0},
      {{Mode::kRefused, Mode::kServFail, Mode::kAnswer}, 0},
      // Every one tried: the last one's word, at once rather than at the deadline.
      {{Mode::kServFail, Mode::kRefused}, qv::kRcodeRefused},
      {{Mode::kServFail}, qv::kRcodeServFail},
  };
  for (const Case& c : cases) {
    std::vector<std::unique_ptr<FakeUpstream>> servers;
    std::vector<std::string> addresses;
    for (Mode m : c.upstreams) {
      servers.emplace_back(new FakeUpstream(m));
      addresses.push_back(servers.back()->Address());
    }
    Hosted hosted(addresses);
    const auto start = Clock::now();
    const std::string a = hosted.Ask("flaky.test", std::chrono::milliseconds(6000));
    EXPECT_EQ(Rcode(a), c.rcode) << c.upstreams.size();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1400)) << "waited for a try to run out";
    for (const auto& s : servers) EXPECT_EQ(s->seen(), 1);
  }
}

TEST(ResolverServer, UpstreamsReplacedWhileServing) {
  FakeUpstream silent(FakeUpstream::Mode::kSilent);
  FakeUpstream answering(FakeUpstream::Mode::kAnswer);
  Hosted hosted(std::vector<std::string>{});
  // None yet: SERVFAIL at once.
  EXPECT_EQ(Rcode(hosted.Ask("early.test")), qv::kRcodeServFail);
  std::string error;
  ASSERT_TRUE(hosted.server().SetUpstreams({silent.Address()}, &error)) << error;
  ASSERT_TRUE(hosted.server().SetUpstreams({answering.Address()}, &error)) << error;
  EXPECT_EQ(Rcode(hosted.Ask("later.test")), 0);
  EXPECT_EQ(silent.seen(), 0);
  // A malformed list changes nothing.
  EXPECT_FALSE(hosted.server().SetUpstreams({"127.0.0.1:0"}, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Rcode(hosted.Ask("still.test")), 0);
  // Taken away while a lookup waits on a silent one: SERVFAIL, no crash.
  ASSERT_TRUE(hosted.server().SetUpstreams({silent.Address()}, &error));
  std::thread take([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string e;
    hosted.server().SetUpstreams({}, &e);
  });
  EXPECT_EQ(Rcode(hosted.Ask("waiting.test", std::chrono::milliseconds(6000))), qv::kRcodeServFail);
  take.join();
}

// Lookups that piled up before the loop ran are read many at a wake, past
// any number the loop takes at a time: every one is answered.
TEST(ResolverServer, EveryLookupOfABurstIsAnswered) {
  auto server = BlockingServer();
  BurstClient client(server->Port(0));
  constexpr int kBurst = 200;
  client.Send(0, kBurst, ".blocked.test");
  std::thread loop([&] { server->Run(); });
  std::vector<bool> answered(kBurst);
  int count = 0;
  for (const auto end = Clock::now() + std::chrono::seconds(3); count < kBurst && Clock::now() < end;) {
    const std::string a = client.Next();
    const int id = a.size() >= 4 ? BurstClient::Id(a) : kBurst;
    if (id >= 0 && id < kBurst && !answered[id] && Rcode(a) == qv::kRcodeNxDomain) answered[id] = true, ++count;
  }
  server->Stop();
  loop.join();
  EXPECT_EQ(count, kBurst);
  for (int i = 0; i < kBurst; ++i) EXPECT_TRUE(answered[i]) << i;
}

// Lookups piled up on a silent upstream, then a few more: when the pile has
// failed, the few still waiting move to fresh memory, and are answered
// there as asked once the upstream speaks again.
TEST(ResolverServer, LookupsWaitingAfterABurstAreAnsweredAsAsked) {
  FakeUpstream upstream(FakeUpstream::Mode::kSilent);
  Hosted hosted(upstream.Address());
  BurstClient client(hosted.server().Port(0));
  constexpr int kPile = 1000, kLate = 10;  // within the lookups an upstream may be awaited for
  const auto start = Clock::now();
  client.Send(0, kPile, ".test");
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  client.Send(kPile, kLate, ".test");
  int servFail = 0, late = 0;
  bool spoke = false;
  while ((servFail < kPile || late < kLate) && Clock::now() < start + std::chrono::seconds(9)) {
    if (!spoke && Clock::now() > start + std::chrono::milliseconds(5000)) {
      upstream.Become(FakeUpstream::Mode::kAnswer);
      spoke = true;
    }
    const std::string a = client.Next();
    if (a.size() < 4) continue;
    const int id = BurstClient::Id(a);
    if (id < kPile) {
      EXPECT_EQ(Rcode(a), qv::kRcodeServFail) << id;
      ++servFail;
      continue;
    }
    // The name asked, and the upstream's address for it.
    EXPECT_NE(a.find("n" + std::to_string(id)), std::string::npos) << id;
    EXPECT_EQ(Rcode(a), 0) << id;
    EXPECT_EQ(a.substr(a.size() - 4), std::string("\xc0\x00\x02\x01", 4)) << id;
    ++late;
  }
  EXPECT_EQ(servFail, kPile);
  EXPECT_EQ(late, kLate);
  // And the next lookup is served as ever.
  EXPECT_EQ(Rcode(hosted.Ask("after.test")), 0);
}

#ifdef __linux__
int OpenDescriptors() {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    ++n;
  return n;
}
#endif

// An upstream socket used its share of times gives way to a fresh port; the
// one retired is closed once its answers are in, not held for late ones
// that will not come (at thousands of new names a second that was hundreds
// of descriptors).
TEST(ResolverServer, RetiredUpstreamSocketClosesOnceAnswered) {
#ifndef __linux__
  GTEST_SKIP() << "descriptors counted through /proc";
#else
  FakeUpstream upstream(FakeUpstream::Mode::kAnswer);
  Hosted hosted(upstream.Address());
  const int before = OpenDescriptors();
  BurstClient client(hosted.server().Port(0));
  // 16 sockets of 256 lookups each, twice over: 32 retired.
  constexpr int kLookups = 8192, kRound = 256;
  int answered = 0;
  for (int sent = 0; sent < kLookups; sent += kRound) {
    client.Send(sent, kRound, ".test");
    for (const auto end = Clock::now() + std::chrono::seconds(5); answered < sent + kRound && Clock::now() < end;)
      if (!client.Next().empty()) ++answered;
  }
  ASSERT_EQ(answered, kLookups);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the loop's sweeps
  // The pool's 16 and this test's socket and loop; not the 32 retired.
  EXPECT_LE(OpenDescriptors() - before, 16 + 8);
#endif
}

// A TCP client that stops asking is let go after ten seconds idle, also
// when nothing else keeps the loop's timer running.
TEST(ResolverServer, IdleTcpClientIsLetGo) {
  auto server = BlockingServer();
  std::thread loop([&] { server->Run(); });
  asio::io_context io;
  asio::ip::tcp::socket c(io);
  c.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->Port(0)));
  qvtest::Message m;
  m.qname = "blocked.test";
  const std::string query = m.Bytes();
  std::string framed(1, static_cast<char>(query.size() >> 8));
  framed += static_cast<char>(query.size() & 0xff);
  framed += query;
  asio::write(c, asio::buffer(framed));
  uint8_t length[2];
  asio::read(c, asio::buffer(length));  // answered by the rules: nothing went upstream
  std::vector<uint8_t> answer((length[0] << 8) | length[1]);
  asio::read(c, asio::buffer(answer));
  EXPECT_EQ(answer[3] & 0x0f, qv::kRcodeNxDomain);
  const auto idleFrom = Clock::now();
  c.non_blocking(true);
  asio::error_code ec = asio::error::would_block;
  uint8_t more;
  while (ec == asio::error::would_block && Clock::now() < idleFrom + std::chrono::seconds(13)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    c.read_some(asio::buffer(&more, 1), ec);
  }
  const auto idle = Clock::now() - idleFrom;
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_GE(idle, std::chrono::seconds(9));
  EXPECT_LT(idle, std::chrono::seconds(12));
  server->Stop();
  loop.join();
}

TEST(ResolverServer, OpenRefusesWhatItCannotUse) {
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"127.0.0.1"}, {"127.0.0.1:53"}},
      {{"127.0.0.1:0"}, {"127.0.0.1:0"}},  // an upstream needs its port
      {{"not-an-address:53"}, {"127.0.0.1:53"}},
  };
  for (const auto& c : cases) {
    qv::ResolverConfig config;
    config.listen = c.first;
    config.upstreams = c.second;
    qv::ResolverServer server(config);
    std::string error;
    EXPECT_FALSE(server.Open(&error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
