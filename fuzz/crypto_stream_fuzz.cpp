// The CRYPTO reorder buffer over any sequence of pieces, against a simple
// model: one cell a byte. Each piece is a two-byte offset (taken modulo a
// little past the limit), a one-byte length and that many data bytes.
#include <cstdint>
#include <vector>

#include "filter/cryptostream.h"

namespace {

using Stream = qv::CryptoStream;

// All the stream says against the model: its bytes, gaps and message.
void Check(const Stream& s, const std::vector<int>& model, size_t end, size_t contiguous) {
  if (s.end() != end || s.contiguous() != contiguous) __builtin_trap();
  size_t missing = 0;
  for (size_t i = 0; i < end; ++i) {
    if (model[i] < 0) {
      ++missing;
    } else if (s.data()[i] != model[i]) {
      __builtin_trap();
    }
  }
  Stream::Range gaps[16];
  const size_t count = s.Gaps(gaps, 16);
  size_t gapBytes = 0, previous = contiguous;
  for (size_t g = 0; g < count && g < 16; ++g) {
    if (gaps[g].begin < previous || gaps[g].end <= gaps[g].begin || gaps[g].end > end) __builtin_trap();
    for (size_t i = gaps[g].begin; i < gaps[g].end; ++i)
      if (model[i] >= 0) __builtin_trap();
    gapBytes += gaps[g].end - gaps[g].begin;
    previous = gaps[g].end;
  }
  if (count <= 16 && gapBytes != missing) __builtin_trap();
  size_t whole = 0;
  if (contiguous >= 4) whole = 4 + ((size_t(model[1]) << 16) | (size_t(model[2]) << 8) | size_t(model[3]));
  if (s.WholeMessage() != (whole && whole <= contiguous ? whole : 0)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kLimit = Stream::kLimit;
  Stream s;
  static std::vector<int> model;
  model.assign(kLimit, -1);
  size_t end = 0, contiguous = 0;
  Stream::AddResult dead = Stream::AddResult::kAdded;
  size_t at = 0;
  while (at + 3 <= size) {
    const uint64_t offset = ((size_t{data[at]} << 8) | data[at + 1]) % (kLimit + 600);
    size_t length = data[at + 2];
    at += 3;
    if (length > size - at) length = size - at;
    const uint8_t* bytes = data + at;
    at += length;

    Stream::AddResult want = dead;
    if (dead == Stream::AddResult::kAdded && length > 0) {
      const size_t take = offset >= kLimit ? 0 : (length < kLimit - offset ? length : kLimit - offset);
      for (size_t i = 0; i < take && want == Stream::AddResult::kAdded; ++i)
        if (model[offset + i] >= 0 && model[offset + i] != bytes[i]) want = Stream::AddResult::kConflict;
      if (want == Stream::AddResult::kAdded) {
        for (size_t i = 0; i < take; ++i) model[offset + i] = bytes[i];
        if (take && offset + take > end) end = offset + take;
        while (contiguous < end && model[contiguous] >= 0) ++contiguous;
        if (take < length) want = Stream::AddResult::kOverLimit;
      }
      dead = want;
    }
    if (s.Add(offset, bytes, length) != want) __builtin_trap();
    if (dead == Stream::AddResult::kConflict) return 0;  // its bytes no longer matter
    if (s.end() != end || s.contiguous() != contiguous) __builtin_trap();
  }
  // The bytes read back are the bytes fed where they were fed.
  Check(s, model, end, contiguous);
  const std::vector<uint8_t> taken = s.Take();
  if (taken.size() != end || s.end() != 0 || s.contiguous() != 0) __builtin_trap();
  for (size_t i = 0; i < end; ++i)
    if (model[i] >= 0 && taken[i] != model[i]) __builtin_trap();
  return 0;
}
