/*
 * Derives a QUIC v1 or v2 client's Initial keys from the Destination Connection ID and opens a
 * client Initial packet with them. DeriveInitialKeys extracts with the version's salt, expands the
 * client secret, then the packet key, IV and header protection key, stopping at the first step
 * that fails. OpenInitialPacket removes header protection in the caller's buffer and rebuilds the
 * full packet number against the largest seen so far. It then forms the nonce and decrypts the
 * payload into the same buffer, which must hold header.length bytes, while the sender's packet is
 * only read.
 */
#include "filter/quicinitial.h"

#include <cstring>

#include "filter/hkdf.h"

namespace qv {
namespace {

const uint8_t kSaltV1[] = {0x38, 0x76, 0x2c, 0xf7, 0xf5, 0x59, 0x34, 0xb3, 0x4d, 0x17,
                           0x9a, 0xe6, 0xa4, 0xc8, 0x0c, 0xad, 0xcc, 0xbb, 0x7f, 0x0a};
const uint8_t kSaltV2[] = {0x0d, 0xed, 0xe3, 0xde, 0xf7, 0x00, 0xa6, 0xdb, 0x81, 0x93,
                           0x81, 0xbe, 0x6e, 0x26, 0x9d, 0xcb, 0xf9, 0xbd, 0x2e, 0xd9};

// The sample starts four bytes after the packet number begins, whatever the number's length, so it
// never depends on the masked length bits.
constexpr size_t kSampleOffset = 4;  // after the start of the packet number
constexpr size_t kSampleLength = 16;

}  // namespace

CryptoResult DeriveClientInitialSecret(uint32_t version, const uint8_t* dcid, size_t dcidLength,
                                       uint8_t secret[kSha256Length]) {
  uint8_t initial[kSha256Length];
  // Any version other than kQuicV2 takes the v1 salt and labels.
  const uint8_t* salt = version == kQuicV2 ? kSaltV2 : kSaltV1;
  // Both salts have the same length, so one sizeof serves either.
  CryptoResult r = HkdfExtract(salt, sizeof(kSaltV1), dcid, dcidLength, initial);
  if (r == CryptoResult::kOk) r = HkdfExpandLabel(initial, "client in", secret, kSha256Length);
  return r;
}

CryptoResult DeriveInitialKeys(uint32_t version, const uint8_t* dcid, size_t dcidLength, InitialKeys* out) {
  uint8_t secret[kSha256Length];
  CryptoResult r = DeriveClientInitialSecret(version, dcid, dcidLength, secret);
  const bool v2 = version == kQuicV2;
  if (r == CryptoResult::kOk) r = HkdfExpandLabel(secret, v2 ? "quicv2 key" : "quic key", out->key, kAesKeyLength);
  if (r == CryptoResult::kOk) r = HkdfExpandLabel(secret, v2 ? "quicv2 iv" : "quic iv", out->iv, kGcmNonceLength);
  if (r == CryptoResult::kOk) r = HkdfExpandLabel(secret, v2 ? "quicv2 hp" : "quic hp", out->hp, kAesKeyLength);
  return r;
}

OpenStatus OpenInitialPacket(const InitialKeys& keys, const LongHeader& header, const uint8_t* packet,
                             int64_t largestPacketNumber, uint8_t* buffer, OpenedPacket* out) {
  const size_t pnOffset = header.packetNumberOffset;
  // At least 20 bytes must follow the packet number's start: the sample needs them before the
  // length is known.
  if (header.length < pnOffset || header.length - pnOffset < kSampleOffset + kSampleLength)
    return OpenStatus::kDamaged;
  uint8_t mask[kAesBlockLength];
  if (Aes128EncryptBlock(keys.hp, packet + pnOffset + kSampleOffset, mask) != CryptoResult::kOk)
    return OpenStatus::kUnavailable;

  // The header is unmasked in the caller's buffer: the packet itself is the sender's.
  memcpy(buffer, packet, pnOffset + 4);
  // A long header masks only the low four bits of its first byte.
  buffer[0] ^= mask[0] & 0x0f;
  const size_t pnLength = (buffer[0] & 0x03) + 1u;
  uint64_t truncated = 0;
  for (size_t i = 0; i < pnLength; ++i) {
    buffer[pnOffset + i] ^= mask[1 + i];
    truncated = (truncated << 8) | buffer[pnOffset + i];
  }
  // The largest number is -1 before any packet has opened.
  const uint64_t number = DecodePacketNumber(largestPacketNumber, truncated, pnLength);
  uint8_t nonce[kGcmNonceLength];
  memcpy(nonce, keys.iv, sizeof(nonce));
  // The packet number is XORed big-endian into the IV's last eight bytes.
  for (size_t i = 0; i < 8; ++i) nonce[kGcmNonceLength - 1 - i] ^= static_cast<uint8_t>(number >> (8 * i));

  const size_t headerLength = pnOffset + pnLength;
  // Cannot wrap: with 20 bytes after the number's start and a four-byte number, 20 - 4 - 16 = 0,
  // which the check below rejects.
  const size_t cipherLength = header.length - headerLength - kGcmTagLength;
  const CryptoResult r = Aes128GcmOpen(keys.key, nonce, buffer, headerLength, packet + headerLength, cipherLength,
                                       packet + header.length - kGcmTagLength, buffer + headerLength);
  // A bad tag tells the caller these keys do not fit, so it may derive fresh ones.
  if (r == CryptoResult::kBadTag) return OpenStatus::kBadTag;
  if (r != CryptoResult::kOk) return OpenStatus::kUnavailable;
  // Checked only once the packet is known to be genuine.
  if ((buffer[0] & 0x0c) != 0 || cipherLength == 0) return OpenStatus::kDamaged;
  out->payload = buffer + headerLength;
  out->payloadLength = cipherLength;
  out->packetNumber = number;
  return OpenStatus::kOpened;
}

}  // namespace qv
