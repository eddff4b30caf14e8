// QUIC long-header packets as a client sends them (RFC 9000, 17.2), for
// versions 1 and 2 (RFC 9369). The header is read, not decrypted: the
// packet number and the low bits of the first byte are still protected.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

constexpr uint32_t kQuicV1 = 0x00000001;
constexpr uint32_t kQuicV2 = 0x6b3343cf;
constexpr size_t kMaxConnectionIdLength = 20;
// A client pads each datagram holding an Initial to at least this size.
constexpr size_t kMinInitialDatagram = 1200;

enum class PacketType { kInitial, kZeroRtt, kHandshake, kRetry };

// Long header form and fixed bit both set.
inline bool IsLongHeader(uint8_t firstByte) { return (firstByte & 0xC0) == 0xC0; }
inline bool IsKnownVersion(uint32_t version) { return version == kQuicV1 || version == kQuicV2; }

// A long-header packet's fields; the pointers are into the datagram.
struct LongHeader {
  uint32_t version = 0;
  PacketType type = PacketType::kInitial;
  const uint8_t* dcid = nullptr;
  size_t dcidLength = 0;
  const uint8_t* scid = nullptr;
  size_t scidLength = 0;
  const uint8_t* token = nullptr;  // Initial packets only
  size_t tokenLength = 0;
  size_t packetNumberOffset = 0;  // from the packet's first byte
  size_t length = 0;              // the whole packet: header, packet number and payload
};

enum class HeaderStatus {
  kOk,
  kNotLong,       // no long header form with the fixed bit
  kOtherVersion,  // a long header of a version other than 1 and 2 (version is set)
  kDamaged,       // cut short or impossible for a client's packet of version 1 or 2
};

// Reads the long-header packet at the start of (data, n), n being what is
// left of the datagram.
HeaderStatus ParseLongHeader(const uint8_t* data, size_t n, LongHeader* out);

// The full packet number from its truncated form of pnLength bytes, given
// the largest number seen so far in the space (-1: none) (RFC 9000, A.3).
uint64_t DecodePacketNumber(int64_t largest, uint64_t truncated, size_t pnLength);

}  // namespace qv
