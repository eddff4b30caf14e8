/*
 * Reads the unencrypted fields of a client's long-header packet and recovers full packet numbers.
 * ParseLongHeader maps the type bits by version through TypeOf and keeps pointers into the
 * caller's datagram; DecodePacketNumber takes a truncated number once header protection is
 * removed.
 */
#include "filter/quicpacket.h"

#include "filter/bytereader.h"

namespace qv {
namespace {

// Version 2 turns the long-header type bits round by one.
PacketType TypeOf(uint32_t version, uint8_t firstByte) {
  // Bits 4 and 5 of the first byte: 0xD0 gives 1, an Initial in version 2 and 0-RTT in version 1.
  const unsigned bits = (firstByte >> 4) & 3;
  static const PacketType kV1[] = {PacketType::kInitial, PacketType::kZeroRtt, PacketType::kHandshake,
                                   PacketType::kRetry};
  static const PacketType kV2[] = {PacketType::kRetry, PacketType::kInitial, PacketType::kZeroRtt,
                                   PacketType::kHandshake};
  return version == kQuicV2 ? kV2[bits] : kV1[bits];
}

}  // namespace

HeaderStatus ParseLongHeader(const uint8_t* data, size_t n, LongHeader* out) {
  ByteReader r(data, n);
  size_t first = 0, version = 0;
  if (!r.U8(&first)) return HeaderStatus::kDamaged;
  if (!IsLongHeader(static_cast<uint8_t>(first))) return HeaderStatus::kNotLong;
  if (!r.U32(&version)) return HeaderStatus::kDamaged;
  LongHeader h;
  h.version = static_cast<uint32_t>(version);
  // For an unknown version only the version is filled in.
  if (!IsKnownVersion(h.version)) {
    *out = h;
    return HeaderStatus::kOtherVersion;
  }
  h.type = TypeOf(h.version, static_cast<uint8_t>(first));
  // A client never sends a Retry; it alone has no Length field.
  if (h.type == PacketType::kRetry) return HeaderStatus::kDamaged;
  if (!r.U8(&h.dcidLength) || h.dcidLength > kMaxConnectionIdLength || !(h.dcid = r.Take(h.dcidLength)))
    return HeaderStatus::kDamaged;
  if (!r.U8(&h.scidLength) || h.scidLength > kMaxConnectionIdLength || !(h.scid = r.Take(h.scidLength)))
    return HeaderStatus::kDamaged;
  if (h.type == PacketType::kInitial) {
    uint64_t token = 0;
    if (!r.VarInt(&token) || token > r.left()) return HeaderStatus::kDamaged;
    h.tokenLength = static_cast<size_t>(token);
    h.token = r.Take(h.tokenLength);
  }
  uint64_t length = 0;
  if (!r.VarInt(&length) || length > r.left()) return HeaderStatus::kDamaged;
  // Bytes consumed so far; as Length was checked against what is left, h.length never exceeds n.
  h.packetNumberOffset = n - r.left();
  h.length = h.packetNumberOffset + static_cast<size_t>(length);
  *out = h;
  return HeaderStatus::kOk;
}

uint64_t DecodePacketNumber(int64_t largest, uint64_t truncated, size_t pnLength) {
  const uint64_t expected = static_cast<uint64_t>(largest + 1);
  const uint64_t win = uint64_t{1} << (pnLength * 8);
  const uint64_t half = win / 2;
  const uint64_t candidate = (expected & ~(win - 1)) | truncated;
  // Picks the candidate nearest expected within one window, without going past 2^62 or below zero:
  // largest 250, truncated 2, one byte gives expected 251, candidate 2, and 2 + 128 <= 251, so
  // 258.
  if (candidate + half <= expected && candidate < (uint64_t{1} << 62) - win) return candidate + win;
  if (candidate > expected + half && candidate >= win) return candidate - win;
  return candidate;
}

}  // namespace qv
