// HKDF (RFC 5869) over the interface's HMAC-SHA256, and TLS 1.3's
// HKDF-Expand-Label (RFC 8446, 7.1), as QUIC derives its Initial keys.
#pragma once
#include <cstddef>
#include <cstdint>

#include "filter/crypto.h"

namespace qv {

CryptoResult HkdfExtract(const uint8_t* salt, size_t saltLength, const uint8_t* ikm, size_t ikmLength,
                         uint8_t prk[kSha256Length]);

// Up to 255 hash lengths of output keying material.
CryptoResult HkdfExpand(const uint8_t prk[kSha256Length], const uint8_t* info, size_t infoLength, uint8_t* out,
                        size_t length);

// The label without its "tls13 " prefix; an empty context. Labels of up to
// 249 bytes and lengths up to 255 hash lengths; others answer kUnavailable.
CryptoResult HkdfExpandLabel(const uint8_t secret[kSha256Length], const char* label, uint8_t* out, size_t length);

}  // namespace qv
