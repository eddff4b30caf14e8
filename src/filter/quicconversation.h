// The client's side of one QUIC conversation as the filter sees it: the
// datagrams a program sends to one peer, until the TLS ClientHello in its
// Initial packets is whole (or cannot be had). One thread at a time uses it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "filter/cryptostream.h"
#include "filter/quicframes.h"
#include "filter/quicinitial.h"

namespace qv {

enum class QuicState {
  kNotQuic,     // not QUIC, or no crypto here: the traffic is not this class's
  kGathering,   // QUIC Initials seen, the ClientHello not yet whole
  kHello,       // the whole ClientHello is at hello()
  kUnreadable,  // QUIC whose hello cannot be read: damaged, forged, another version, or too long
};

class QuicConversation : private CryptoFrameSink {
 public:
  static constexpr size_t kMaxDatagrams = 8;

  QuicConversation() = default;
  QuicConversation(const QuicConversation&) = delete;
  QuicConversation& operator=(const QuicConversation&) = delete;

  // One datagram the client sends; answers the state after it. Once the
  // state is kNotQuic, kHello or kUnreadable it is final and datagrams are
  // no longer looked at. Never throws.
  QuicState OnDatagram(const uint8_t* data, size_t n);
  QuicState state() const { return state_; }

  // Once kHello: the whole ClientHello handshake message (type 1, length, body).
  const uint8_t* hello() const { return state_ == QuicState::kHello ? hello_.data() : nullptr; }
  size_t helloLength() const { return state_ == QuicState::kHello ? hello_.size() : 0; }

 private:
  enum class Step { kGoOn, kHello, kUnreadable, kNotQuic };

  Step Walk(const uint8_t* data, size_t n);
  Step OnInitial(const LongHeader& header, const uint8_t* packet);
  bool OnCrypto(uint64_t offset, const uint8_t* data, size_t length) override;
  Step HelloStep() const;
  QuicState Finish(QuicState state);

  QuicState state_ = QuicState::kGathering;
  size_t datagrams_ = 0;
  // The keys in use, derived from keyDcid_; aliasDcid_ is a later DCID the
  // client moved to (the server's own) that the same keys open.
  bool haveKeys_ = false;
  uint32_t keyVersion_ = 0;
  InitialKeys keys_ = {};
  uint8_t keyDcid_[kMaxConnectionIdLength] = {};
  size_t keyDcidLength_ = 0;
  uint8_t aliasDcid_[kMaxConnectionIdLength] = {};
  size_t aliasDcidLength_ = 0;
  bool haveAlias_ = false;
  int64_t largestPacketNumber_ = -1;
  CryptoStream stream_;
  std::vector<uint8_t> scratch_;  // a packet too large for the stack, its header unmasked and payload decrypted
  std::vector<uint8_t> hello_;
};

}  // namespace qv
