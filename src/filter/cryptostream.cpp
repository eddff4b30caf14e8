#include "filter/cryptostream.h"

#include <cstring>

namespace qv {

CryptoStream::AddResult CryptoStream::Add(uint64_t offset, const uint8_t* data, size_t length) {
  if (conflict_) return AddResult::kConflict;
  if (overLimit_) return AddResult::kOverLimit;
  if (length == 0) return AddResult::kAdded;
  size_t take = length;
  if (offset >= kLimit) {
    take = 0;
  } else if (length > kLimit - offset) {
    take = kLimit - static_cast<size_t>(offset);
  }
  if (take > 0) {
    const size_t at = static_cast<size_t>(offset), end = at + take;
    if (end > bytes_.size()) {
      bytes_.resize(end);
      present_.resize((end + 7) / 8);
    }
    for (size_t i = at; i < end; ++i) {
      const uint8_t bit = static_cast<uint8_t>(1u << (i % 8));
      if (present_[i / 8] & bit) {
        if (bytes_[i] != data[i - at]) {
          conflict_ = true;
          return AddResult::kConflict;
        }
      } else {
        present_[i / 8] |= bit;
        bytes_[i] = data[i - at];
      }
    }
    while (contiguous_ < bytes_.size() && Has(contiguous_)) ++contiguous_;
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
  while (i < bytes_.size()) {
    if (Has(i)) {
      ++i;
      continue;
    }
    const size_t begin = i;
    while (i < bytes_.size() && !Has(i)) ++i;
    if (count < max) out[count] = Range{begin, i};
    ++count;
  }
  return count;
}

bool CryptoStream::MessageHeader(uint8_t* type, size_t* wholeLength) const {
  if (contiguous_ < 4) return false;
  *type = bytes_[0];
  *wholeLength = 4 + ((size_t{bytes_[1]} << 16) | (size_t{bytes_[2]} << 8) | bytes_[3]);
  return true;
}

size_t CryptoStream::WholeMessage() const {
  uint8_t type = 0;
  size_t whole = 0;
  return MessageHeader(&type, &whole) && whole <= contiguous_ ? whole : 0;
}

void CryptoStream::Clear() {
  std::vector<uint8_t>().swap(bytes_);
  std::vector<uint8_t>().swap(present_);
  contiguous_ = 0;
  overLimit_ = conflict_ = false;
}

std::vector<uint8_t> CryptoStream::Take() {
  std::vector<uint8_t> out;
  out.swap(bytes_);
  Clear();
  return out;
}

}  // namespace qv
