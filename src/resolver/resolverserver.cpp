// The resolver's loop: lookups read, judged, answered from the cache or
// sent upstream, and upstream answers matched and passed back.
#include "resolver/resolverserver.h"

#include <chrono>
#include <cstring>
#include <ctime>

#include "filter/crypto.h"
#include "filter/vpnhandshake.h"
#include "resolver/lookupjudge.h"
#include "resolver/serverimpl.h"

namespace qv {

namespace {

uint32_t TableRandom(void* ctx) { return static_cast<ResolverServer::Impl*>(ctx)->Random32(); }

LocalTime FromTm(const std::tm& t) {
  LocalTime l;
  l.weekday = t.tm_wday;
  l.hour = t.tm_hour;
  l.minute = t.tm_min;
  l.second = t.tm_sec;
  l.year = t.tm_year + 1900;
  l.month = t.tm_mon + 1;
  l.day = t.tm_mday;
  return l;
}

// A listen address may have port 0 (the system picks one); an upstream not.
bool ToEndpoint(const std::string& text, bool listen, udp::endpoint* out, std::string* error) {
  std::string address;
  uint16_t port = 0;
  if (!SplitEndpoint(text, &address, &port) || (port == 0 && !listen)) {
    *error = text + ": not ADDRESS:PORT";
    return false;
  }
  asio::error_code ec;
  const asio::ip::address a = asio::ip::make_address(address, ec);
  if (ec) {
    *error = text + ": not an IP address";
    return false;
  }
  *out = udp::endpoint(a, port);
  return true;
}

// Room for a burst of lookups that comes while the loop waits for the CPU:
// more than the system's default where it lets us (on Linux, past
// rmem_max when the process may).
void LargeReceiveBuffer(udp::socket* s) {
  constexpr int kBytes = 4 << 20;
  asio::error_code ec;
  s->set_option(asio::socket_base::receive_buffer_size(kBytes), ec);
#ifdef SO_RCVBUFFORCE
  setsockopt(s->native_handle(), SOL_SOCKET, SO_RCVBUFFORCE, &kBytes, sizeof kBytes);
#endif
}

// On Windows another program, of any account, may bind a port already
// bound (SO_REUSEADDR) and take its lookups, unless the first one claimed
// it alone. Elsewhere the port is ours alone already.
void ExclusiveAddress(asio::detail::socket_type s) {
#ifdef _WIN32
  const BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
#else
  (void)s;
#endif
}

}  // namespace

bool SplitEndpoint(const std::string& text, std::string* address, uint16_t* port) {
  size_t colon = 0;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    *address = text.substr(1, close - 1);
    colon = close + 1;
  } else {
    colon = text.rfind(':');
    if (colon == std::string::npos || text.find(':') != colon) return false;
    *address = text.substr(0, colon);
  }
  const std::string digits = text.substr(colon + 1);
  if (address->empty() || digits.empty() || digits.size() > 5) return false;
  unsigned long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

ResolverServer::Impl::Impl(ResolverConfig c)
    : config(std::move(c)), table(TableRandom, this), cache(config.cacheEntries), account(config.account) {}

uint64_t ResolverServer::Impl::NowMs() const {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

uint32_t ResolverServer::Impl::Random32() {
  if (randomUsed + 4 > random.size()) {
    if (RandomBytes(random.data(), random.size()) != CryptoResult::kOk) {
      // No generator: the clock's noise is all there is, and it is poor.
      for (size_t i = 0; i < random.size(); ++i)
        random[i] = static_cast<uint8_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count() >> (i % 7));
    }
    randomUsed = 0;
  }
  uint32_t v;
  memcpy(&v, random.data() + randomUsed, 4);
  randomUsed += 4;
  return v;
}

void ResolverServer::Impl::NewPassEpoch() {
  if (++passEpoch == 0) passEpoch = 1;  // 0 is no answer's tag
}

void ResolverServer::Impl::Tick() {
  const std::time_t now = std::time(nullptr);
  if (now == second) return;
  second = now;
  clockValid = false;
  if (rulesReadClock) NewPassEpoch();
}

// The time the rules are read in, of the second Tick read: the zone the
// parent saved under, else the computer's own.
const LocalTime& ResolverServer::Impl::LocalNow() {
  if (clockValid && engine) return clock;
  clockValid = true;
  const std::time_t now = second;
  std::tm t{};
#ifdef _WIN32
  gmtime_s(&t, &now);
#else
  gmtime_r(&now, &t);
#endif
  if (!engine || !engine->SavedZoneTime(FromTm(t), &clock)) {
#ifdef _WIN32
    localtime_s(&t, &now);
#else
    localtime_r(&now, &t);
#endif
    clock = FromTm(t);
  }
  return clock;
}

void ResolverServer::Impl::OnQuery(const uint8_t* data, size_t n, const ClientEnd& client) {
  counters.queries.fetch_add(1, std::memory_order_relaxed);
  ClientQuery q;
  const QueryStatus status = ReadClientQuery(data, n, &q);
  if (status != QueryStatus::kOk) {
    counters.malformed.fetch_add(1, std::memory_order_relaxed);
    if (status == QueryStatus::kDrop) return;
    Reply(client, q, HeaderOnlyAnswer(data, n, status == QueryStatus::kNotImp ? kRcodeNotImp : kRcodeFormErr));
    return;
  }
  Tick();
  const uint64_t now = NowMs();
  AnswerCache::Key(q.question, q.edns, q.dnssecOk, (q.flags & kFlagCheckingDisabled) != 0, &key);
  AnswerCache::Hit hit;
  const bool cached = cache.Find(key, now, &hit);
  // The rules judge a lookup by its question alone, unless its bytes could
  // be a VPN's first datagram, and by the second when they read the clock.
  const bool byQuestion = engine && !IsVpnFirstDatagram(data, n < kMaxInspectBytes ? n : kMaxInspectBytes);
  Request r(requestMemory.get());
  if (engine && !(cached && byQuestion && hit.tag == passEpoch)) {
    LookupDecision d = JudgeLookup(*engine, rules, data, n, q, LocalNow());
    if (d.action != LookupAction::kForward && config.onVerdict) config.onVerdict(d.verdict, account);
    if (d.action == LookupAction::kAnswer) {
      counters.blocked.fetch_add(1, std::memory_order_relaxed);
      Reply(client, q, std::move(d.answer));
      return;
    }
    if (d.action == LookupAction::kAskInstead) {
      r.upstream.assign(AskInstead(data, n, d.safeName, &r.asked));
      ClientQuery safe;
      if (!r.upstream.empty() && ReadClientQuery(reinterpret_cast<const uint8_t*>(r.upstream.data()),
                                                 r.upstream.size(), &safe) == QueryStatus::kOk) {
        r.askedInstead = true;
        r.key.assign(AnswerCache::Key(safe.question, q.edns, q.dnssecOk, (q.flags & kFlagCheckingDisabled) != 0));
      } else {
        r.upstream.clear();  // a safe name that cannot be asked: the name as asked
      }
    }
    if (d.action == LookupAction::kForward && cached && byQuestion) cache.SetTag(hit, passEpoch);
  }

  if (!r.askedInstead) {
    if (cached) {
      counters.cacheHits.fetch_add(1, std::memory_order_relaxed);
      AnswerForQuery(hit.answer, hit.length, hit.ttlOffsets, hit.ttlCount, hit.age, data, n, q, &answer);
      ReplyFrom(client, q, &answer);
      return;
    }
    r.upstream.assign(reinterpret_cast<const char*>(data), n);
    r.key.assign(key);
  } else if (cache.Find(r.key, now, &hit)) {
    counters.cacheHits.fetch_add(1, std::memory_order_relaxed);
    ClientQuery safe;
    ReadClientQuery(reinterpret_cast<const uint8_t*>(r.upstream.data()), r.upstream.size(), &safe);
    const std::string aged = AnswerForQuery(hit.answer, hit.length, hit.ttlOffsets, hit.ttlCount, hit.age,
                                            reinterpret_cast<const uint8_t*>(r.upstream.data()), r.upstream.size(), safe);
    std::string asked = AnswerAsAsked(reinterpret_cast<const uint8_t*>(aged.data()), aged.size(), r.asked);
    Reply(client, q, asked.empty() ? ErrorAnswer(data, n, q, kRcodeServFail) : std::move(asked));
    return;
  }
  if (upstreams.empty()) {
    Reply(client, q, ErrorAnswer(data, n, q, kRcodeServFail));
    return;
  }
  r.client = client;
  r.query.assign(reinterpret_cast<const char*>(data), n);
  r.deadlineMs = now + kDeadlineMs;
  const uint64_t token = nextToken++;
  if (client.tcp)
    if (auto conn = client.conn.lock()) ++conn->pending;
  requests.emplace(token, std::move(r));
  if (requests.size() > requestsPeak) requestsPeak = requests.size();
  WakeSweep();
  Send(token);
}

std::shared_ptr<UpstreamSocket> ResolverServer::Impl::OpenUpstreamSocket(size_t upstream) {
  auto s = std::make_shared<UpstreamSocket>(io);
  s->upstream = upstream;
  asio::error_code ec;
  const udp::endpoint& to = upstreams[upstream];
  // Port 0: the system picks the port, at random on Linux and Windows alike.
  s->socket.open(to.protocol(), ec);
  if (!ec) s->socket.bind(udp::endpoint(to.protocol(), 0), ec);
  if (!ec) s->socket.connect(to, ec);  // only the server's own datagrams come in
  if (!ec) s->socket.non_blocking(true, ec);
  if (ec) return nullptr;
  ReceiveUpstream(s);
  return s;
}

void ResolverServer::Impl::Send(uint64_t token) {
  auto found = requests.find(token);
  if (found == requests.end()) return;
  Request& r = found->second;
  if (upstreams.empty()) {
    Fail(token);  // the upstreams were taken away meanwhile
    return;
  }
  const uint64_t now = NowMs();
  const size_t u = r.attempt % upstreams.size();
  ++r.attempt;
  const uint64_t tryEnd = now + kTryMs < r.deadlineMs ? now + kTryMs : r.deadlineMs;
  uint16_t id = 0;
  ClientQuery sent;
  ReadClientQuery(reinterpret_cast<const uint8_t*>(r.upstream.data()), r.upstream.size(), &sent);
  if (!table.Add(token, u, sent.question, tryEnd, &id)) {
    Fail(token);
    return;
  }
  r.sentId = id;
  r.sentTo = upstreams[u];
  SetMessageId(&r.upstream, id);

  // A socket of the upstream's pool, at random; one used long enough gives
  // way to a fresh port, and is closed once its answers are in.
  auto& pool = pools[u];
  const size_t slot = Random32() % pool.size();
  if (pool[slot] && pool[slot]->used >= kSocketUses) {
    pool[slot]->retireMs = now + kDeadlineMs;
    retiring.push_back(std::move(pool[slot]));
    pool[slot].reset();
  }
  if (!pool[slot]) pool[slot] = OpenUpstreamSocket(u);
  if (!pool[slot]) return;  // no socket now: the try runs out and the next one tries again
  ++pool[slot]->used;
  asio::error_code ec;
  pool[slot]->socket.send(asio::buffer(r.upstream), 0, ec);
  counters.forwarded.fetch_add(1, std::memory_order_relaxed);
}

void ResolverServer::Impl::OnUpstreamAnswer(uint64_t token, const uint8_t* data, size_t n, const UpstreamAnswer& a,
                                            bool viaTcp) {
  auto found = requests.find(token);
  if (found == requests.end()) return;
  Request& r = found->second;
  // The whole question, which the table matched by its hash.
  ClientQuery sent;
  ReadClientQuery(reinterpret_cast<const uint8_t*>(r.upstream.data()), r.upstream.size(), &sent);
  if (!a.question.SameAs(sent.question)) return;
  // A server that fails or refuses this name: the next one, while one is
  // left untried and time remains; the last one's word goes back.
  if ((a.rcode == kRcodeServFail || a.rcode == kRcodeRefused) && r.attempt < upstreams.size() &&
      NowMs() + 100 < r.deadlineMs) {
    if (r.overTcp) r.overTcp->Close();
    r.overTcp.reset();
    r.cutAnswer.clear();
    Send(token);
    return;
  }
  if (a.truncated() && !viaTcp) {
    r.cutAnswer.assign(reinterpret_cast<const char*>(data), n);
    counters.viaTcp.fetch_add(1, std::memory_order_relaxed);
    AskOverTcp(token);
    return;
  }
  cache.Store(r.key, data, n, a, NowMs());
  std::string answer;
  if (r.askedInstead) {
    std::string safe(reinterpret_cast<const char*>(data), n);
    SetMessageId(&safe, r.asked.id);
    answer = AnswerAsAsked(reinterpret_cast<const uint8_t*>(safe.data()), safe.size(), r.asked);
  } else {
    ClientQuery q;
    ReadClientQuery(reinterpret_cast<const uint8_t*>(r.query.data()), r.query.size(), &q);
    answer = AnswerForQuery(data, n, nullptr, 0, 0, reinterpret_cast<const uint8_t*>(r.query.data()), r.query.size(), q);
  }
  Finish(found, std::move(answer));
}

void ResolverServer::Impl::Finish(Requests::iterator found, std::string answer) {
  Request& r = found->second;
  ClientQuery q;
  ReadClientQuery(reinterpret_cast<const uint8_t*>(r.query.data()), r.query.size(), &q);
  if (answer.empty()) answer = ErrorAnswer(reinterpret_cast<const uint8_t*>(r.query.data()), r.query.size(), q, kRcodeServFail);
  if (r.overTcp) r.overTcp->Close();
  const ClientEnd client = r.client;
  requests.erase(found);
  if (client.tcp)
    if (auto conn = client.conn.lock()) --conn->pending;
  Reply(client, q, std::move(answer));
}

void ResolverServer::Impl::Fail(uint64_t token) {
  auto found = requests.find(token);
  if (found == requests.end()) return;
  counters.servFail.fetch_add(1, std::memory_order_relaxed);
  Finish(found, std::string());  // SERVFAIL
}

void ResolverServer::Impl::Sweep() {
  const uint64_t now = NowMs();
  expired.clear();
  table.Expired(now, &expired);
  for (uint64_t token : expired) {
    auto found = requests.find(token);
    if (found == requests.end()) continue;
    if (now >= found->second.deadlineMs) Fail(token);
    else Send(token);  // the next upstream, or the only one again under a new id
  }
  // Lookups asked over TCP that did not finish.
  for (auto it = requests.begin(); it != requests.end();) {
    const uint64_t token = it->first;
    const bool late = it->second.overTcp && now >= it->second.deadlineMs;
    ++it;
    if (late) Fail(token);
  }
  // A retired socket waits for late answers only while some are missing:
  // at tens of thousands of new names a second the retired would
  // otherwise hold hundreds of descriptors.
  for (size_t i = 0; i < retiring.size();) {
    if (now >= retiring[i]->retireMs || retiring[i]->answered >= retiring[i]->used) {
      asio::error_code ec;
      retiring[i]->socket.close(ec);
      retiring[i] = std::move(retiring.back());
      retiring.pop_back();
    } else {
      ++i;
    }
  }
  for (size_t i = 0; i < tcpClients.size();) {
    auto conn = tcpClients[i].lock();
    if (!conn || conn->Idle(now)) {
      if (conn) conn->Close();
      tcpClients[i] = std::move(tcpClients.back());
      tcpClients.pop_back();
    } else {
      ++i;
    }
  }
  // Lookups piled up on a silent upstream leave the maps at their size:
  // the room is given back once they are gone, not kept for the life of
  // the server.
  if (requestsPeak > kBurstRequests && requests.size() * 16 < kBurstRequests) GiveBackBurst();
  table.Shrink();
  sweeping = false;
  if (!requests.empty() || !retiring.empty() || !tcpClients.empty() || table.size()) WakeSweep();
}

void ResolverServer::Impl::WakeSweep() {
  if (sweeping) return;
  sweeping = true;
  sweep.expires_after(std::chrono::milliseconds(kSweepMs));
  sweep.async_wait([this](const asio::error_code& ec) {
    if (!ec) Sweep();
  });
}

void ResolverServer::Impl::GiveBackBurst() {
  auto fresh = std::make_unique<std::pmr::unsynchronized_pool_resource>();
  Requests moved(fresh.get());
  moved.reserve(requests.size());
  for (const auto& r : requests) moved.emplace(r.first, Request(r.second, fresh.get()));
  // A map's memory is its own for life: the old one is made again on the new.
  requests.~Requests();
  new (&requests) Requests(std::move(moved));
  requestMemory.swap(fresh);  // the old memory goes, whole
  requestsPeak = requests.size();
}

void ResolverServer::Impl::CloseAll() {
  asio::error_code ec;
  sweep.cancel();
  for (auto& l : udpListeners) l->socket.close(ec);
  for (auto& a : acceptors) a->close(ec);
  for (auto& pool : pools)
    for (auto& s : pool)
      if (s) s->socket.close(ec);
  for (auto& s : retiring) s->socket.close(ec);
  for (auto& w : tcpClients)
    if (auto conn = w.lock()) conn->Close();
  for (auto& r : requests)
    if (r.second.overTcp) r.second.overTcp->Close();
  requests.clear();
}

void ResolverServer::Impl::ReplaceUpstreams(const std::vector<udp::endpoint>& next) {
  if (next == upstreams) return;
  const uint64_t now = NowMs();
  for (auto& pool : pools)
    for (auto& sock : pool)
      if (sock) {
        sock->retireMs = now + kDeadlineMs;
        retiring.push_back(std::move(sock));
      }
  WakeSweep();
  upstreams = next;
  pools.assign(upstreams.size(), std::vector<std::shared_ptr<UpstreamSocket>>(kSocketsPerUpstream));
}

// --- The public face -------------------------------------------------------

ResolverServer::ResolverServer(ResolverConfig config) : impl_(new Impl(std::move(config))) {}
ResolverServer::~ResolverServer() = default;

bool ResolverServer::Open(std::string* error) {
  Impl& s = *impl_;
  s.upstreams.clear();
  for (const std::string& text : s.config.upstreams) {
    udp::endpoint e;
    if (!ToEndpoint(text, false, &e, error)) return false;
    s.upstreams.push_back(e);
  }
  s.pools.assign(s.upstreams.size(), std::vector<std::shared_ptr<UpstreamSocket>>(Impl::kSocketsPerUpstream));
  for (const std::string& text : s.config.listen) {
    udp::endpoint e;
    if (!ToEndpoint(text, true, &e, error)) return false;
    // Port 0: the system's pick for UDP, and the same for TCP; a few picks
    // until both are free.
    asio::error_code ec;
    std::unique_ptr<UdpListener> l;
    std::unique_ptr<tcp::acceptor> a;
    for (int pick = 0; pick < (e.port() ? 1 : 20); ++pick) {
      ec.clear();
      l = std::make_unique<UdpListener>(s.io);
      l->socket.open(e.protocol(), ec);
      if (!ec && e.address().is_v6()) l->socket.set_option(asio::ip::v6_only(true), ec);
      if (!ec) ExclusiveAddress(l->socket.native_handle());
      if (!ec) l->socket.bind(e, ec);
      if (!ec) l->socket.non_blocking(true, ec);
      if (!ec) LargeReceiveBuffer(&l->socket);
      if (ec) {
        *error = text + ": UDP: " + ec.message();
        return false;
      }
      a = std::make_unique<tcp::acceptor>(s.io);
      const tcp::endpoint te(e.address(), l->socket.local_endpoint(ec).port());
      a->open(te.protocol(), ec);
#ifdef _WIN32
      if (!ec) ExclusiveAddress(a->native_handle());
#else
      if (!ec) a->set_option(tcp::acceptor::reuse_address(true), ec);
#endif
      if (!ec && e.address().is_v6()) a->set_option(asio::ip::v6_only(true), ec);
      if (!ec) a->bind(te, ec);
      if (!ec) a->listen(asio::socket_base::max_listen_connections, ec);
      if (!ec) break;
    }
    if (ec) {
      *error = text + ": TCP: " + ec.message();
      return false;
    }
    asio::error_code ignored;
    s.ports.push_back(l->socket.local_endpoint(ignored).port());
    s.udpListeners.push_back(std::move(l));
    s.acceptors.push_back(std::move(a));
  }
  for (size_t i = 0; i < s.udpListeners.size(); ++i) s.StartUdp(i);
  for (auto& a : s.acceptors) s.Accept(a.get());
  s.Sweep();
  return true;
}

void ResolverServer::Run() {
  // Run returns when Stop has closed everything; a handler's exception
  // (none is expected) does not end the service.
  impl_->running = true;
  for (;;) {
    try {
      impl_->io.run();
      return;
    } catch (...) {
    }
  }
}

void ResolverServer::Stop() {
  Impl* s = impl_.get();
  asio::post(s->io, [s] {
    s->CloseAll();
    s->io.stop();
  });
}

bool ResolverServer::SetUpstreams(const std::vector<std::string>& upstreams, std::string* error) {
  std::vector<udp::endpoint> parsed;
  for (const std::string& text : upstreams) {
    udp::endpoint e;
    if (!ToEndpoint(text, false, &e, error)) return false;
    parsed.push_back(e);
  }
  Impl* s = impl_.get();
  if (s->running) asio::post(s->io, [s, parsed] { s->ReplaceUpstreams(parsed); });
  else s->ReplaceUpstreams(parsed);
  return true;
}

void ResolverServer::SetEngine(std::shared_ptr<const Engine> engine, std::function<void()> applied) {
  Impl* s = impl_.get();
  auto set = [s, engine, applied] {
    s->engine = engine;
    s->rules = engine ? engine->RulesFor(s->account) : nullptr;
    s->clockValid = false;  // the zone may be another
    s->rulesReadClock = !engine || engine->ReadsClock(s->rules);
    s->NewPassEpoch();
    if (applied) applied();
  };
  // Before Run at once: lookups that came meanwhile wait in the sockets,
  // and none is read before the rules are in.
  if (s->running) asio::post(s->io, set);
  else set();
}

void ResolverServer::SetAccount(const std::string& sid) {
  Impl* s = impl_.get();
  {
    std::lock_guard<std::mutex> hold(s->accountLock);
    s->config.account = sid;
  }
  auto set = [s, sid] {
    s->account = sid;
    s->rules = s->engine ? s->engine->RulesFor(sid) : nullptr;
    s->rulesReadClock = !s->engine || s->engine->ReadsClock(s->rules);
    s->NewPassEpoch();
  };
  if (s->running) asio::post(s->io, set);
  else set();
}

uint16_t ResolverServer::Port(size_t i) const { return i < impl_->ports.size() ? impl_->ports[i] : 0; }

std::string ResolverServer::Account() const {
  std::lock_guard<std::mutex> hold(impl_->accountLock);
  return impl_->config.account;
}

ResolverCounters ResolverServer::Counters() const {
  ResolverCounters c;
  const auto& k = impl_->counters;
  c.queries = k.queries.load(std::memory_order_relaxed);
  c.blocked = k.blocked.load(std::memory_order_relaxed);
  c.cacheHits = k.cacheHits.load(std::memory_order_relaxed);
  c.forwarded = k.forwarded.load(std::memory_order_relaxed);
  c.viaTcp = k.viaTcp.load(std::memory_order_relaxed);
  c.servFail = k.servFail.load(std::memory_order_relaxed);
  c.malformed = k.malformed.load(std::memory_order_relaxed);
  return c;
}

}  // namespace qv
