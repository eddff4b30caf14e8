// The frames of a decrypted Initial packet (RFC 9000, 12.4 and 19).
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

class CryptoFrameSink {
 public:
  virtual ~CryptoFrameSink() = default;
  // One CRYPTO frame's data at its offset in the crypto stream. False stops the walk.
  virtual bool OnCrypto(uint64_t offset, const uint8_t* data, size_t length) = 0;
};

enum class FrameWalk {
  kDone,     // every frame read
  kDamaged,  // a frame an Initial may not hold, or one cut short
  kStopped,  // the sink said stop
};

// Walks PADDING, PING, ACK (with or without ECN counts), CRYPTO and
// CONNECTION_CLOSE frames; any other frame is damage.
FrameWalk WalkInitialFrames(const uint8_t* data, size_t n, CryptoFrameSink* sink);

}  // namespace qv
