// One TCP connection as the filter follows it: the first bytes are gathered
// over several sends while they are a request or a TLS hello cut short, then
// judged; on a plain HTTP connection each later send that begins a request
// of its own is judged too (a browser keeps the connection for the site's
// next pages). A blocked plain HTTP request is answered with the block
// page, a blocked DNS query over TCP with a "no such name" answer; any
// other block refuses the connection.
//
// A connection to a proxy begins with its handshake (HTTP CONNECT, SOCKS5,
// SOCKS4/4a): the site it names is judged as a connection to that site
// would be, and the bytes after the handshake as that connection's first
// bytes, so that the TLS hello or request sent through the tunnel is judged
// by its own name. A refused CONNECT is answered with the block page.
// OpenVPN's first packet over TCP, direct or through a proxy, is judged
// as a VPN handshake.
#pragma once
#include <string>

#include "filter/flow.h"

namespace qv {

struct ProxyTarget;

class TcpFlow {
 public:
  static constexpr int kMaxFirstSends = 64;  // sends gathered at most for bytes cut short
  // Sends a proxy handshake may take before it is judged on what it named
  // so far and no longer followed.
  static constexpr int kMaxHandshakeSends = 8;
  // Proxies through proxies followed at most; deeper handshakes are judged
  // as first bytes.
  static constexpr int kMaxProxyDepth = 4;

  explicit TcpFlow(const Address& remote = Address()) : remote_(remote), target_(remote) {}
  void SetRemote(const Address& remote) { remote_ = target_ = remote; }
  const Address& remote() const { return remote_; }

  // The connection itself, before any byte: judged on the address.
  FlowStep OnConnect(Judge& judge);
  // One send of the program: its buffers in order.
  FlowStep OnSend(const Piece* pieces, size_t count, Judge& judge);

  // Nothing more to look at: every later send passes without a call.
  bool Settled() const { return state_ == State::kSettled; }
  // Blocked: sends fail (kRefuse) or go nowhere (kAnswer, answer() to read).
  bool Blocked() const { return state_ == State::kRefused || state_ == State::kAnswered; }
  // What the program reads instead of the server's bytes once answered: the
  // block page or a DNS answer, then the end of the stream.
  const std::string& answer() const { return answer_; }

 private:
  enum class State { kFirst, kRequests, kSettled, kRefused, kAnswered };
  FlowStep Judged(Context& c, Judge& judge);
  // The first bytes of the connection or of a tunnel, all that came so far.
  FlowStep FirstBytes(const uint8_t* data, size_t n, Judge& judge);
  // The site a proxy handshake named, judged as a connection to it.
  FlowStep JudgeTarget(const ProxyTarget& t, Judge& judge);
  void Keep(const uint8_t* data, size_t n);  // first_ = those bytes (they may lie in first_)
  void Settle(State state);

  Address remote_;
  Address target_;  // the other end as the bytes see it: remote_, or the site behind a proxy
  State state_ = State::kFirst;
  std::string first_;  // first bytes so far, while they are cut short
  int sends_ = 0;
  int depth_ = 0;  // proxy handshakes passed
  std::string answer_;
};

// Whether bytes[0, length) are an HTTP request or a TLS record cut short, so
// that the next send is to be judged together with them.
bool CutShort(const uint8_t* bytes, size_t length);

// Whether bytes[0, length) begin an HTTP request: a method of capital
// letters, a space and a target starting with '/' or a letter. A later send
// on a kept-alive connection that does is judged as a request of its own;
// the rest of a request body seldom looks like one.
bool StartsRequest(const uint8_t* bytes, size_t length);

}  // namespace qv
