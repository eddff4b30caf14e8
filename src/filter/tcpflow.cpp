#include "filter/tcpflow.h"

#include <cstring>
#include <functional>

#include "filter/dnsmessage.h"
#include "filter/proxyhandshake.h"
#include "filter/vpnhandshake.h"

namespace qv {

const uint8_t* JoinPieces(const Piece* pieces, size_t count, size_t max, std::vector<uint8_t>* store,
                          size_t* length) {
  *length = 0;
  if (!pieces || count == 0) return nullptr;
  if (count == 1 || pieces[0].length >= max) {
    *length = pieces[0].length < max ? pieces[0].length : max;
    return pieces[0].data;
  }
  store->clear();
  for (size_t i = 0; i < count && store->size() < max; ++i) {
    size_t take = pieces[i].length;
    if (take > max - store->size()) take = max - store->size();
    if (take && pieces[i].data) store->insert(store->end(), pieces[i].data, pieces[i].data + take);
  }
  *length = store->size();
  return store->data();
}

FlowStep TcpFlow::OnConnect(Judge& judge) {
  Context c;
  c.protocol = Protocol::kTcp;
  c.remote = remote_;
  FlowStep step;
  step.judged = true;
  step.verdict = judge.Decide(c);
  if (step.verdict.block) {
    state_ = State::kRefused;
    step.action = FlowAction::kRefuse;
  }
  return step;
}

void TcpFlow::Keep(const uint8_t* data, size_t n) {
  const char* from = reinterpret_cast<const char*>(data);
  const std::less<const char*> before;
  if (data && n && !first_.empty() && !before(from, first_.data()) &&
      !before(first_.data() + first_.size(), from + n)) {
    // Bytes kept already (the whole, or what follows a handshake).
    first_.erase(0, static_cast<size_t>(from - first_.data()));
    first_.resize(n);
    return;
  }
  first_.assign(from, data ? n : 0);
}

void TcpFlow::Settle(State state) {
  state_ = state;
  std::string().swap(first_);
}

FlowStep TcpFlow::Judged(Context& c, Judge& judge) {
  FlowStep step;
  step.judged = true;
  step.verdict = judge.Decide(c);
  if (!step.verdict.block) return step;
  const Verdict& v = step.verdict;
  if (v.isHttp()) {
    answer_ = Engine::BlockPage(v);
  } else if (v.carrier == Carrier::kDns) {
    answer_ = BuildDnsAnswer(c.data, c.dataLength, true, v.dnsNoData ? DnsRcode::kNoError : DnsRcode::kNxDomain);
  }
  Settle(answer_.empty() ? State::kRefused : State::kAnswered);
  step.action = answer_.empty() ? FlowAction::kRefuse : FlowAction::kAnswer;
  return step;
}

FlowStep TcpFlow::JudgeTarget(const ProxyTarget& t, Judge& judge) {
  Context c;
  c.protocol = Protocol::kTcp;
  c.remote = t.address;  // for a name: no address, the port alone
  c.payload = Payload::kProxyTarget;
  c.data = t.nameLength ? reinterpret_cast<const uint8_t*>(t.name) : nullptr;
  c.dataLength = t.nameLength;
  FlowStep step;
  step.judged = true;
  step.verdict = judge.Decide(c);
  if (!step.verdict.block) return step;
  // A program waits for the HTTP proxy's answer: it gets the block page as
  // that answer. A SOCKS client is refused.
  if (t.kind == ProxyKind::kHttpConnect) answer_ = Engine::BlockPage(step.verdict);
  Settle(answer_.empty() ? State::kRefused : State::kAnswered);
  step.action = answer_.empty() ? FlowAction::kRefuse : FlowAction::kAnswer;
  return step;
}

FlowStep TcpFlow::OnSend(const Piece* pieces, size_t count, Judge& judge) {
  FlowStep step;
  switch (state_) {
    case State::kSettled:
      return step;
    case State::kRefused:
      step.action = FlowAction::kRefuse;
      return step;
    case State::kAnswered:
      step.action = FlowAction::kAnswer;
      return step;
    case State::kRequests: {
      // The first bytes alone tell a request; a body sent in several
      // buffers is not copied for it.
      uint8_t head[32] = {};
      size_t have = 0;
      for (size_t i = 0; pieces && i < count && have < sizeof head; ++i) {
        const size_t take = pieces[i].length < sizeof head - have ? pieces[i].length : sizeof head - have;
        if (!take || !pieces[i].data) continue;
        memcpy(head + have, pieces[i].data, take);
        have += take;
      }
      if (!StartsRequest(head, have)) return step;
      // A CONNECT on a kept connection to an HTTP proxy opens a tunnel,
      // followed from its handshake as a connection's first bytes are.
      if (depth_ < kMaxProxyDepth && have >= 8 && memcmp(head, "CONNECT ", 8) == 0) {
        state_ = State::kFirst;
        sends_ = 0;
        break;
      }
      std::vector<uint8_t> store;
      Context c;
      c.protocol = Protocol::kTcp;
      c.remote = target_;
      c.data = JoinPieces(pieces, count, kMaxInspectBytes, &store, &c.dataLength);
      return Judged(c, judge);
    }
    case State::kFirst:
      break;
  }
  std::vector<uint8_t> store;
  size_t n = 0;
  const uint8_t* data = JoinPieces(pieces, count, kMaxInspectBytes, &store, &n);
  ++sends_;
  if (!first_.empty() && data && n) {
    const size_t take = n < kMaxInspectBytes - first_.size() ? n : kMaxInspectBytes - first_.size();
    first_.append(reinterpret_cast<const char*>(data), take);
  }
  if (!first_.empty()) {
    data = reinterpret_cast<const uint8_t*>(first_.data());
    n = first_.size();
  }
  // A send of no bytes shows nothing: the next one still carries the first bytes.
  if (n == 0 || !data) return step;
  return FirstBytes(data, n, judge);
}

FlowStep TcpFlow::FirstBytes(const uint8_t* data, size_t n, Judge& judge) {
  FlowStep step;
  // Proxy handshakes, each followed by the bytes of its tunnel.
  while (depth_ < kMaxProxyDepth) {
    ProxyTarget t;
    const HandshakeRead read = ReadProxyHandshake(data, n, &t);
    if (read == HandshakeRead::kNone) break;
    if (read == HandshakeRead::kCutShort && n < kMaxInspectBytes && sends_ < kMaxHandshakeSends) {
      Keep(data, n);
      return step;
    }
    if (read != HandshakeRead::kWhole) {
      // Never whole, or on to messages that cannot be read: judged on what
      // it named, if anything, and followed no further.
      if (t.Names()) step = JudgeTarget(t, judge);
      if (!step.verdict.block) Settle(State::kSettled);
      return step;
    }
    if (t.Names()) {
      step = JudgeTarget(t, judge);
      if (step.verdict.block) return step;
      target_ = t.address;
    }
    ++depth_;
    sends_ = 0;
    data += t.length;
    n -= t.length;
    if (n == 0) {
      Keep(nullptr, 0);
      return step;
    }
  }
  Context c;
  c.protocol = Protocol::kTcp;
  c.remote = target_;
  if (IsOpenVpnClientResetOverTcp(data, n)) {
    c.payload = Payload::kVpnHandshake;
    step = Judged(c, judge);
    if (!step.verdict.block) Settle(State::kSettled);
    return step;
  }
  c.data = data;
  c.dataLength = n;
  step = Judged(c, judge);
  if (step.verdict.block) return step;
  // A lookup over TCP is cut short until its two-byte length has been met.
  const bool cut = target_.port == 53 ? n < 2 || n < 2 + ((size_t{data[0]} << 8) | data[1]) : CutShort(data, n);
  if (n < kMaxInspectBytes && sends_ < kMaxFirstSends && cut) {
    Keep(data, n);
    return step;
  }
  Settle(step.verdict.isHttp() ? State::kRequests : State::kSettled);
  return step;
}

}  // namespace qv
