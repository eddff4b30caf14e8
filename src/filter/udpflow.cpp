#include "filter/udpflow.h"

#include <cstring>

#include "filter/dnsmessage.h"
#include "filter/quicconversation.h"
#include "filter/quicpacket.h"
#include "filter/vpnhandshake.h"

namespace qv {

bool SameEnd(const Address& a, const Address& b) {
  return a.family == b.family && a.port == b.port && memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

bool IsQuicInitialDatagram(const uint8_t* data, size_t n) {
  if (!data || n < kMinInitialDatagram || !IsLongHeader(data[0])) return false;
  LongHeader h;
  return ParseLongHeader(data, n, &h) == HeaderStatus::kOk && h.type == PacketType::kInitial;
}

UdpFlow::UdpFlow() = default;
UdpFlow::~UdpFlow() = default;

UdpFlow::Conversation* UdpFlow::Find(const Address& remote) const {
  for (const auto& c : conversations_)
    if (SameEnd(c->remote, remote)) return c.get();
  return nullptr;
}

UdpFlow::Conversation* UdpFlow::Open(const Address& remote) {
  Conversation* c = Find(remote);
  if (!c) {
    if (conversations_.size() >= kMaxConversations) {
      size_t oldest = 0;
      for (size_t i = 1; i < conversations_.size(); ++i)
        if (conversations_[i]->used < conversations_[oldest]->used) oldest = i;
      conversations_.erase(conversations_.begin() + static_cast<long>(oldest));
    }
    conversations_.emplace_back(new Conversation);
    c = conversations_.back().get();
    c->remote = remote;
  }
  c->used = ++clock_;
  return c;
}

namespace {
// The first byte of the datagram, without joining its pieces.
int FirstByte(const Piece* pieces, size_t count) {
  for (size_t i = 0; pieces && i < count; ++i)
    if (pieces[i].length && pieces[i].data) return pieces[i].data[0];
  return -1;
}
}  // namespace

FlowStep UdpFlow::OnDatagram(const Address& remote, const Piece* pieces, size_t count, Judge& judge,
                             std::string* answer) {
  if (answer) answer->clear();
  FlowStep step;
  std::vector<uint8_t> store;
  Context c;
  c.protocol = Protocol::kUdp;
  c.remote = remote;
  if (remote.port == 53) {
    // Each query on its own: a resolver's socket asks many names. A VPN
    // server may listen on this port too.
    c.data = JoinPieces(pieces, count, kMaxInspectBytes, &store, &c.dataLength);
    if (IsVpnFirstDatagram(c.data, c.dataLength)) c.payload = Payload::kVpnHandshake;
    step.judged = true;
    step.verdict = judge.Decide(c);
    if (!step.verdict.block) {
      if (step.verdict.safeName && answer) {
        AskedInstead asked;
        *answer = AskInstead(c.data, c.dataLength, step.verdict.safeName, &asked);
        if (!answer->empty()) {
          if (asked_.size() >= kMaxAwaited) asked_.erase(asked_.begin());
          asked_.push_back(std::move(asked));
          step.action = FlowAction::kRewrite;
        }
      }
      return step;
    }
    if (step.verdict.carrier == Carrier::kDns && answer) {
      *answer = BuildDnsAnswer(c.data, c.dataLength, false,
                               step.verdict.dnsNoData ? DnsRcode::kNoError : DnsRcode::kNxDomain);
      if (!answer->empty()) {
        step.action = FlowAction::kAnswer;
        return step;
      }
    }
    step.action = FlowAction::kRefuse;
    return step;
  }

  Conversation* conv = Open(remote);
  if (conv->state == State::kBlocked) {
    step.action = FlowAction::kRefuse;
    step.verdict = conv->verdict;
    return step;
  }
  if (conv->state == State::kNew || conv->state == State::kPlain) {
    // A VPN's handshake, first or again after something else (their first
    // bytes: WireGuard's type 1, OpenVPN's reset opcodes).
    const int first = FirstByte(pieces, count);
    if (first == 1 || first == 0x38 || first == 0x50) {
      size_t n = 0;
      const uint8_t* data = JoinPieces(pieces, count, static_cast<size_t>(-1), &store, &n);
      if (IsVpnFirstDatagram(data, n)) {
        c.payload = Payload::kVpnHandshake;
        step.judged = true;
        step.verdict = judge.Decide(c);
        conv->quic.reset();
        conv->state = State::kPlain;
        if (step.verdict.block) {
          conv->state = State::kBlocked;
          conv->verdict = step.verdict;
          step.action = FlowAction::kRefuse;
        }
        return step;
      }
    }
  }
  if (conv->state == State::kPlain) {
    // A conversation that began as something else turns to QUIC: read it
    // from its first Initial on, so a datagram sent ahead cannot hide it.
    const int first = FirstByte(pieces, count);
    if (first >= 0 && IsLongHeader(static_cast<uint8_t>(first))) {
      size_t n = 0;
      const uint8_t* data = JoinPieces(pieces, count, static_cast<size_t>(-1), &store, &n);
      if (IsQuicInitialDatagram(data, n)) conv->state = State::kNew;
    }
  }
  if (conv->state == State::kNew || conv->state == State::kGathering) {
    size_t n = 0;
    const uint8_t* data = JoinPieces(pieces, count, static_cast<size_t>(-1), &store, &n);
    if (!conv->quic) conv->quic.reset(new QuicConversation);
    const QuicState q = conv->quic->OnDatagram(data, n);
    if (q == QuicState::kHello || q == QuicState::kUnreadable) {
      if (q == QuicState::kHello) {
        c.payload = Payload::kClientHello;
        c.data = conv->quic->hello();
        c.dataLength = conv->quic->helloLength();
      } else {
        c.payload = Payload::kUnreadableQuic;
      }
      step.judged = true;
      step.verdict = judge.Decide(c);
      conv->quic.reset();
      conv->state = State::kDecided;
      if (step.verdict.block) {
        conv->state = State::kBlocked;
        conv->verdict = step.verdict;
        step.action = FlowAction::kRefuse;
      }
      return step;
    }
    if (q == QuicState::kGathering) {
      conv->state = State::kGathering;
    } else {
      conv->quic.reset();
      conv->state = State::kPlain;
    }
  }
  // Until the hello is whole, and after it: the address alone.
  step.judged = true;
  step.verdict = judge.Decide(c);
  if (step.verdict.block) step.action = FlowAction::kRefuse;
  return step;
}

bool UdpFlow::OnReceived(const uint8_t* data, size_t n, std::string* replacement) {
  if (asked_.empty() || !data || n < 12) return false;
  const uint16_t id = static_cast<uint16_t>((data[0] << 8) | data[1]);
  for (size_t i = 0; i < asked_.size(); ++i) {
    if (asked_[i].id != id) continue;
    std::string out = AnswerAsAsked(data, n, asked_[i]);
    if (out.empty()) continue;
    replacement->swap(out);
    asked_.erase(asked_.begin() + static_cast<long>(i));
    return true;
  }
  return false;
}

}  // namespace qv
