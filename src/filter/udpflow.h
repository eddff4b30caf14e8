// The datagrams of one UDP socket as the filter follows them. Each goes to
// a conversation with its remote end. A DNS query (port 53) is judged on
// its own; a blocked one is not sent but answered by us, so that the
// program hears "no such name" at once rather than a network fault. Any
// other conversation is QUIC when its first datagram is a QUIC Initial:
// its CRYPTO frames are gathered across datagrams until the ClientHello is
// whole, which is then judged by its server name as a TLS hello is. A
// datagram that begins a VPN's handshake (WireGuard, OpenVPN), on its own
// or on a conversation that was plain so far, is judged as one and its
// conversation with it. Every datagram is also judged on the address (time
// window, programs).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "filter/flow.h"
#include "filter/safesearch.h"

namespace qv {

class QuicConversation;

class UdpFlow {
 public:
  // Conversations remembered per socket; the least recent one goes first.
  static constexpr size_t kMaxConversations = 16;

  UdpFlow();
  ~UdpFlow();
  UdpFlow(const UdpFlow&) = delete;
  UdpFlow& operator=(const UdpFlow&) = delete;

  // One datagram to remote. kAnswer: it is not sent, and *replacement holds
  // the datagram the program is to receive from remote instead. kRewrite:
  // *replacement goes out in its place.
  FlowStep OnDatagram(const Address& remote, const Piece* pieces, size_t count, Judge& judge,
                      std::string* replacement);

  // A datagram received: true when it answers a lookup that went out
  // rewritten (its id and the question asked instead, from whichever
  // address), *replacement then holding the answer the program is to
  // receive in its place.
  bool OnReceived(const uint8_t* data, size_t n, std::string* replacement);
  // Lookups gone out rewritten whose answers are awaited.
  bool Awaiting() const { return !asked_.empty(); }
  static constexpr size_t kMaxAwaited = 32;

 private:
  // kPlain: not QUIC so far (looked at again should a QUIC Initial come);
  // kDecided: a QUIC hello judged and let through.
  enum class State { kNew, kGathering, kPlain, kDecided, kBlocked };
  struct Conversation {
    Address remote;
    State state = State::kNew;
    Verdict verdict;  // kBlocked: why
    std::unique_ptr<QuicConversation> quic;
    unsigned long long used = 0;
  };
  Conversation* Find(const Address& remote) const;
  Conversation* Open(const Address& remote);

  using Awaited = AskedInstead;

  std::vector<std::unique_ptr<Conversation>> conversations_;
  std::vector<Awaited> asked_;  // oldest first
  unsigned long long clock_ = 0;
};

// Whether two addresses are the same end (family, bytes, port).
bool SameEnd(const Address& a, const Address& b);

// Whether a datagram is a client's QUIC Initial of version 1 or 2: a
// conversation that began as something else is read as QUIC from there.
bool IsQuicInitialDatagram(const uint8_t* data, size_t n);

}  // namespace qv
