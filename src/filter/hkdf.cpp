/*
 * Derives keys with HKDF over HMAC-SHA256. HkdfExtract condenses a salt and input keying material
 * into a pseudorandom key, HkdfExpand stretches that key block by block, and HkdfExpandLabel
 * builds TLS 1.3's labelled info and expands with it.
 */
#include "filter/hkdf.h"

#include <cstring>

namespace qv {

CryptoResult HkdfExtract(const uint8_t* salt, size_t saltLength, const uint8_t* ikm, size_t ikmLength,
                         uint8_t prk[kSha256Length]) {
  static const uint8_t kZeros[kSha256Length] = {};
  // An absent salt becomes a hash length of zero bytes, as RFC 5869 sets out.
  if (saltLength == 0) salt = kZeros, saltLength = sizeof(kZeros);
  return HmacSha256(salt, saltLength, ikm, ikmLength, prk);
}

CryptoResult HkdfExpand(const uint8_t prk[kSha256Length], const uint8_t* info, size_t infoLength, uint8_t* out,
                        size_t length) {
  // T(i) = HMAC(PRK, T(i-1) | info | i); info is short here, so one buffer holds a block's input.
  constexpr size_t kMaxInfo = 512;
  // The block counter is one byte, so there are at most 255 blocks; a longer info would overrun
  // block.
  if (infoLength > kMaxInfo || length > 255 * kSha256Length) return CryptoResult::kUnavailable;
  uint8_t block[kSha256Length + kMaxInfo + 1];
  uint8_t t[kSha256Length];
  // In the first round T(0) is empty, so block holds only info and the counter 1.
  size_t previous = 0;
  for (size_t done = 0, i = 1; done < length; ++i) {
    memcpy(block, t, previous);
    if (infoLength) memcpy(block + previous, info, infoLength);
    block[previous + infoLength] = static_cast<uint8_t>(i);
    const CryptoResult r = HmacSha256(prk, kSha256Length, block, previous + infoLength + 1, t);
    if (r != CryptoResult::kOk) return r;
    // The last block gives only what is still wanted: for length 40, block 1 gives 32 bytes and
    // block 2 its first 8.
    const size_t take = length - done < kSha256Length ? length - done : kSha256Length;
    memcpy(out + done, t, take);
    done += take;
    previous = kSha256Length;
  }
  return CryptoResult::kOk;
}

CryptoResult HkdfExpandLabel(const uint8_t secret[kSha256Length], const char* label, uint8_t* out, size_t length) {
  static const char kPrefix[] = "tls13 ";
  constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;
  const size_t labelLength = strlen(label);
  // The prefix and the label share one length byte, which leaves 249 bytes for the label; the
  // output length must fit the uint16 field.
  if (kPrefixLength + labelLength > 255 || length > 0xFFFF) return CryptoResult::kUnavailable;
  // HkdfLabel: uint16 length, opaque label<7..255>, opaque context<0..255>.
  uint8_t info[2 + 1 + 255 + 1];
  size_t n = 0;
  info[n++] = static_cast<uint8_t>(length >> 8);
  info[n++] = static_cast<uint8_t>(length);
  info[n++] = static_cast<uint8_t>(kPrefixLength + labelLength);
  memcpy(info + n, kPrefix, kPrefixLength);
  n += kPrefixLength;
  memcpy(info + n, label, labelLength);
  n += labelLength;
  info[n++] = 0;
  return HkdfExpand(secret, info, n, out, length);
}

}  // namespace qv
