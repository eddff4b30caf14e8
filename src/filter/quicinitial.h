// The protection of a client's Initial packets (RFC 9001, 5; RFC 9369, 3.3):
// keys anyone can derive from the Destination Connection ID, header
// protection, AES-128-GCM.
#pragma once
#include <cstddef>
#include <cstdint>

#include "filter/crypto.h"
#include "filter/quicpacket.h"

namespace qv {

struct InitialKeys {
  uint8_t key[kAesKeyLength];
  uint8_t iv[kGcmNonceLength];
  uint8_t hp[kAesKeyLength];
};

// client_secret = HKDF-Expand-Label(HKDF-Extract(salt, dcid), "client in", "", 32)
CryptoResult DeriveClientInitialSecret(uint32_t version, const uint8_t* dcid, size_t dcidLength,
                                       uint8_t secret[kSha256Length]);
CryptoResult DeriveInitialKeys(uint32_t version, const uint8_t* dcid, size_t dcidLength, InitialKeys* out);

enum class OpenStatus {
  kOpened,
  kBadTag,       // damaged or forged, or sealed with other keys
  kDamaged,      // too short to sample, reserved bits set, or no frames
  kUnavailable,  // no crypto on this platform
};

struct OpenedPacket {
  const uint8_t* payload = nullptr;  // the frames, inside the caller's buffer
  size_t payloadLength = 0;
  uint64_t packetNumber = 0;
};

// Removes header protection from the packet (header.length bytes at packet)
// and decrypts it into buffer, which holds at least header.length bytes:
// the unprotected header first, then the payload. largestPacketNumber is
// the largest seen in the Initial space so far (-1: none).
OpenStatus OpenInitialPacket(const InitialKeys& keys, const LongHeader& header, const uint8_t* packet,
                             int64_t largestPacketNumber, uint8_t* buffer, OpenedPacket* out);

}  // namespace qv
