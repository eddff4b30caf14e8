// A client's QUIC conversation taken to its ClientHello: whole in one
// Initial, spread over datagrams as browsers do, after a Retry, and the ways
// it cannot be read.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "filter/protocols.h"
#include "filter/quicconversation.h"
#include "filtertestutil.h"
#include "quicbuilder.h"

namespace {

using qv::QuicState;
using qvtest::Octets;
using qvtest::Frames;
using qvtest::Packet;

// The handshake message of a TLS record's ClientHello.
Octets HelloMessage(const std::string& name) {
  // Drops the record's 5-byte header, leaving the handshake message that a CRYPTO stream carries.
  const Octets record = qvtest::TlsHello(name);
  return Octets(record.begin() + 5, record.end());
}

std::string ServerName(const qv::QuicConversation& c) {
  // Room for the longest host name plus one. Only the returned count is used, so no terminator is
  // relied on.
  char out[qv::kMaxHostLength + 1];
  const size_t n = qv::ParseClientHelloServerName(c.hello(), c.helloLength(), out);
  return std::string(out, n);
}

// One Initial datagram of 1,200 bytes holding the frames.
Octets InitialDatagram(const Octets& frames, uint32_t version = qvtest::kV1, uint64_t pn = 0) {
  Packet p;
  p.version = version;
  p.packetNumber = pn;
  p.frames = frames;
  // padTo makes the datagram exactly 1,200 bytes whenever the frames fit.
  p.padTo = 1200;
  return qvtest::Seal(p);
}

// The states after each datagram.
std::vector<QuicState> Feed(qv::QuicConversation* c, const std::vector<Octets>& datagrams) {
  std::vector<QuicState> states;
  // One state per datagram, in order, all from the same conversation, so earlier datagrams shape
  // the later states.
  for (const Octets& d : datagrams) states.push_back(c->OnDatagram(d.data(), d.size()));
  return states;
}

TEST(QuicConversation, WholeHelloInOneInitial) {
  for (uint32_t version : {qvtest::kV1, qvtest::kV2}) {
    const Octets hello = HelloMessage("www.example.com");
    qv::QuicConversation c;
    EXPECT_EQ(c.state(), QuicState::kGathering);
    const Octets d = InitialDatagram(Frames().Crypto(0, hello.data(), hello.size()).bytes(), version);
    ASSERT_EQ(d.size(), 1200u);
    // A whole hello in the first Initial completes at once, without gathering.
    ASSERT_EQ(c.OnDatagram(d.data(), d.size()), QuicState::kHello) << version;
    EXPECT_EQ(Octets(c.hello(), c.hello() + c.helloLength()), hello);
    EXPECT_EQ(ServerName(c), "www.example.com");
    // Final: nothing later is looked at.
    const Octets junk(50, 0xff);
    // Bytes that are not even a QUIC packet leave both the kHello state and the hello in place.
    EXPECT_EQ(c.OnDatagram(junk.data(), junk.size()), QuicState::kHello);
    EXPECT_EQ(ServerName(c), "www.example.com");
  }
}

// A browser's hello over two datagrams, the name wherever the cut leaves it.
TEST(QuicConversation, HelloOverTwoDatagrams) {
  struct Case {
    const char* what;
    uint32_t version;
    size_t nameAt;  // in the ~1,900-byte hello
    int cutFromName;  // the cut, from the name's first byte
    bool reversed;  // the second datagram first
  } cases[] = {
      {"the name straddles the cut", qvtest::kV1, 1000, 6, false},
      {"the name straddles the cut, v2", qvtest::kV2, 1000, 6, false},
      {"the name in the second datagram", qvtest::kV1, 1500, -400, false},
      {"the name in the first datagram", qvtest::kV1, 300, 700, false},
      {"the datagrams swapped", qvtest::kV2, 1000, 3, true},
      {"the name at the end of the second datagram", qvtest::kV1, 1850, -850, false},
  };
  const std::string name = "video.straddle-example.org";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t nameOffset = 0;
    // LargeClientHello reports where the name really landed, which can differ from nameAt, so the
    // cut is measured from nameOffset.
    const Octets hello = qvtest::LargeClientHello(name, 1900, c.nameAt, &nameOffset);
    ASSERT_GE(hello.size(), 1900u);
    Packet base;
    base.version = c.version;
    // With cutFromName 6, the first six bytes of the 26-byte name fall in the first datagram and
    // the rest in the second. With -400 or 700, the whole name sits in one datagram.
    std::vector<Octets> flight = qvtest::TwoDatagramFlight(base, hello, nameOffset + c.cutFromName);
    ASSERT_EQ(flight[0].size(), 1250u);
    ASSERT_EQ(flight[1].size(), 1250u);
    if (c.reversed) std::swap(flight[0], flight[1]);
    qv::QuicConversation conv;
    // Whichever half comes first, the conversation gathers on it and completes on the other.
    EXPECT_EQ(Feed(&conv, flight), (std::vector<QuicState>{QuicState::kGathering, QuicState::kHello}));
    EXPECT_EQ(Octets(conv.hello(), conv.hello() + conv.helloLength()), hello);
    EXPECT_EQ(ServerName(conv), name);
  }
}

TEST(QuicConversation, CoalescedPackets) {
  const Octets hello = HelloMessage("coalesced.example");
  const size_t half = hello.size() / 2;
  Packet first;
  first.frames = Frames().Piece(hello, 0, half).bytes();
  Packet zeroRtt;
  zeroRtt.type = qvtest::LongType::kZeroRtt;
  // Forty PING frames in a 0-RTT packet, none of which may reach the crypto stream.
  zeroRtt.frames = Octets(40, 0x01);
  zeroRtt.packetNumber = 7;
  Packet second;
  second.packetNumber = 1;
  second.frames = Frames().Piece(hello, half, hello.size() - half).bytes();
  Packet handshake;
  handshake.type = qvtest::LongType::kHandshake;
  handshake.frames = Octets(30, 0x01);
  // A packet of another connection after the first is ignored, as the server ignores it.
  Packet stranger = first;
  stranger.dcid = stranger.keyDcid = Octets(8, 0x99);
  // Its CRYPTO frame starts at offset 0 with a first byte unlike the hello's. If accepted it would
  // conflict, and conflicts end in kUnreadable.
  stranger.frames = Frames().Crypto(0, reinterpret_cast<const uint8_t*>("\x02\0\0\0"), 4).bytes();
  for (uint32_t version : {qvtest::kV1, qvtest::kV2}) {
    // The packets are sealed again for each version, since both the keys and the type bits depend
    // on it.
    first.version = zeroRtt.version = second.version = handshake.version = stranger.version = version;
    qv::QuicConversation c;
    // The first datagram opens with a Handshake packet and holds the first half among a stranger's
    // packet and a 0-RTT packet. The second holds the other half and is zero-filled to 1,300
    // bytes.
    const std::vector<Octets> datagrams = {
        qvtest::Datagram({qvtest::Seal(handshake), qvtest::Seal(first), qvtest::Seal(stranger), qvtest::Seal(zeroRtt)},
                         1200),
        qvtest::Datagram({qvtest::Seal(second), qvtest::Seal(handshake)}, 1300)};
    EXPECT_EQ(Feed(&c, datagrams), (std::vector<QuicState>{QuicState::kGathering, QuicState::kHello})) << version;
    EXPECT_EQ(ServerName(c), "coalesced.example");
  }
}

TEST(QuicConversation, NewKeysAfterARetryAndTheSameOnTheServersDcid) {
  const Octets hello = HelloMessage("retry.example");
  const size_t half = hello.size() / 2;
  Packet before;
  before.frames = Frames().Piece(hello, 0, half).bytes();
  before.padTo = 1200;
  // After a Retry: a DCID of the server's choosing, keys from it, the hello sent again.
  Packet afterRetry = before;
  afterRetry.dcid = Octets{0xaa, 0xbb, 0xcc, 0xdd, 0xee};
  afterRetry.token = Octets(40, 0x7e);
  afterRetry.packetNumber = 1;
  afterRetry.frames = Frames().Piece(hello, half, hello.size() - half).bytes();
  Packet rest = afterRetry;
  rest.packetNumber = 2;
  rest.frames = Frames().Piece(hello, 0, half).bytes();
  qv::QuicConversation c;
  // After the second packet both halves have been sent, yet the state stays kGathering. The new
  // DCID's keys restart the stream and drop the earlier bytes, so only the third packet completes
  // it.
  EXPECT_EQ(Feed(&c, {qvtest::Seal(before), qvtest::Seal(afterRetry), qvtest::Seal(rest)}),
            (std::vector<QuicState>{QuicState::kGathering, QuicState::kGathering, QuicState::kHello}));
  EXPECT_EQ(ServerName(c), "retry.example");

  // The crypto stream starts again: conflicting bytes from before the Retry do not count.
  Packet other = before;
  // Twenty bytes short, so this stream never completes on its own, and its bytes differ from the
  // later hello's.
  other.frames = Frames().Piece(HelloMessage("other.example"), 0, hello.size() - 20).bytes();  // not whole
  qv::QuicConversation again;
  EXPECT_EQ(Feed(&again, {qvtest::Seal(other), qvtest::Seal(afterRetry), qvtest::Seal(rest)}).back(),
            QuicState::kHello);
  EXPECT_EQ(ServerName(again), "retry.example");

  // Having heard the server's Initial, a client moves to the server's DCID
  // but keeps the keys of its first DCID.
  Packet moved = before;
  moved.dcid = Octets{1, 2, 3};
  // The DCID changes but the keys stay the same. The stream is not restarted, so the second half
  // joins the first.
  moved.keyDcid = before.dcid;
  moved.packetNumber = 1;
  moved.frames = afterRetry.frames;
  qv::QuicConversation kept;
  EXPECT_EQ(Feed(&kept, {qvtest::Seal(before), qvtest::Seal(moved)}).back(), QuicState::kHello);
  EXPECT_EQ(ServerName(kept), "retry.example");
}

TEST(QuicConversation, NotQuic) {
  // A 20-byte STUN binding request header: 8 fixed bytes, then a 12-byte transaction id.
  Octets stun = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xa4, 0x42};
  stun.insert(stun.end(), 12, 0x3c);
  Octets otherVersionSmall = InitialDatagram(Frames().Ping().bytes());
  otherVersionSmall[1] = 0xff, otherVersionSmall[4] = 0x1d;  // draft 29
  // One byte under 1,200. The same unknown version at full size is a case in the Unreadable test
  // instead.
  otherVersionSmall.resize(1199);
  Octets shortHeader(1200, 0x17);
  // The first byte has the short-header form with the fixed bit set.
  shortHeader[0] = 0x41;
  struct Case {
    const char* what;
    Octets first;
  } cases[] = {
      {"a DNS query", qvtest::DnsQuery("www.example.com")},
      {"a STUN binding request", stun},
      {"another version under 1,200 bytes", otherVersionSmall},
      {"a short header", shortHeader},
      {"nothing", Octets{}},
  };
  const Octets hello = HelloMessage("late.example");
  const Octets initial = InitialDatagram(Frames().Crypto(0, hello.data(), hello.size()).bytes());
  for (const Case& c : cases) {
    qv::QuicConversation conv;
    // Decided by the first datagram for good.
    EXPECT_EQ(Feed(&conv, {c.first, initial}), (std::vector<QuicState>{QuicState::kNotQuic, QuicState::kNotQuic}))
        << c.what;
    // A conversation judged not QUIC keeps no hello.
    EXPECT_EQ(conv.hello(), nullptr);
  }
}

TEST(QuicConversation, Unreadable) {
  const Octets hello = HelloMessage("hidden.example");
  const size_t half = hello.size() / 2;
  const Octets firstHalf = InitialDatagram(Frames().Piece(hello, 0, half).bytes());
  Octets badTag = InitialDatagram(Frames().Piece(hello, half, hello.size() - half).bytes(), qvtest::kV1, 1);
  // One flipped ciphertext byte makes authentication fail.
  badTag[600] ^= 0x01;
  Octets otherVersion = firstHalf;
  otherVersion[1] = 0xff, otherVersion[4] = 0x1d;
  Packet reserved;
  // Sets one of the two reserved bits. It is hidden by header protection and must cause rejection
  // once unmasked.
  reserved.reservedBits = 2;
  reserved.frames = Frames().Piece(hello, 0, half).bytes();
  reserved.padTo = 1200;
  Packet stream;
  // The first half followed by a STREAM frame, which the test requires to make the Initial
  // unreadable.
  stream.frames = Frames().Piece(hello, 0, half).Raw(Octets{0x08, 0x00, 0x01, 0x61}).bytes();
  stream.padTo = 1200;
  Packet serverHello;
  // A CRYPTO frame at offset 0 whose four bytes open a handshake message of type 2 rather than
  // ClientHello's 1.
  serverHello.frames = Frames().Raw(Octets{0x06, 0x00, 0x04, 0x02, 0x00, 0x00, 0x10}).bytes();
  serverHello.padTo = 1200;
  Packet tooLong;
  tooLong.frames = Frames().Raw(Octets{0x06, 0x00, 0x04, 0x01, 0x00, 0x40, 0x00}).bytes();  // a 16 KB body
  tooLong.padTo = 1200;
  Packet pastLimit;
  pastLimit.packetNumber = 1;
  // Data starting at offset 16,384, past the largest hello a stream may hold.
  pastLimit.frames = Frames().Crypto(16384, hello.data(), 10).bytes();
  pastLimit.padTo = 1200;
  Octets conflicting = hello;
  // Flips one byte five bytes before the middle, inside the range the overlap below resends.
  conflicting[half - 5] ^= 0x40;
  Packet overlap;
  overlap.packetNumber = 1;
  // The range [half-10, half+10) resends the first half's last ten bytes, including the flipped
  // one.
  overlap.frames = Frames().Piece(conflicting, half - 10, 20).bytes();
  overlap.padTo = 1200;
  Octets shortHeader(1200, 0x17);
  shortHeader[0] = 0x41;

  struct Case {
    const char* what;
    std::vector<Octets> datagrams;
    std::vector<QuicState> states;
  } cases[] = {
      {"a bad tag", {firstHalf, badTag}, {QuicState::kGathering, QuicState::kUnreadable}},
      {"a bad tag first", {badTag}, {QuicState::kUnreadable}},
      {"cut short", {Octets(firstHalf.begin(), firstHalf.begin() + 700)}, {QuicState::kUnreadable}},
      {"cut in the header", {Octets(firstHalf.begin(), firstHalf.begin() + 12)}, {QuicState::kUnreadable}},
      {"another version at 1,200 bytes", {otherVersion}, {QuicState::kUnreadable}},
      {"another version later", {firstHalf, otherVersion}, {QuicState::kGathering, QuicState::kUnreadable}},
      {"reserved bits set", {qvtest::Seal(reserved)}, {QuicState::kUnreadable}},
      {"a STREAM frame", {qvtest::Seal(stream)}, {QuicState::kUnreadable}},
      {"no ClientHello first", {qvtest::Seal(serverHello)}, {QuicState::kUnreadable}},
      {"a hello longer than 16 KB", {qvtest::Seal(tooLong)}, {QuicState::kUnreadable}},
      {"data past 16 KB", {firstHalf, qvtest::Seal(pastLimit)}, {QuicState::kGathering, QuicState::kUnreadable}},
      {"conflicting bytes", {firstHalf, qvtest::Seal(overlap)}, {QuicState::kGathering, QuicState::kUnreadable}},
      {"a short header while gathering", {firstHalf, shortHeader}, {QuicState::kGathering, QuicState::kUnreadable}},
  };
  for (const Case& c : cases) {
    qv::QuicConversation conv;
    EXPECT_EQ(Feed(&conv, c.datagrams), c.states) << c.what;
    // Every failure leaves no hello: a null pointer and a zero length.
    EXPECT_EQ(conv.hello(), nullptr) << c.what;
    EXPECT_EQ(conv.helloLength(), 0u) << c.what;
  }
}

TEST(QuicConversation, EightDatagramsAtMost) {
  const Octets hello = HelloMessage("slow.example");
  std::vector<Octets> datagrams;
  // One byte of the hello a datagram: never whole within eight.
  for (uint64_t i = 0; i < 8; ++i) datagrams.push_back(InitialDatagram(Frames().Piece(hello, i, 1).bytes(), 1, i));
  qv::QuicConversation c;
  // Seven datagrams gather. The eighth, still incomplete, ends the conversation as unreadable.
  std::vector<QuicState> want(7, QuicState::kGathering);
  want.push_back(QuicState::kUnreadable);
  EXPECT_EQ(Feed(&c, datagrams), want);

  // The rest of it in the eighth is still in time.
  datagrams.back() = InitialDatagram(Frames().Piece(hello, 7, hello.size() - 7).bytes(), 1, 7);
  qv::QuicConversation inTime;
  want.back() = QuicState::kHello;
  EXPECT_EQ(Feed(&inTime, datagrams), want);
  EXPECT_EQ(ServerName(inTime), "slow.example");
}

TEST(QuicConversation, LargestHelloThatFits) {
  // A hello of exactly 16 KB: fifteen Initials, two coalesced a datagram, in eight datagrams.
  const std::string name = "big.example";
  const Octets hello = qvtest::LargeClientHello(name, qv::CryptoStream::kLimit, 8000);
  ASSERT_EQ(hello.size(), qv::CryptoStream::kLimit);
  std::vector<Octets> datagrams;
  // 16,384 bytes in 1,100-byte pieces make fifteen packets, fourteen full and a last one of 984.
  // Two per datagram gives eight datagrams, the last holding one packet.
  const size_t piece = 1100;
  uint64_t pn = 0;
  std::vector<Octets> packets;
  for (size_t at = 0; at < hello.size(); at += piece) {
    Packet p;
    p.packetNumber = pn++;
    p.frames = Frames().Piece(hello, at, std::min(piece, hello.size() - at)).bytes();
    packets.push_back(qvtest::Seal(p));
  }
  for (size_t i = 0; i < packets.size(); i += 2)
    datagrams.push_back(qvtest::Datagram({packets[i], i + 1 < packets.size() ? packets[i + 1] : Octets()}, 1200));
  ASSERT_LE(datagrams.size(), 8u);
  qv::QuicConversation c;
  EXPECT_EQ(Feed(&c, datagrams).back(), QuicState::kHello);
  // A hello of exactly kLimit bytes is still accepted as whole.
  EXPECT_EQ(c.helloLength(), qv::CryptoStream::kLimit);
  EXPECT_EQ(ServerName(c), name);
}

// Chromium 156's first flight to a local UDP listener, as it sent it: the
// hello (1,959 bytes) in CRYPTO frames of seven to ten pieces a datagram,
// out of order, with PING and PADDING between; then its retransmissions,
// cut differently, and a CONNECTION_CLOSE when no answer came.
Octets Captured(int n) {
  // MOSSGRAVE_FILTER_DATA names the data directory, which holds datagram00.bin onward.
  const std::string path = std::string(MOSSGRAVE_FILTER_DATA) + "/chromium156/datagram0" + std::to_string(n) + ".bin";
  std::ifstream f(path, std::ios::binary);
  // A missing file yields no bytes, which the test's size check then fails.
  return Octets((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(QuicConversation, ChromiumsOwnFlight) {
  std::vector<Octets> captured;
  for (int i = 0; i < 6; ++i) {
    captured.push_back(Captured(i));
    ASSERT_EQ(captured.back().size(), 1250u) << i;
  }
  struct Case {
    const char* what;
    std::vector<int> order;
  } cases[] = {
      {"as sent", {0, 1}},
      {"swapped", {1, 0}},
      {"the retransmissions alone", {2, 3}},
      {"the close first, then the flight", {5, 0, 1}},
      {"the first, then retransmissions overlapping it", {0, 2, 3}},
  };
  for (const Case& c : cases) {
    std::vector<Octets> datagrams;
    for (int i : c.order) datagrams.push_back(captured[i]);
    // Every datagram but the last must leave kGathering, and the last must complete the hello.
    std::vector<QuicState> want(c.order.size() - 1, QuicState::kGathering);
    want.push_back(QuicState::kHello);
    qv::QuicConversation conv;
    EXPECT_EQ(Feed(&conv, datagrams), want) << c.what;
    EXPECT_EQ(conv.helloLength(), 1959u) << c.what;
    EXPECT_EQ(ServerName(conv), "www.quic-capture.example") << c.what;
  }
}

}  // namespace
