// The filter's crypto over Debian's libcrypto, for the native builds (fuzz
// targets, tools, native tests).
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <memory>

#include "filter/crypto.h"

namespace qv {
namespace {

// Frees the cipher context when a Ctx leaves scope, so every early return releases it.
struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// libcrypto takes int lengths here, so anything over INT_MAX is refused rather than cut.
bool Fits(size_t n) { return n <= INT_MAX; }

// Sets up GCM with the key, nonce and associated data.
bool StartGcm(EVP_CIPHER_CTX* c, bool encrypt, const uint8_t* key, const uint8_t* nonce, const uint8_t* aad,
              size_t aadLength) {
  int n = 0;
  // The order matters: the cipher is chosen first, then the nonce length is set, then the key and
  // nonce are given. Associated data goes in as an update with no output buffer.
  return EVP_CipherInit_ex(c, EVP_aes_128_gcm(), nullptr, nullptr, nullptr, encrypt) == 1 &&
         EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceLength), nullptr) == 1 &&
         EVP_CipherInit_ex(c, nullptr, nullptr, key, nonce, encrypt) == 1 &&
         (aadLength == 0 || EVP_CipherUpdate(c, nullptr, &n, aad, static_cast<int>(aadLength)) == 1);
}

}  // namespace

CryptoResult HmacSha256(const uint8_t* key, size_t keyLength, const uint8_t* data, size_t length,
                        uint8_t out[kSha256Length]) {
  // kEmpty gives HMAC real storage when the key or the data is empty, while the length passed
  // stays zero. HMAC takes the data length as a size_t, so only the key length needs Fits.
  static const uint8_t kEmpty[1] = {0};
  if (!Fits(keyLength)) return CryptoResult::kUnavailable;
  unsigned int n = 0;
  if (!HMAC(EVP_sha256(), keyLength ? key : kEmpty, static_cast<int>(keyLength), length ? data : kEmpty, length, out,
            &n) ||
      n != kSha256Length)
    return CryptoResult::kUnavailable;
  return CryptoResult::kOk;
}

CryptoResult Aes128EncryptBlock(const uint8_t key[kAesKeyLength], const uint8_t in[kAesBlockLength],
                                uint8_t out[kAesBlockLength]) {
  Ctx c(EVP_CIPHER_CTX_new());
  int n = 0;
  // Padding is off, so the update alone must give exactly one block of output and no final call is
  // needed.
  if (!c || EVP_EncryptInit_ex(c.get(), EVP_aes_128_ecb(), nullptr, key, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(c.get(), 0) != 1 ||
      EVP_EncryptUpdate(c.get(), out, &n, in, static_cast<int>(kAesBlockLength)) != 1 || n != kAesBlockLength)
    return CryptoResult::kUnavailable;
  return CryptoResult::kOk;
}

CryptoResult Aes128GcmOpen(const uint8_t key[kAesKeyLength], const uint8_t nonce[kGcmNonceLength],
                           const uint8_t* aad, size_t aadLength, const uint8_t* ciphertext, size_t length,
                           const uint8_t tag[kGcmTagLength], uint8_t* plaintext) {
  if (!Fits(aadLength) || !Fits(length)) return CryptoResult::kUnavailable;
  Ctx c(EVP_CIPHER_CTX_new());
  if (!c || !StartGcm(c.get(), false, key, nonce, aad, aadLength)) return CryptoResult::kUnavailable;
  int n = 0, last = 0;
  // An empty ciphertext skips the update, and only the tag is then checked.
  if (length && EVP_DecryptUpdate(c.get(), plaintext, &n, ciphertext, static_cast<int>(length)) != 1)
    return CryptoResult::kUnavailable;
  // The expected tag goes in after the data and before the final step, which checks it.
  if (EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagLength), const_cast<uint8_t*>(tag)) !=
      1)
    return CryptoResult::kUnavailable;
  // A failed final step means the tag did not match.
  if (EVP_DecryptFinal_ex(c.get(), plaintext + n, &last) != 1) return CryptoResult::kBadTag;
  return static_cast<size_t>(n + last) == length ? CryptoResult::kOk : CryptoResult::kUnavailable;
}

CryptoResult Aes128GcmSeal(const uint8_t key[kAesKeyLength], const uint8_t nonce[kGcmNonceLength],
                           const uint8_t* aad, size_t aadLength, const uint8_t* plaintext, size_t length,
                           uint8_t* ciphertext, uint8_t tag[kGcmTagLength]) {
  if (!Fits(aadLength) || !Fits(length)) return CryptoResult::kUnavailable;
  Ctx c(EVP_CIPHER_CTX_new());
  if (!c || !StartGcm(c.get(), true, key, nonce, aad, aadLength)) return CryptoResult::kUnavailable;
  int n = 0, last = 0;
  if (length && EVP_EncryptUpdate(c.get(), ciphertext, &n, plaintext, static_cast<int>(length)) != 1)
    return CryptoResult::kUnavailable;
  // The tag is only available after the final step. GCM adds no bytes, so n plus last must equal
  // the input length.
  if (EVP_EncryptFinal_ex(c.get(), ciphertext + n, &last) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagLength), tag) != 1)
    return CryptoResult::kUnavailable;
  return static_cast<size_t>(n + last) == length ? CryptoResult::kOk : CryptoResult::kUnavailable;
}

// The kernel's generator, as CNG's is the system's on Windows (and as
// libcrypto seeds itself): libcrypto's own generator would add some two
// megabytes of resident code to a resolver that wants only ids.
CryptoResult RandomBytes(uint8_t* out, size_t length) {
  // getrandom may return fewer bytes than asked for, so the loop keeps asking until all are filled
  // and retries on EINTR.
  while (length > 0) {
    const ssize_t got = getrandom(out, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return CryptoResult::kUnavailable;
    }
    out += got;
    length -= static_cast<size_t>(got);
  }
  return CryptoResult::kOk;
}

}  // namespace qv
