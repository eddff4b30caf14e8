// QUIC Initial keys, long headers, packet numbers and the frames an Initial
// may hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter/quicframes.h"
#include "filter/quicinitial.h"
#include "filter/quicpacket.h"
#include "quicbuilder.h"

namespace {

using qvtest::Octets;
using qvtest::Hex;

struct KeyCase {
  uint32_t version;
  const char *secret, *key, *iv, *hp;
};
const KeyCase kKeyCases[] = {
    {qv::kQuicV1, "c00cf151ca5be075ed0ebfb5c80323c42d6b7db67881289af4008f1f6c357aea",
     "1f369613dd76d5467730efcbe3b1a22d", "fa044b2f42a3fd3b46fb255c", "9f50449e04a0e810283a1e9933adedd2"},
    {qv::kQuicV2, "14ec9d6eb9fd7af83bf5a668bc17a7e283766aade7ecd0891f70f9ff7f4bf47b",
     "8b1a0bc121284290a29e0971b5cd045d", "91f73e2351d8fa91660e909f", "45b95e15235d6f45a6b19cbcb0294ba9"},
};

TEST(QuicInitial, KeysFromTheDcid) {
  const Octets dcid = Hex("8394c8f03e515708");
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.version);
    uint8_t secret[32];
    ASSERT_EQ(qv::DeriveClientInitialSecret(c.version, dcid.data(), dcid.size(), secret), qv::CryptoResult::kOk);
    EXPECT_EQ(Octets(secret, secret + 32), Hex(c.secret));
    qv::InitialKeys keys;
    ASSERT_EQ(qv::DeriveInitialKeys(c.version, dcid.data(), dcid.size(), &keys), qv::CryptoResult::kOk);
    EXPECT_EQ(Octets(keys.key, keys.key + 16), Hex(c.key));
    EXPECT_EQ(Octets(keys.iv, keys.iv + 12), Hex(c.iv));
    EXPECT_EQ(Octets(keys.hp, keys.hp + 16), Hex(c.hp));
    // The test-side builder derives its own; it must agree too.
    qvtest::ClientKeys built;
    // A second, independent derivation in the test builder. If it drifted from the filter's, the
    // seal-and-open test below could pass or fail for the wrong reason.
    ASSERT_TRUE(qvtest::DeriveClientKeys(c.version, dcid, &built));
    EXPECT_EQ(Octets(built.secret, built.secret + 32), Hex(c.secret));
    EXPECT_EQ(Octets(built.key, built.key + 16), Hex(c.key));
    EXPECT_EQ(Octets(built.iv, built.iv + 12), Hex(c.iv));
    EXPECT_EQ(Octets(built.hp, built.hp + 16), Hex(c.hp));
  }
}

// Seals a packet with the test builder and opens it with the filter's code, for each version and
// each packet number length from 1 to 4 bytes. This exercises header protection and the length
// bits in all four forms.
TEST(QuicInitial, OpensWhatTheBuilderSealsAtEachPacketNumberLength) {
  for (uint32_t version : {qvtest::kV1, qvtest::kV2})
    for (size_t pnLength = 1; pnLength <= 4; ++pnLength) {
      SCOPED_TRACE(testing::Message() << version << " pn length " << pnLength);
      qvtest::Packet p;
      p.version = version;
      // Keeps only the low pnLength bytes, so the number fits its field: 1 byte gives 0x67, 2
      // gives 0x4567 and 4 gives 0x1234567. With -1 passed as the largest number seen, decoding
      // returns the truncated value unchanged, so it must equal what was sealed.
      p.packetNumber = 0x1234567 & ((uint64_t{1} << (8 * pnLength)) - 1);
      p.packetNumberLength = pnLength;
      p.token = Octets(3, 0x77);
      p.frames = qvtest::Frames().Ping().Padding(30).bytes();
      const Octets packet = qvtest::Seal(p);
      qv::LongHeader h;
      ASSERT_EQ(qv::ParseLongHeader(packet.data(), packet.size(), &h), qv::HeaderStatus::kOk);
      EXPECT_EQ(h.type, qv::PacketType::kInitial);
      EXPECT_EQ(Octets(h.token, h.token + h.tokenLength), p.token);
      qv::InitialKeys keys;
      ASSERT_EQ(qv::DeriveInitialKeys(version, p.dcid.data(), p.dcid.size(), &keys), qv::CryptoResult::kOk);
      // h.length counts the whole packet, header included (see the LongHeaders test), so this
      // buffer can take everything OpenInitialPacket writes.
      Octets buffer(h.length);
      qv::OpenedPacket opened;
      ASSERT_EQ(qv::OpenInitialPacket(keys, h, packet.data(), -1, buffer.data(), &opened), qv::OpenStatus::kOpened);
      EXPECT_EQ(opened.packetNumber, p.packetNumber);
      EXPECT_EQ(Octets(opened.payload, opened.payload + opened.payloadLength), p.frames);
      // The other version's keys do not open it.
      ASSERT_EQ(qv::DeriveInitialKeys(version == qvtest::kV1 ? qvtest::kV2 : qvtest::kV1, p.dcid.data(),
                                      p.dcid.size(), &keys),
                qv::CryptoResult::kOk);
      // Initial keys are derived with a different salt for each version, so the other version's
      // AEAD key fails the tag check. The opener must report kBadTag rather than hand back a
      // payload.
      EXPECT_EQ(qv::OpenInitialPacket(keys, h, packet.data(), -1, buffer.data(), &opened), qv::OpenStatus::kBadTag);
    }
}

// DecodePacketNumber(largest, truncated, length) picks the full number nearest to largest + 1,
// within a window of 2^(8*length).
TEST(QuicPacket, PacketNumbers) {
  // RFC 9000, A.3, and the window's edges.
  EXPECT_EQ(qv::DecodePacketNumber(0xa82f30ea, 0x9b32, 2), 0xa82f9b32u);
  // With -1 as the largest, the expected number is 0, so the truncated value comes back as is,
  // whether it is one byte or four.
  EXPECT_EQ(qv::DecodePacketNumber(-1, 0, 1), 0u);
  EXPECT_EQ(qv::DecodePacketNumber(-1, 5, 4), 5u);
  // Expected 256, window 256. The candidate 0x100|0x01 = 257 is within 128 of 256, so the decoder
  // moves up past 255 rather than back to 1.
  EXPECT_EQ(qv::DecodePacketNumber(255, 1, 1), 257u);
  // Expected 301. The candidate 0x100|0xff = 511 is more than 128 above it, so one window is
  // subtracted, giving 255.
  EXPECT_EQ(qv::DecodePacketNumber(300, 0xff, 1), 255u);
}

// A header of the given parts, unprotected: enough to parse.
Octets Header(uint8_t first, uint32_t version, size_t dcid, size_t scid, const Octets& tail) {
  // Writes the first byte, then the version as four big-endian bytes, then each connection ID as
  // one length byte followed by that many filler bytes, then the given tail.
  Octets b = {first};
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(version >> (8 * i)));
  b.push_back(static_cast<uint8_t>(dcid));
  b.insert(b.end(), dcid, 0xd1);
  b.push_back(static_cast<uint8_t>(scid));
  b.insert(b.end(), scid, 0x5c);
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

TEST(QuicPacket, LongHeaders) {
  const size_t body = 30;
  Octets withLength = {0x00, 0x1e};  // no token, Length 30, then the body
  withLength.resize(2 + body, 0xee);
  const Octets lengthOnly(withLength.begin() + 1, withLength.end());  // 0-RTT and Handshake have no token
  // In a first byte, 0x80 marks the long form, 0x40 is the fixed bit, bits 0x30 give the type and
  // the low two bits give the packet number length minus one. Version 2 rotates the type codes:
  // 0xd3 is a v2 Initial, 0xf0 is a v1 Retry but a v2 Handshake, and 0xc0 is a v2 Retry.
  struct Case {
    const char* what;
    Octets bytes;
    qv::HeaderStatus status;
    qv::PacketType type;
  } cases[] = {
      {"v1 Initial", Header(0xc3, qv::kQuicV1, 8, 0, withLength), qv::HeaderStatus::kOk, qv::PacketType::kInitial},
      {"v2 Initial", Header(0xd3, qv::kQuicV2, 8, 0, withLength), qv::HeaderStatus::kOk, qv::PacketType::kInitial},
      {"v1 0-RTT", Header(0xd0, qv::kQuicV1, 8, 4, lengthOnly), qv::HeaderStatus::kOk, qv::PacketType::kZeroRtt},
      {"0-RTT cut after its Length", Header(0xd0, qv::kQuicV1, 8, 4, Octets{0x1e}), qv::HeaderStatus::kDamaged, {}},
      {"v2 Handshake", Header(0xf0, qv::kQuicV2, 20, 20, lengthOnly), qv::HeaderStatus::kOk,
       qv::PacketType::kHandshake},
      {"v1 Retry", Header(0xf0, qv::kQuicV1, 8, 8, withLength), qv::HeaderStatus::kDamaged, {}},
      {"v2 Retry", Header(0xc0, qv::kQuicV2, 8, 8, withLength), qv::HeaderStatus::kDamaged, {}},
      {"DCID of 21", Header(0xc0, qv::kQuicV1, 21, 0, withLength), qv::HeaderStatus::kDamaged, {}},
      {"SCID of 21", Header(0xc0, qv::kQuicV1, 8, 21, withLength), qv::HeaderStatus::kDamaged, {}},
      {"token past the end", Header(0xc0, qv::kQuicV1, 8, 0, Octets{0x05, 0x01}), qv::HeaderStatus::kDamaged, {}},
      {"Length past the end", Header(0xc0, qv::kQuicV1, 8, 0, Octets{0x00, 0x1f, 0x00}), qv::HeaderStatus::kDamaged,
       {}},
      {"version 0", Header(0xc0, 0, 8, 0, withLength), qv::HeaderStatus::kOtherVersion, {}},
      {"draft 29", Header(0xc0, 0xff00001d, 8, 0, withLength), qv::HeaderStatus::kOtherVersion, {}},
      {"short header", Octets{0x40, 1, 2, 3, 4, 5}, qv::HeaderStatus::kNotLong, {}},
      {"fixed bit clear", Header(0x80, qv::kQuicV1, 8, 0, withLength), qv::HeaderStatus::kNotLong, {}},
      {"nothing", Octets{}, qv::HeaderStatus::kDamaged, {}},
      {"version cut", Octets{0xc0, 0, 0}, qv::HeaderStatus::kDamaged, {}},
  };
  for (const Case& c : cases) {
    qv::LongHeader h;
    // ASSERT stops the test at the first status mismatch, and c.what names the case.
    ASSERT_EQ(qv::ParseLongHeader(c.bytes.data(), c.bytes.size(), &h), c.status) << c.what;
    if (c.status != qv::HeaderStatus::kOk) continue;
    EXPECT_EQ(h.type, c.type) << c.what;
    // In every good case the Length field covers the 30 body bytes that end the input. So the
    // parsed length equals the full input size, and the packet number starts 30 bytes before the
    // end.
    EXPECT_EQ(h.length, c.bytes.size()) << c.what;
    EXPECT_EQ(h.packetNumberOffset, c.bytes.size() - body) << c.what;
  }
  // Every cut of a good header is damaged, never read past.
  const Octets good = Header(0xc0, qv::kQuicV1, 8, 3, withLength);
  // Tries every prefix, from empty to one byte short. Each must come back kDamaged, so every field
  // the parser reads needs a bounds check before the read.
  for (size_t n = 0; n < good.size(); ++n) {
    const Octets cut(good.begin(), good.begin() + n);
    qv::LongHeader h;
    EXPECT_EQ(qv::ParseLongHeader(cut.data(), cut.size(), &h), qv::HeaderStatus::kDamaged) << n;
  }
}

// Records every CRYPTO piece with its offset, including the one on the call that ends the walk.
// Once stop is set it returns false, and WalkInitialFrames then reports kStopped.
struct Sink : qv::CryptoFrameSink {
  bool OnCrypto(uint64_t offset, const uint8_t* data, size_t length) override {
    pieces.push_back({offset, Octets(data, data + length)});
    return !stop;
  }
  std::vector<std::pair<uint64_t, Octets>> pieces;
  bool stop = false;
};

TEST(QuicFrames, WhatAnInitialMayHold) {
  // ack is type 0x02 with largest 5, delay 0, a range count of 2, a first range of 1, then two
  // gap/range pairs. ackEcn has a two-byte largest (0x4010 decodes to 16), no extra ranges and
  // three ECN counts. close is a transport close with error 0x0a, frame type 0x06 and a three-byte
  // reason.
  const Octets ack = {0x02, 0x05, 0x00, 0x02, 0x01, 0x00, 0x01, 0x00, 0x00};       // two more ranges
  const Octets ackEcn = {0x03, 0x40, 0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03};   // ECN counts
  const Octets close = {0x1c, 0x0a, 0x06, 0x03, 'b', 'y', 'e'};
  struct Case {
    const char* what;
    Octets frames;
    qv::FrameWalk walk;
    // pieces is how many OnCrypto calls to expect; it is checked only for walks that end kDone.
    size_t pieces;
  } cases[] = {
      {"padding, ping, crypto", qvtest::Frames().Padding(3).Ping().Crypto(0, ack.data(), 2).bytes(),
       qv::FrameWalk::kDone, 1},
      {"acks and close", qvtest::Frames().Raw(ack).Raw(ackEcn).Raw(close).bytes(), qv::FrameWalk::kDone, 0},
      {"crypto at a four-byte offset", qvtest::Frames().Crypto(70000, ack.data(), 4).bytes(), qv::FrameWalk::kDone,
       1},
      {"empty crypto", Octets{0x06, 0x00, 0x00}, qv::FrameWalk::kDone, 1},
      {"stream frame", Octets{0x08, 0x00, 0x01, 0x00}, qv::FrameWalk::kDamaged, 0},
      {"handshake done", Octets{0x1e}, qv::FrameWalk::kDamaged, 0},
      {"application close", Octets{0x1d, 0x00, 0x00}, qv::FrameWalk::kDamaged, 0},
      {"crypto cut short", Octets{0x06, 0x00, 0x05, 1, 2}, qv::FrameWalk::kDamaged, 0},
      {"crypto without length", Octets{0x06, 0x00}, qv::FrameWalk::kDamaged, 0},
      {"crypto past 2^62", Octets{0x06, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 0x00},
       qv::FrameWalk::kDamaged, 0},
      {"ack cut in its ranges", Octets(ack.begin(), ack.end() - 1), qv::FrameWalk::kDamaged, 0},
      {"ack without ECN counts", Octets(ackEcn.begin(), ackEcn.end() - 2), qv::FrameWalk::kDamaged, 0},
      {"ack claiming many ranges", Octets{0x02, 0x05, 0x00, 0x80, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00},
       qv::FrameWalk::kDamaged, 0},
      {"close reason past the end", Octets{0x1c, 0x00, 0x00, 0x09, 'x'}, qv::FrameWalk::kDamaged, 0},
  };
  // "crypto past 2^62" has an eight-byte offset of 2^62-1 and a length of 1, so its end passes the
  // largest stream offset QUIC allows. "ack claiming many ranges" has a four-byte range count of
  // 0xffffff with nothing after it. STREAM, HANDSHAKE_DONE and application close frames are not
  // allowed in an Initial, so all three count as damage.
  for (const Case& c : cases) {
    Sink sink;
    EXPECT_EQ(qv::WalkInitialFrames(c.frames.data(), c.frames.size(), &sink), c.walk) << c.what;
    // A damaged walk may already have handed some pieces to the sink, so the count is compared
    // only for complete walks.
    if (c.walk == qv::FrameWalk::kDone) {
      EXPECT_EQ(sink.pieces.size(), c.pieces) << c.what;
    }
  }
  Sink sink;
  // Pieces arrive in frame order, not sorted by offset: first offset 9 with 3 bytes, then offset 0
  // with 9 bytes, with the PING between them producing no call.
  const Octets frames = qvtest::Frames().Crypto(9, ack.data(), 3).Ping().Crypto(0, ack.data(), 9).bytes();
  ASSERT_EQ(qv::WalkInitialFrames(frames.data(), frames.size(), &sink), qv::FrameWalk::kDone);
  ASSERT_EQ(sink.pieces.size(), 2u);
  EXPECT_EQ(sink.pieces[0].first, 9u);
  EXPECT_EQ(sink.pieces[0].second, Octets(ack.begin(), ack.begin() + 3));
  EXPECT_EQ(sink.pieces[1].second, ack);
  // The first OnCrypto call now returns false, so the walk ends after one piece.
  sink.stop = true;
  EXPECT_EQ(qv::WalkInitialFrames(frames.data(), frames.size(), &sink), qv::FrameWalk::kStopped);
}

}  // namespace
