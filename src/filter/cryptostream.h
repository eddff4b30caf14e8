// A reorder buffer for the bytes of a QUIC crypto stream: CRYPTO frames come
// in any order, in pieces, overlapping or repeated. It keeps which bytes it
// holds (the gaps are the rest) and reads only what is contiguous from 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class CryptoStream {
 public:
  static constexpr size_t kLimit = 16384;

  enum class AddResult {
    kAdded,
    kOverLimit,  // bytes at or past kLimit were refused (those before it kept)
    kConflict,   // a byte already held came again with another value
  };

  // Bytes at an offset of the stream. Once over its limit or in conflict the
  // stream stays so and takes nothing more.
  AddResult Add(uint64_t offset, const uint8_t* data, size_t length);

  // Bytes readable from offset 0 without a gap.
  size_t contiguous() const { return contiguous_; }
  const uint8_t* data() const { return buffer_.data(); }
  // One past the highest byte held.
  size_t end() const { return end_; }
  bool overLimit() const { return overLimit_; }
  bool conflict() const { return conflict_; }

  struct Range {
    size_t begin, end;
  };
  // The missing ranges below end(), in order; up to max of them are written,
  // the count of all is answered.
  size_t Gaps(Range* out, size_t max) const;

  // The length (4 + body) of the handshake message at offset 0 once all of
  // it is contiguous, else 0.
  size_t WholeMessage() const;
  // The type and declared whole length of the message at 0 once its four
  // header bytes are there; false before.
  bool MessageHeader(uint8_t* type, size_t* wholeLength) const;

  // Back to empty, memory given back.
  void Clear();
  // Hands over the bytes held, the first end() of the vector (the stream is left empty).
  std::vector<uint8_t> Take();

 private:
  static constexpr size_t kFirstCapacity = 2048;  // a browser's hello with a post-quantum key share fits

  uint8_t* bits() { return buffer_.data() + capacity_; }
  const uint8_t* bits() const { return buffer_.data() + capacity_; }
  bool Has(size_t i) const { return (bits()[i / 8] >> (i % 8)) & 1; }
  void Grow(size_t end);

  // One allocation: capacity_ bytes of data, then one bit a byte saying it is held.
  std::vector<uint8_t> buffer_;
  size_t capacity_ = 0;
  size_t end_ = 0;
  size_t contiguous_ = 0;
  bool overLimit_ = false;
  bool conflict_ = false;
};

}  // namespace qv
