// Inside the resolver's event loop: what resolverserver.cpp (lookups,
// upstreams, the cache), udpsockets.cpp (datagrams in and out) and
// tcpsessions.cpp (TCP clients, TCP to the upstreams) share. Everything
// here runs on the loop's one thread.
#pragma once
#define ASIO_STANDALONE
#define ASIO_NO_DEPRECATED
#include <asio.hpp>

#ifdef __linux__
#include <sys/socket.h>
#endif

#include <array>
#include <atomic>
#include <ctime>
#include <deque>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "resolver/answercache.h"
#include "resolver/dnswire.h"
#include "resolver/resolverserver.h"
#include "resolver/upstreamtable.h"
#include "filter/safesearch.h"

namespace qv {

using asio::ip::tcp;
using asio::ip::udp;

class TcpClient;
class TcpUpstream;

// Where an answer goes back to.
struct ClientEnd {
  bool tcp = false;
  size_t listener = 0;          // UDP: the listening socket it came to
  udp::endpoint from;           // UDP: the client
  std::weak_ptr<TcpClient> conn;  // TCP: its connection
};

// A lookup sent upstream, until it is answered. Its bytes live in the
// memory of the requests (below).
struct Request {
  explicit Request(std::pmr::memory_resource* memory) : query(memory), upstream(memory), key(memory), cutAnswer(memory) {}
  // Into other memory: the bytes copied there.
  Request(const Request& r, std::pmr::memory_resource* memory)
      : client(r.client), query(r.query, memory), upstream(r.upstream, memory), key(r.key, memory),
        askedInstead(r.askedInstead), asked(r.asked), attempt(r.attempt), sentId(r.sentId), sentTo(r.sentTo),
        deadlineMs(r.deadlineMs), cutAnswer(r.cutAnswer, memory), overTcp(r.overTcp) {}
  Request(Request&&) = default;
  ClientEnd client;
  // What is kept of a lookup while it waits is small: its bytes, read
  // again when it is answered, rather than the readers' records of them.
  std::pmr::string query;     // as the client sent it
  std::pmr::string upstream;  // what goes upstream: the query, or it asked for the safe name
  std::pmr::string key;       // of the upstream question in the cache
  bool askedInstead = false;
  AskedInstead asked;
  unsigned attempt = 0;
  uint16_t sentId = 0;
  udp::endpoint sentTo;     // the upstream of the last try
  uint64_t deadlineMs = 0;  // answered SERVFAIL then
  std::pmr::string cutAnswer;  // the cut UDP answer, while TCP is asked
  std::shared_ptr<TcpUpstream> overTcp;
};

struct UpstreamSocket {
  explicit UpstreamSocket(asio::io_context& io) : socket(io) {}
  udp::socket socket;
  size_t upstream = 0;
  unsigned used = 0;      // lookups sent from it
  unsigned answered = 0;  // answers to them taken
  uint64_t retireMs = 0;  // retired: closed then, or once every lookup sent is answered
#ifdef _WIN32
  std::array<uint8_t, 65535> buffer;  // an overlapped read's own
#endif
};

struct UdpListener {
  explicit UdpListener(asio::io_context& io) : socket(io) {}
  udp::socket socket;
  udp::endpoint from;
  std::array<uint8_t, 65535> buffer;
};

#ifdef __linux__
// Lookups read, and their answers sent, many to a system call.
struct UdpBatch {
  static constexpr size_t kSize = 32;
  static constexpr size_t kRounds = 4;  // of kSize at a wake, then what else waits
  static constexpr size_t kSlotBytes = 65536;
  // Not zeroed: a slot's pages are taken only as datagrams fill them.
  std::unique_ptr<uint8_t[]> in{new uint8_t[kSize * kSlotBytes]};
  mmsghdr inMsgs[kSize];
  iovec inIov[kSize];
  sockaddr_storage inFrom[kSize];
  // The answers of the datagrams at hand, to one listener's clients.
  std::string out[kSize];
  udp::endpoint outTo[kSize];
  mmsghdr outMsgs[kSize];
  iovec outIov[kSize];
  size_t outCount = 0;
  size_t listener = SIZE_MAX;  // whose answers are gathered; none
};
#endif

struct ResolverServer::Impl {
  explicit Impl(ResolverConfig c);

  // Timings, in milliseconds.
  static constexpr uint64_t kTryMs = 1500;       // then the next upstream, or the same again
  static constexpr uint64_t kDeadlineMs = 4500;  // then SERVFAIL
  static constexpr uint64_t kSweepMs = 100;
  static constexpr uint64_t kTcpIdleMs = 10000;
  static constexpr size_t kMaxTcpClients = 256;
  static constexpr size_t kSocketsPerUpstream = 16;
  static constexpr unsigned kSocketUses = 256;  // then another port

  asio::io_context io{1};
  std::atomic<bool> running{false};  // Run has begun: changes go through the loop
  ResolverConfig config;
  std::vector<udp::endpoint> upstreams;
  std::vector<std::unique_ptr<UdpListener>> udpListeners;
  std::vector<uint16_t> ports;  // of each listen address, as bound
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::vector<std::vector<std::shared_ptr<UpstreamSocket>>> pools;  // per upstream
  std::vector<std::shared_ptr<UpstreamSocket>> retiring;
  std::vector<std::weak_ptr<TcpClient>> tcpClients;
  asio::steady_timer sweep{io};
  UpstreamTable table;
  AnswerCache cache;
  // The lookups sent upstream, in memory of their own: lookups piled up
  // on a silent upstream (thousands in a second) would otherwise leave
  // the heap's pages dotted with what was allocated among them, kept for
  // the life of the server. Once a burst is over, the few still waiting
  // move to fresh memory and the burst's goes back whole.
  using Requests = std::pmr::unordered_map<uint64_t, Request>;
  std::unique_ptr<std::pmr::unsynchronized_pool_resource> requestMemory{new std::pmr::unsynchronized_pool_resource};
  Requests requests{requestMemory.get()};
  size_t requestsPeak = 0;  // the most waiting at once since the memory was fresh
  static constexpr size_t kBurstRequests = 256;  // a peak past this is given back
  void GiveBackBurst();
  uint64_t nextToken = 1;
  std::shared_ptr<const Engine> engine;
  std::string account;
  const RuleSet* rules = nullptr;  // the account's, of engine (which keeps it)
  mutable std::mutex accountLock;  // account is read from other threads
  std::array<uint8_t, 4096> random{};
  size_t randomUsed = sizeof random;
  // The second lookups are judged in, and a number that moves on with it
  // (when the rules read the clock) and with every change of the rules or
  // the account: a cached answer tagged with the current one had its
  // question let pass as asked by these rules in this second, and it
  // passes again unjudged.
  std::time_t second = -1;
  uint64_t passEpoch = 1;
  bool rulesReadClock = true;  // the rules' verdicts may change with the second
  LocalTime clock;
  bool clockValid = false;  // clock is second's
  std::string key;     // the cache key of the lookup at hand, its room kept
  std::string answer;  // an answer being built, its room kept
  std::vector<uint64_t> expired;
#ifdef __linux__
  std::unique_ptr<UdpBatch> batch;
#endif

  struct {
    std::atomic<uint64_t> queries{0}, blocked{0}, cacheHits{0}, forwarded{0}, viaTcp{0}, servFail{0},
        malformed{0};
  } counters;

  uint64_t NowMs() const;
  uint32_t Random32();
  void Tick();  // second read again
  void NewPassEpoch();
  const LocalTime& LocalNow();

  // resolverserver.cpp
  void OnQuery(const uint8_t* data, size_t n, const ClientEnd& client);
  void Send(uint64_t token);
  void OnUpstreamAnswer(uint64_t token, const uint8_t* data, size_t n, const UpstreamAnswer& a, bool viaTcp);
  void Fail(uint64_t token);
  // The request's answer gone to its client, and the request forgotten.
  void Finish(Requests::iterator found, std::string answer);
  void Sweep();
  // The sweep runs while something waits on time (lookups upstream, retired
  // sockets, TCP clients): an idle or cache-only loop wakes for lookups alone.
  void WakeSweep();
  bool sweeping = false;
  std::shared_ptr<UpstreamSocket> OpenUpstreamSocket(size_t upstream);
  void CloseAll();
  // Another list of upstreams: lookups on their way finish with the old
  // sockets, new tries go to the new servers.
  void ReplaceUpstreams(const std::vector<udp::endpoint>& next);

  // udpsockets.cpp
  void StartUdp(size_t index);
  void Reply(const ClientEnd& client, const ClientQuery& q, std::string answer);
  // Sends *answer (cut short for a UDP client that takes less) and leaves
  // in it a buffer to build the next one in.
  void ReplyFrom(const ClientEnd& client, const ClientQuery& q, std::string* answer);
#ifdef __linux__
  void ReadUdp(size_t index);
  void FlushAnswers();
#else
  void ReceiveUdp(UdpListener* l, size_t index);
#endif
  void ReceiveUpstream(std::shared_ptr<UpstreamSocket> s);
  void OnUpstreamDatagram(UpstreamSocket& s, const uint8_t* data, size_t n);
#ifndef _WIN32
  void ReadUpstream(const std::shared_ptr<UpstreamSocket>& s);
  std::unique_ptr<uint8_t[]> upstreamBuffer;  // kMaxDnsMessage bytes, for every upstream socket
#endif

  // tcpsessions.cpp
  void Accept(tcp::acceptor* a);
  void AskOverTcp(uint64_t token);
  void OnTcpUpstreamAnswer(uint64_t token, const std::vector<uint8_t>& message);
  void OnTcpUpstreamFailed(uint64_t token);
};

// One client's TCP connection: length-prefixed queries in, answers out in
// the order they are ready (RFC 7766 lets them pass each other).
class TcpClient : public std::enable_shared_from_this<TcpClient> {
 public:
  TcpClient(ResolverServer::Impl* server, tcp::socket socket) : server_(server), socket_(std::move(socket)) {}
  void Start() { ReadLength(); }
  void Write(std::string answer);
  void Close();
  bool Idle(uint64_t nowMs) const { return pending == 0 && nowMs - lastMs_ > ResolverServer::Impl::kTcpIdleMs; }
  static constexpr size_t kMaxQueuedAnswers = 256;
  size_t pending = 0;  // lookups of this connection not yet answered

 private:
  void ReadLength();
  void ReadBody(size_t length);
  void WriteNext();
  ResolverServer::Impl* server_;
  tcp::socket socket_;
  uint8_t length_[2] = {};
  std::vector<uint8_t> body_;
  std::deque<std::string> out_;
  bool writing_ = false;
  uint64_t lastMs_ = 0;
  friend struct ResolverServer::Impl;
};

// A lookup asked again over TCP of one upstream server.
class TcpUpstream : public std::enable_shared_from_this<TcpUpstream> {
 public:
  TcpUpstream(ResolverServer::Impl* server, uint64_t token) : server_(server), token_(token), socket_(server->io) {}
  void Start(const tcp::endpoint& to, std::string_view query);
  void Close();

 private:
  ResolverServer::Impl* server_;
  uint64_t token_;
  tcp::socket socket_;
  std::string out_;
  uint8_t length_[2] = {};
  std::vector<uint8_t> body_;
  bool done_ = false;
};

}  // namespace qv
