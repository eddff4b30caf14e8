// One bounded reader over (pointer, length) for every parser of outside
// bytes: each read checks what is left first, so no parser does its own
// bounds arithmetic. A failed read leaves the reader where it was.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const uint8_t* data, size_t length) : p_(data), left_(data ? length : 0) {}

  size_t left() const { return left_; }
  bool empty() const { return left_ == 0; }
  const uint8_t* data() const { return p_; }

  // Written out one by one: they sit in every parser's inner loop.
  bool U8(size_t* v) {
    if (left_ < 1) return false;
    *v = p_[0];
    p_ += 1, left_ -= 1;
    return true;
  }
  bool U16(size_t* v) {
    if (left_ < 2) return false;
    *v = (size_t{p_[0]} << 8) | p_[1];
    p_ += 2, left_ -= 2;
    return true;
  }
  bool U24(size_t* v) {
    if (left_ < 3) return false;
    *v = (size_t{p_[0]} << 16) | (size_t{p_[1]} << 8) | p_[2];
    p_ += 3, left_ -= 3;
    return true;
  }
  bool U32(size_t* v) {
    if (left_ < 4) return false;
    *v = (size_t{p_[0]} << 24) | (size_t{p_[1]} << 16) | (size_t{p_[2]} << 8) | p_[3];
    p_ += 4, left_ -= 4;
    return true;
  }
  // A QUIC variable-length integer (RFC 9000, 16): two top bits give its size.
  bool VarInt(uint64_t* v) {
    if (left_ < 1) return false;
    const size_t n = size_t{1} << (p_[0] >> 6);
    if (left_ < n) return false;
    uint64_t x = p_[0] & 0x3f;
    for (size_t i = 1; i < n; ++i) x = (x << 8) | p_[i];
    *v = x;
    p_ += n, left_ -= n;
    return true;
  }
  bool Skip(size_t k) {
    if (left_ < k) return false;
    p_ += k, left_ -= k;
    return true;
  }
  // The next k bytes, this reader moved past them; null when fewer are left.
  const uint8_t* Take(size_t k) {
    if (left_ < k) return nullptr;
    const uint8_t* at = p_;
    p_ += k, left_ -= k;
    return at;
  }
  // A reader over the next k bytes (or what there is of them), this one moved past them.
  ByteReader Sub(size_t k) {
    if (k > left_) k = left_;
    ByteReader r(p_, k);
    p_ += k, left_ -= k;
    return r;
  }
  // The same, but false when fewer than k bytes are left (this reader unmoved).
  bool SubExact(size_t k, ByteReader* out) {
    if (left_ < k) return false;
    *out = ByteReader(p_, k);
    p_ += k, left_ -= k;
    return true;
  }

 private:
  const uint8_t* p_ = nullptr;
  size_t left_ = 0;
};

}  // namespace qv
