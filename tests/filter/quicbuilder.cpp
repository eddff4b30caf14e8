/*
 * Builds QUIC client packets as a client seals them, deriving the Initial keys itself from the
 * HMAC-SHA256 and AES calls of the filter's crypto interface. DeriveClientKeys extracts a secret
 * from the version's salt and the DCID, then expands a key, an IV and a header-protection key from
 * it. Seal writes the long header, pads the frames, encrypts them with the header as associated
 * data, and only then masks the first byte and the packet number. Frames builds the plaintext that
 * Seal takes through Packet::frames, and Datagram joins sealed packets. LargeClientHello and
 * TwoDatagramFlight make a large hello and spread it over two sealed datagrams.
 */
#include "quicbuilder.h"

#include <cstring>

#include "filter/crypto.h"

namespace qvtest {
namespace {

// QUIC variable-length integer: the top two bits of the first byte give the size (1, 2, 4 or 8
// bytes) and the rest is big-endian. For example, 300 (0x12C) becomes 0x41 0x2C.
void PutVarInt(Octets& out, uint64_t v) {
  if (v < 0x40) {
    out.push_back(static_cast<uint8_t>(v));
  } else if (v < 0x4000) {
    out.push_back(static_cast<uint8_t>(0x40 | (v >> 8)));
    out.push_back(static_cast<uint8_t>(v));
  } else if (v < 0x40000000) {
    // The 4-byte form covers values below 2^30, and its first byte is tagged 0x80.
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>((i == 3 ? 0x80 : 0) | (v >> (8 * i))));
  } else {
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<uint8_t>((i == 7 ? 0xC0 : 0) | (v >> (8 * i))));
  }
}

// Writes the low 16 bits big-endian; any higher bits are dropped.
void Put16(Octets& out, size_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// HKDF-Expand-Label with an empty context, for outputs of one hash length at most.
bool ExpandLabel(const uint8_t secret[32], const std::string& label, uint8_t* out, size_t length) {
  // The label structure is the output length, then the label with its "tls13 " prefix, then an
  // empty context.
  Octets info;
  Put16(info, length);
  const std::string full = "tls13 " + label;
  info.push_back(static_cast<uint8_t>(full.size()));
  info.insert(info.end(), full.begin(), full.end());
  info.push_back(0);
  info.push_back(1);  // T(1) = HMAC(secret, info | 0x01)
  // Only the first HMAC block T(1) is computed, so length must not exceed 32.
  uint8_t t[32];
  if (qv::HmacSha256(secret, 32, info.data(), info.size(), t) != qv::CryptoResult::kOk) return false;
  memcpy(out, t, length);
  return true;
}

// Long-header type bits: version 1 uses 0, 1 and 2 for Initial, 0-RTT and Handshake. Version 2
// adds one to each, so a v2 Initial is 1 and a v2 Handshake is 3.
unsigned TypeBits(uint32_t version, LongType type) {
  const unsigned v1 = type == LongType::kInitial ? 0 : type == LongType::kZeroRtt ? 1 : 2;
  return version == kV2 ? v1 + 1 : v1;
}

}  // namespace

// Reads two hex digits per byte. An odd final digit is ignored, and a non-hex pair makes
// std::stoul throw.
Octets Hex(const std::string& hex) {
  Octets out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

bool DeriveClientKeys(uint32_t version, const Octets& dcid, ClientKeys* out) {
  const Octets salt = Hex(version == kV2 ? "0dede3def700a6db819381be6e269dcbf9bd2ed9"
                                        : "38762cf7f55934b34d179ae6a4c80cadccbb7f0a");
  const std::string prefix = version == kV2 ? "quicv2 " : "quic ";
  uint8_t initial[32];
  // HMAC keyed by the salt over the DCID is the extract step. The client secret then yields the
  // 16-byte key, the 12-byte IV and the 16-byte hp key, each label carrying the version's prefix.
  // The && chain stops at the first failure and leaves the rest of out unwritten.
  return qv::HmacSha256(salt.data(), salt.size(), dcid.data(), dcid.size(), initial) == qv::CryptoResult::kOk &&
         ExpandLabel(initial, "client in", out->secret, 32) && ExpandLabel(out->secret, prefix + "key", out->key, 16) &&
         ExpandLabel(out->secret, prefix + "iv", out->iv, 12) && ExpandLabel(out->secret, prefix + "hp", out->hp, 16);
}

// A CRYPTO frame is type 0x06, then the offset and the length as variable-length integers, then
// the bytes.
Frames& Frames::Crypto(uint64_t offset, const uint8_t* data, size_t length) {
  bytes_.push_back(0x06);
  PutVarInt(bytes_, offset);
  PutVarInt(bytes_, length);
  bytes_.insert(bytes_.end(), data, data + length);
  return *this;
}

Frames& Frames::Ping() {
  bytes_.push_back(0x01);
  return *this;
}

Frames& Frames::Padding(size_t count) {
  // Each zero byte is a one-byte PADDING frame.
  bytes_.insert(bytes_.end(), count, 0x00);
  return *this;
}

Frames& Frames::Raw(const Octets& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

Octets Seal(const Packet& p) {
  ClientKeys keys;
  // keyDcid lets a packet carry one DCID while it is sealed with keys from another, as after a
  // client moves to the server's DCID.
  if (!DeriveClientKeys(p.version, p.keyDcid.empty() ? p.dcid : p.keyDcid, &keys)) return {};
  const size_t pnLength = p.packetNumberLength;
  Octets header;
  // The first byte holds the long-header and fixed bits, the type in bits 4-5, the reserved bits
  // in 2-3, and the packet number length minus one in bits 0-1. Its low four bits are masked at
  // the end.
  header.push_back(static_cast<uint8_t>(0xC0 | (TypeBits(p.version, p.type) << 4) | ((p.reservedBits & 3) << 2) |
                                        (pnLength - 1)));
  for (int i = 3; i >= 0; --i) header.push_back(static_cast<uint8_t>(p.version >> (8 * i)));
  header.push_back(static_cast<uint8_t>(p.dcid.size()));
  header.insert(header.end(), p.dcid.begin(), p.dcid.end());
  header.push_back(static_cast<uint8_t>(p.scid.size()));
  header.insert(header.end(), p.scid.begin(), p.scid.end());
  // Only Initial packets carry a token length and a token.
  if (p.type == LongType::kInitial) {
    PutVarInt(header, p.token.size());
    header.insert(header.end(), p.token.begin(), p.token.end());
  }
  Octets frames = p.frames;
  // The header-protection sample needs four bytes of packet number and payload.
  if (pnLength + frames.size() < 4) frames.resize(4 - pnLength, 0);
  // The Length field in two bytes (four for larger packets), so the padding is known beforehand.
  const size_t lengthField = pnLength + frames.size() + 16 + p.padTo < 0x4000 ? 2 : 4;
  // Worked example: the default header is 20 bytes. With a 2-byte Length, a 4-byte packet number
  // and a 16-byte tag, padTo 1200 pads the frames to 1158, and Length encodes 1178.
  const size_t size = header.size() + lengthField + pnLength + frames.size() + 16;
  if (p.padTo > size) frames.resize(frames.size() + (p.padTo - size), 0);
  const size_t length = pnLength + frames.size() + 16;
  if (lengthField == 2) {
    // 0x4000 marks the 2-byte varint form.
    Put16(header, 0x4000 | length);
  } else {
    for (int i = 3; i >= 0; --i) header.push_back(static_cast<uint8_t>((i == 3 ? 0x80 : 0) | (length >> (8 * i))));
  }
  const size_t pnOffset = header.size();
  // The packet number is written big-endian in pnLength bytes, keeping only its low bytes.
  for (size_t i = pnLength; i-- > 0;) header.push_back(static_cast<uint8_t>(p.packetNumber >> (8 * i)));

  uint8_t nonce[12];
  memcpy(nonce, keys.iv, 12);
  // The nonce is the IV with the packet number XORed big-endian into its last eight bytes.
  for (size_t i = 0; i < 8; ++i) nonce[11 - i] ^= static_cast<uint8_t>(p.packetNumber >> (8 * i));
  Octets out = header;
  out.resize(header.size() + frames.size() + 16);
  // The unprotected header is the associated data, so header protection has to come after sealing.
  // The ciphertext follows the header, and the 16-byte tag follows the ciphertext.
  if (qv::Aes128GcmSeal(keys.key, nonce, header.data(), header.size(), frames.data(), frames.size(),
                        out.data() + header.size(), out.data() + header.size() + frames.size()) !=
      qv::CryptoResult::kOk)
    return {};
  uint8_t mask[16];
  // The sample starts four bytes past the packet number's start, whatever its length. The earlier
  // minimum on the frames guarantees 16 bytes there.
  if (qv::Aes128EncryptBlock(keys.hp, out.data() + pnOffset + 4, mask) != qv::CryptoResult::kOk) return {};
  // Long headers mask only the low four bits of the first byte, which hides the reserved bits and
  // the packet number length.
  out[0] ^= mask[0] & 0x0f;
  for (size_t i = 0; i < pnLength; ++i) out[pnOffset + i] ^= mask[1 + i];
  return out;
}

Octets Datagram(const std::vector<Octets>& packets, size_t size) {
  Octets out;
  for (const Octets& p : packets) out.insert(out.end(), p.begin(), p.end());
  // Zero bytes follow the packets; a result that is already longer is left as it is.
  if (out.size() < size) out.resize(size, 0);
  return out;
}

Octets LargeClientHello(const std::string& name, size_t total, size_t nameAt, size_t* nameOffset) {
  // Handshake header, version, random, empty session id, three suites,
  // null compression, the extensions' length: 51 bytes. A key share of
  // 10 + K bytes and the name extension's 9 bytes come before the name.
  const size_t before = 51 + 10 + 9;
  // The key share grows to push the name to nameAt. Below 70 the share is empty and the name
  // starts at 70.
  const size_t keyLength = nameAt > before ? nameAt - before : 0;
  // The final 4 counts the transport-parameters extension's header. Its filler makes up the rest
  // of total, or is empty once total is already passed.
  const size_t used = before + keyLength + name.size() + 4;
  const size_t after = total > used ? total - used : 0;
  Octets ext;
  Put16(ext, 51);  // key_share: X25519MLKEM768
  // The extension length comes first, then the client shares' length, then the group and the key
  // length before the key bytes.
  Put16(ext, keyLength + 6);
  Put16(ext, keyLength + 4);
  Put16(ext, 0x11ec);
  Put16(ext, keyLength);
  for (size_t i = 0; i < keyLength; ++i) ext.push_back(static_cast<uint8_t>(i * 7 + 3));
  Put16(ext, 0);  // server_name
  // Server name extension: its length, the list length, name type 0, then the name's length and
  // bytes.
  Put16(ext, name.size() + 5);
  Put16(ext, name.size() + 3);
  ext.push_back(0);
  Put16(ext, name.size());
  ext.insert(ext.end(), name.begin(), name.end());
  Put16(ext, 57);  // quic_transport_parameters, filler
  Put16(ext, after);
  for (size_t i = 0; i < after; ++i) ext.push_back(static_cast<uint8_t>(i * 13 + 1));

  Octets body = {3, 3};
  // The random is fixed filler. An empty session id, three cipher suites and null compression
  // follow it.
  for (int i = 0; i < 32; ++i) body.push_back(static_cast<uint8_t>(0xA0 + i));
  body.push_back(0);
  Put16(body, 6);
  body.insert(body.end(), {0x13, 0x01, 0x13, 0x02, 0x13, 0x03, 1, 0});
  Put16(body, ext.size());
  body.insert(body.end(), ext.begin(), ext.end());
  // Handshake type 1 with a 24-bit body length, so nameOffset counts from the message's first
  // byte.
  Octets hello = {1, static_cast<uint8_t>(body.size() >> 16), static_cast<uint8_t>(body.size() >> 8),
                 static_cast<uint8_t>(body.size())};
  hello.insert(hello.end(), body.begin(), body.end());
  if (nameOffset) *nameOffset = before + keyLength;
  return hello;
}

std::vector<Octets> TwoDatagramFlight(const Packet& base, const Octets& message, size_t cut, size_t size) {
  const size_t m = message.size();
  if (cut > m) cut = m;
  // For example, m = 1900 and cut = 1006 give a = 503 and c = 1453. The first datagram carries
  // [503,1006), then PING, then [0,503). The second carries [1453,1900), then seven PADDING bytes,
  // then [1006,1453).
  const size_t a = cut / 2, c = cut + (m - cut) / 2;
  Packet first = base, second = base;
  first.frames = Frames().Piece(message, a, cut - a).Ping().Piece(message, 0, a).bytes();
  first.packetNumber = base.packetNumber;
  first.padTo = size;
  second.frames = Frames().Piece(message, c, m - c).Padding(7).Piece(message, cut, c - cut).bytes();
  second.packetNumber = base.packetNumber + 1;
  second.padTo = size;
  // Each packet is already padded to size when sealed, so Datagram's zero fill only matters for a
  // packet that came back empty.
  return {Datagram({Seal(first)}, size), Datagram({Seal(second)}, size)};
}

}  // namespace qvtest
