// The crypto interface against published vectors, and HKDF over it.
#include <gtest/gtest.h>

#include <string>

#include "filter/crypto.h"
#include "filter/hkdf.h"
#include "quicbuilder.h"

namespace {

using qv::CryptoResult;
using qvtest::Octets;
using qvtest::Hex;

TEST(Crypto, HmacSha256Vectors) {
  // RFC 4231, test cases 1 and 2.
  struct Case {
    Octets key;
    std::string data;
    const char* mac;
  } cases[] = {
      {Octets(20, 0x0b), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {Octets{'J', 'e', 'f', 'e'}, "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
  };
  for (const Case& c : cases) {
    // The buffer is 32 bytes because an HMAC-SHA-256 output is that long; the failure message
    // shows which case's data failed.
    uint8_t out[32];
    // The data is held as a std::string, so its chars are reinterpreted as bytes; the key is
    // already a byte vector.
    ASSERT_EQ(qv::HmacSha256(c.key.data(), c.key.size(), reinterpret_cast<const uint8_t*>(c.data.data()),
                             c.data.size(), out),
              CryptoResult::kOk);
    EXPECT_EQ(Octets(out, out + 32), Hex(c.mac)) << c.data;
  }
}

TEST(Crypto, AesBlockVector) {
  // FIPS-197, appendix C.1.
  const Octets key = Hex("000102030405060708090a0b0c0d0e0f"), in = Hex("00112233445566778899aabbccddeeff");
  uint8_t out[16];
  // A single AES-128 block: a 16-byte key and a 16-byte input, with no mode or padding.
  ASSERT_EQ(qv::Aes128EncryptBlock(key.data(), in.data(), out), CryptoResult::kOk);
  EXPECT_EQ(Octets(out, out + 16), Hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
}

TEST(Crypto, GcmVectorAndTampering) {
  // The GCM paper's test case 2: zero key, nonce and block.
  const Octets zeros(16, 0), nonce(12, 0);
  uint8_t ct[16], tag[16];
  // No associated data is passed as a null pointer with length 0. Ciphertext and tag come back in
  // separate buffers and are checked apart.
  ASSERT_EQ(qv::Aes128GcmSeal(zeros.data(), nonce.data(), nullptr, 0, zeros.data(), 16, ct, tag), CryptoResult::kOk);
  EXPECT_EQ(Octets(ct, ct + 16), Hex("0388dace60b6a392f328c2b971b2fe78"));
  EXPECT_EQ(Octets(tag, tag + 16), Hex("ab6e47d42cec13bdf53a67b21257bddf"));

  // With associated data: a round trip, then each part changed in turn.
  const Octets key = Hex("feffe9928665731c6d6a8f9467308308"), iv = Hex("cafebabefacedbaddecaf888");
  // The plaintext is 37 bytes, which is two whole 16-byte blocks and 5 more, so the last block is
  // partial.
  const Octets aad = Hex("feedfacedeadbeefabaddad2"), plain(37, 0x5a);
  Octets sealed(plain.size());
  uint8_t t[16];
  ASSERT_EQ(qv::Aes128GcmSeal(key.data(), iv.data(), aad.data(), aad.size(), plain.data(), plain.size(),
                              sealed.data(), t),
            CryptoResult::kOk);
  Octets opened(plain.size());
  ASSERT_EQ(qv::Aes128GcmOpen(key.data(), iv.data(), aad.data(), aad.size(), sealed.data(), sealed.size(), t,
                              opened.data()),
            CryptoResult::kOk);
  EXPECT_EQ(opened, plain);
  // Each pass changes one thing and Open must answer kBadTag: part 0 flips key byte 3, part 1 the
  // first associated byte, part 2 the last ciphertext byte (index 36 = 37 - 1), and part 3 the
  // last tag byte.
  for (int part = 0; part < 4; ++part) {
    // Fresh copies are taken on each pass, so exactly one part differs from what was sealed.
    Octets k = key, a = aad, c = sealed;
    uint8_t tt[16];
    std::copy(t, t + 16, tt);
    (part == 0 ? k[3] : part == 1 ? a[0] : part == 2 ? c[36] : tt[15]) ^= 1;
    EXPECT_EQ(qv::Aes128GcmOpen(k.data(), iv.data(), a.data(), a.size(), c.data(), c.size(), tt, opened.data()),
              CryptoResult::kBadTag)
        << "part " << part;
  }
}

TEST(Crypto, HkdfVector) {
  // RFC 5869, test case 1.
  const Octets ikm(22, 0x0b), salt = Hex("000102030405060708090a0b0c"), info = Hex("f0f1f2f3f4f5f6f7f8f9");
  // The PRK is 32 bytes, one SHA-256 output. The 42-byte OKM is longer than one output, so Expand
  // must chain a second HMAC round.
  uint8_t prk[32], okm[42];
  ASSERT_EQ(qv::HkdfExtract(salt.data(), salt.size(), ikm.data(), ikm.size(), prk), CryptoResult::kOk);
  EXPECT_EQ(Octets(prk, prk + 32), Hex("077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5"));
  ASSERT_EQ(qv::HkdfExpand(prk, info.data(), info.size(), okm, sizeof(okm)), CryptoResult::kOk);
  EXPECT_EQ(Octets(okm, okm + 42), Hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"
                                      "34007208d5b887185865"));
}

}  // namespace
