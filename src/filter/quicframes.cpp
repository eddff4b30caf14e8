#include "filter/quicframes.h"

#include "filter/bytereader.h"

namespace qv {
namespace {

enum : uint64_t {
  kPadding = 0x00,
  kPing = 0x01,
  kAck = 0x02,
  kAckEcn = 0x03,
  kCrypto = 0x06,
  kConnectionClose = 0x1c,
};

constexpr uint64_t kMaxVarInt = (uint64_t{1} << 62) - 1;

bool SkipVarInts(ByteReader* r, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i)
    if (!r->VarInt(&v)) return false;
  return true;
}

bool SkipAck(ByteReader* r, bool ecn) {
  uint64_t ranges = 0;
  // Largest acknowledged, delay, range count, first range.
  if (!SkipVarInts(r, 2) || !r->VarInt(&ranges) || !SkipVarInts(r, 1)) return false;
  // Each range takes at least two bytes, so a count beyond the bytes ends the loop early.
  for (uint64_t i = 0; i < ranges; ++i)
    if (!SkipVarInts(r, 2)) return false;
  return !ecn || SkipVarInts(r, 3);
}

bool SkipConnectionClose(ByteReader* r) {
  uint64_t reason = 0;
  // Error code, frame type, reason length and reason.
  return SkipVarInts(r, 2) && r->VarInt(&reason) && reason <= r->left() && r->Skip(static_cast<size_t>(reason));
}

}  // namespace

FrameWalk WalkInitialFrames(const uint8_t* data, size_t n, CryptoFrameSink* sink) {
  ByteReader r(data, n);
  while (!r.empty()) {
    uint64_t type = 0;
    if (!r.VarInt(&type)) return FrameWalk::kDamaged;
    switch (type) {
      case kPadding: {
        // Runs of padding are long; skip them whole.
        size_t zeros = 0;
        while (zeros < r.left() && r.data()[zeros] == 0) ++zeros;
        r.Skip(zeros);
        break;
      }
      case kPing:
        break;
      case kAck:
      case kAckEcn:
        if (!SkipAck(&r, type == kAckEcn)) return FrameWalk::kDamaged;
        break;
      case kCrypto: {
        uint64_t offset = 0, length = 0;
        if (!r.VarInt(&offset) || !r.VarInt(&length) || length > r.left() || length > kMaxVarInt - offset)
          return FrameWalk::kDamaged;
        const uint8_t* bytes = r.Take(static_cast<size_t>(length));
        if (!sink->OnCrypto(offset, bytes, static_cast<size_t>(length))) return FrameWalk::kStopped;
        break;
      }
      case kConnectionClose:
        if (!SkipConnectionClose(&r)) return FrameWalk::kDamaged;
        break;
      default:
        return FrameWalk::kDamaged;
    }
  }
  return FrameWalk::kDone;
}

}  // namespace qv
