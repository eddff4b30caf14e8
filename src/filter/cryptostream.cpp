/*
 * Assembles the bytes of QUIC CRYPTO frames into one buffer whose tail is a bitmap of held bytes,
 * so data and bitmap share one allocation and grow together. Add copies bytes in, records them as
 * held, stops for good at a conflict or at the limit, and advances the contiguous prefix.
 * MessageHeader and WholeMessage read from that prefix, and Gaps lists what is still missing above
 * it. Take and Clear both reset all state.
 */
#include "filter/cryptostream.h"

#include <cstring>

namespace qv {

void CryptoStream::Grow(size_t end) {
  size_t capacity = capacity_ ? capacity_ : kFirstCapacity;
  while (capacity < end) capacity *= 2;
  // Capacity doubles from 2048 and is capped at kLimit. For example, an end of 5000 gives 8192
  // data bytes plus a 1024-byte bitmap.
  if (capacity > kLimit) capacity = kLimit;
  std::vector<uint8_t> grown(capacity + capacity / 8, 0);
  if (end_) {
    memcpy(grown.data(), buffer_.data(), end_);
    // The bitmap must move to just past the new capacity, because bits() is computed from
    // capacity_. Only the bitmap bytes that cover end_ are copied, and the rest stay zero.
    memcpy(grown.data() + capacity, bits(), (end_ + 7) / 8);
  }
  buffer_.swap(grown);
  capacity_ = capacity;
}

CryptoStream::AddResult CryptoStream::Add(uint64_t offset, const uint8_t* data, size_t length) {
  if (conflict_) return AddResult::kConflict;
  if (overLimit_) return AddResult::kOverLimit;
  if (length == 0) return AddResult::kAdded;
  size_t take = length;
  // Bytes at or past kLimit are cut off. For example, offset 16000 with 1000 bytes keeps 384 of
  // them and then answers kOverLimit.
  if (offset >= kLimit) {
    take = 0;
  } else if (length > kLimit - offset) {
    take = kLimit - static_cast<size_t>(offset);
  }
  if (take > 0) {
    const size_t at = static_cast<size_t>(offset), end = at + take;
    if (end > capacity_) Grow(end);
    if (end > end_) end_ = end;
    uint8_t* bytes = buffer_.data();
    uint8_t* held = bits();
    for (size_t i = at; i < end;) {
      const uint8_t* from = data + (i - at);
      // Eight bytes at a time where none or all of them are held.
      if (i % 8 == 0 && end - i >= 8 && (held[i / 8] == 0 || held[i / 8] == 0xff)) {
        if (held[i / 8] == 0) {
          memcpy(bytes + i, from, 8);
          held[i / 8] = 0xff;
        } else if (memcmp(bytes + i, from, 8) != 0) {
          conflict_ = true;
          return AddResult::kConflict;
        }
        i += 8;
        continue;
      }
      // A group of eight that is only partly held falls back to one bit per byte, so each
      // overlapping byte is compared on its own.
      const uint8_t bit = static_cast<uint8_t>(1u << (i % 8));
      if (!(held[i / 8] & bit)) {
        held[i / 8] |= bit;
        bytes[i] = *from;
      } else if (bytes[i] != *from) {
        conflict_ = true;
        return AddResult::kConflict;
      }
      ++i;
    }
    // No bit past end_ is ever set, so a full bitmap byte is eight bytes held.
    while (contiguous_ < end_) {
      if (contiguous_ % 8 == 0 && held[contiguous_ / 8] == 0xff) {
        contiguous_ += 8;
      } else if (Has(contiguous_)) {
        ++contiguous_;
      } else {
        break;
      }
    }
  }
  if (take < length) {
    overLimit_ = true;
    return AddResult::kOverLimit;
  }
  return AddResult::kAdded;
}

size_t CryptoStream::Gaps(Range* out, size_t max) const {
  size_t count = 0;
  size_t i = contiguous_;
  while (i < end_) {
    if (Has(i)) {
      ++i;
      continue;
    }
    const size_t begin = i;
    while (i < end_ && !Has(i)) ++i;
    // Gaps beyond max are still counted, so the caller can tell that the list was cut short.
    if (count < max) out[count] = Range{begin, i};
    ++count;
  }
  return count;
}

bool CryptoStream::MessageHeader(uint8_t* type, size_t* wholeLength) const {
  if (contiguous_ < 4) return false;
  const uint8_t* b = buffer_.data();
  *type = b[0];
  *wholeLength = 4 + ((size_t{b[1]} << 16) | (size_t{b[2]} << 8) | b[3]);
  return true;
}

size_t CryptoStream::WholeMessage() const {
  uint8_t type = 0;
  size_t whole = 0;
  return MessageHeader(&type, &whole) && whole <= contiguous_ ? whole : 0;
}

void CryptoStream::Clear() {
  std::vector<uint8_t>().swap(buffer_);
  capacity_ = end_ = contiguous_ = 0;
  overLimit_ = conflict_ = false;
}

std::vector<uint8_t> CryptoStream::Take() {
  std::vector<uint8_t> out;
  out.swap(buffer_);
  // The swapped vector still holds the bitmap after the data, and this resize trims it to the end_
  // data bytes.
  out.resize(end_);
  Clear();
  return out;
}

}  // namespace qv
