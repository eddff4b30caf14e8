// The few primitives the filter needs, each a free function over plain
// bytes. Windows CNG provides them in the library (src/crypto/cngcrypto.cpp),
// Debian's libcrypto in native builds (src/crypto/opensslcrypto.cpp). None
// throws; a platform without them answers kUnavailable, and the caller then
// lets the traffic pass.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

enum class CryptoResult {
  kOk,
  kBadTag,       // GCM open only: the data or its tag were changed
  kUnavailable,  // the platform could not do it
};

constexpr size_t kSha256Length = 32;
constexpr size_t kAesKeyLength = 16;
constexpr size_t kAesBlockLength = 16;
constexpr size_t kGcmNonceLength = 12;
constexpr size_t kGcmTagLength = 16;

CryptoResult HmacSha256(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length,
                        uint8_t out[kSha256Length]);

// One block through AES-128 (ECB): the header-protection mask.
CryptoResult Aes128EncryptBlock(const uint8_t key[kAesKeyLength], const uint8_t in[kAesBlockLength],
                                uint8_t out[kAesBlockLength]);

// AES-128-GCM. The plaintext (or ciphertext) buffer holds `length` bytes and
// may not overlap the input.
CryptoResult Aes128GcmOpen(const uint8_t key[kAesKeyLength], const uint8_t nonce[kGcmNonceLength],
                           const uint8_t* aad, size_t aadLength, const uint8_t* ciphertext, size_t length,
                           const uint8_t tag[kGcmTagLength], uint8_t* plaintext);
CryptoResult Aes128GcmSeal(const uint8_t key[kAesKeyLength], const uint8_t nonce[kGcmNonceLength],
                           const uint8_t* aad, size_t aadLength, const uint8_t* plaintext, size_t length,
                           uint8_t* ciphertext, uint8_t tag[kGcmTagLength]);

// Unpredictable bytes from the platform's generator (query ids, ports).
CryptoResult RandomBytes(uint8_t* out, size_t length);

}  // namespace qv
