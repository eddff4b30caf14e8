// Placeholder until QUIC reading lands: every conversation is plain UDP.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

enum class QuicState { kNotQuic, kGathering, kHello, kUnreadable };

class QuicConversation {
 public:
  QuicState OnDatagram(const uint8_t*, size_t) { return QuicState::kNotQuic; }
  QuicState state() const { return QuicState::kNotQuic; }
  const uint8_t* hello() const { return nullptr; }
  size_t helloLength() const { return 0; }
};

}  // namespace qv
