// The packet decoder: every link type with both IP versions, the headers
// it walks, what it skips, and damaged packets.
#include <gtest/gtest.h>

#include <cstring>

#include "capturewriter.h"
#include "filter/address.h"
#include "mgfilter/packet.h"

using namespace mgtest;
using mgfilter::DecodePacket;
using mgfilter::DecodeResult;
using mgfilter::DecodedPacket;

namespace {

// One instantiation: the link type to frame and decode with, how many VLAN tags Frame adds, and a
// name that labels the test instance.
struct LinkCase {
  const char* name;
  int linkType;
  int vlanTags;
};

class LinkTypeTest : public ::testing::TestWithParam<LinkCase> {};

// For each link type, a TCP hello and a UDP query are framed and decoded back. The decoded
// endpoints, sequence numbers, flags and payload must match what was built.
TEST_P(LinkTypeTest, TcpAndUdpOverBothIpVersions) {
  const LinkCase& c = GetParam();
  const Bytes hello = TlsHello("www.example.com");
  for (bool v6 : {false, true}) {
    // Link types that carry only IPv4 or only IPv6 skip the other version.
    if ((c.linkType == mgfilter::kLinkIpv4 && v6) || (c.linkType == mgfilter::kLinkIpv6 && !v6)) continue;
    const qv::Address client = v6 ? V6(2, 50000) : V4(10, 0, 0, 2, 50000);
    const qv::Address server = v6 ? V6(1, 443) : V4(93, 184, 216, 34, 443);
    // Distinct values (seq 1001, ack 2002, ACK|PSH) let the checks below tell the fields apart.
    const Bytes frame = Frame(c.linkType, TcpPacket(client, server, 1001, 2002, kAck | kPsh, hello), c.vlanTags);
    DecodedPacket p;
    ASSERT_EQ(DecodePacket(c.linkType, frame.data(), frame.size(), &p), DecodeResult::kOk) << c.name << " v6 " << v6;
    EXPECT_EQ(p.protocol, qv::Protocol::kTcp);
    EXPECT_EQ(qv::FormatEndpoint(p.source), qv::FormatEndpoint(client));
    EXPECT_EQ(qv::FormatEndpoint(p.destination), qv::FormatEndpoint(server));
    EXPECT_EQ(p.seq, 1001u);
    EXPECT_EQ(p.ack, 2002u);
    EXPECT_EQ(p.flags, kAck | kPsh);
    // Nothing is cut here, so the wire payload length and the captured byte count both equal the
    // hello's size.
    ASSERT_EQ(p.length, hello.size());
    ASSERT_EQ(p.captured, hello.size());
    EXPECT_EQ(memcmp(p.payload, hello.data(), hello.size()), 0);

    const Bytes query = DnsQuery("example.com");
    const qv::Address resolver = v6 ? V6(53, 53) : V4(8, 8, 8, 8, 53);
    // p is reused; this decode must overwrite every field checked below.
    const Bytes udp = Frame(c.linkType, UdpPacket(client, resolver, query), c.vlanTags);
    ASSERT_EQ(DecodePacket(c.linkType, udp.data(), udp.size(), &p), DecodeResult::kOk) << c.name;
    EXPECT_EQ(p.protocol, qv::Protocol::kUdp);
    EXPECT_EQ(p.destination.port, 53);
    EXPECT_EQ(p.captured, query.size());
  }
}

// Ten cases. The lambda names each instance by its name field, so a failure reads as, for example,
// Links/LinkTypeTest.TcpAndUdpOverBothIpVersions/qinq.
INSTANTIATE_TEST_SUITE_P(Links, LinkTypeTest, ::testing::Values(
    LinkCase{"ethernet", mgfilter::kLinkEthernet, 0}, LinkCase{"vlan", mgfilter::kLinkEthernet, 1},
    LinkCase{"qinq", mgfilter::kLinkEthernet, 2}, LinkCase{"sll", mgfilter::kLinkLinuxSll, 0},
    LinkCase{"sll2", mgfilter::kLinkLinuxSll2, 0}, LinkCase{"raw", mgfilter::kLinkRaw, 0},
    LinkCase{"ipv4", mgfilter::kLinkIpv4, 0}, LinkCase{"ipv6", mgfilter::kLinkIpv6, 0},
    LinkCase{"null", mgfilter::kLinkNull, 0}, LinkCase{"loop", mgfilter::kLinkLoop, 0}),
    [](const ::testing::TestParamInfo<LinkCase>& i) { return std::string(i.param.name); });

// kLinkNull's 4-byte family word is accepted as family 2 in both byte orders: {2,0,0,0} and
// {0,0,0,2} both decode as IP.
TEST(Packet, LoopbackFamilyInEitherByteOrder) {
  const Bytes ip = TcpPacket(V4(10, 0, 0, 2, 1), V4(10, 0, 0, 1, 2), 1, 0, kSyn);
  for (const Bytes& family : {Bytes{2, 0, 0, 0}, Bytes{0, 0, 0, 2}}) {
    Bytes frame = family;
    frame.insert(frame.end(), ip.begin(), ip.end());
    DecodedPacket p;
    EXPECT_EQ(DecodePacket(mgfilter::kLinkNull, frame.data(), frame.size(), &p), DecodeResult::kOk);
  }
  // DLT_LOOP is always network order; another family is not IP.
  Bytes little = {2, 0, 0, 0};
  little.insert(little.end(), ip.begin(), ip.end());
  DecodedPacket p;
  // Under kLinkLoop, {2,0,0,0} is read big-endian as a family other than 2, so the result is
  // kOther rather than kDamaged.
  EXPECT_EQ(DecodePacket(mgfilter::kLinkLoop, little.data(), little.size(), &p), DecodeResult::kOther);
}

TEST(Packet, Ipv4OptionsAndPaddingAfterTheDatagram) {
  const qv::Address a = V4(10, 0, 0, 2, 40000), b = V4(10, 0, 0, 1, 5000);
  // The eight option bytes make a 28-byte IPv4 header. The decoder must use the header length to
  // find UDP.
  Bytes ip = Ip(a, b, 17, Udp(a, b, Text("hello")), Bytes{0x94, 0x04, 0, 0, 1, 1, 1, 0});  // router alert, NOPs
  Bytes frame = Frame(mgfilter::kLinkEthernet, ip);
  // The zero padding follows the datagram. Getting exactly "hello" back shows the payload is
  // bounded by the IP and UDP lengths, not by the frame's size.
  frame.insert(frame.end(), 10, 0);  // Ethernet pads short frames
  DecodedPacket p;
  ASSERT_EQ(DecodePacket(mgfilter::kLinkEthernet, frame.data(), frame.size(), &p), DecodeResult::kOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.payload), p.captured), "hello");
}

TEST(Packet, Ipv6ExtensionHeadersAreWalked) {
  const qv::Address a = V6(2, 50000), b = V6(1, 80);
  const Bytes tcp = Tcp(a, b, 7, 0, kAck, Text("GET / HTTP/1.1\r\n"));
  // Hop-by-hop (8 bytes) -> destination options (16) -> routing (8) -> TCP.
  Bytes ext = {60, 0, 1, 4, 0, 0, 0, 0};
  const Bytes dest = {43, 1, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const Bytes routing = {6, 0, 0, 0, 0, 0, 0, 0};
  ext.insert(ext.end(), dest.begin(), dest.end());
  ext.insert(ext.end(), routing.begin(), routing.end());
  const Bytes ip = Ip(a, b, 6, tcp, ext, 0);
  DecodedPacket p;
  ASSERT_EQ(DecodePacket(mgfilter::kLinkRaw, ip.data(), ip.size(), &p), DecodeResult::kOk);
  EXPECT_EQ(p.seq, 7u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.payload), p.captured), "GET / HTTP/1.1\r\n");
}

// Fragments, protocols other than TCP and UDP, frames that are not IP, and unknown link types all
// give kOther, never kDamaged.
TEST(Packet, FragmentsAndOtherProtocolsAreSkipped) {
  const qv::Address a = V4(10, 0, 0, 2, 1), b = V4(10, 0, 0, 1, 2);
  DecodedPacket p;
  Bytes first = UdpPacket(a, b, Text("0123456789"));
  // Byte 6 holds the IPv4 flags and the top bits of the fragment offset. 0x20 sets More Fragments.
  first[6] = 0x20;  // more fragments
  EXPECT_EQ(DecodePacket(mgfilter::kLinkRaw, first.data(), first.size(), &p), DecodeResult::kOther);
  Bytes later = UdpPacket(a, b, Text("0123456789"));
  // Offset 0x0010 counts 8-byte units, so this fragment starts at byte 128 of the original
  // datagram.
  later[6] = 0x00, later[7] = 0x10;  // an offset
  EXPECT_EQ(DecodePacket(mgfilter::kLinkRaw, later.data(), later.size(), &p), DecodeResult::kOther);
  // An IPv6 fragment header in front of UDP is skipped like the IPv4 fragments.
  const Bytes v6 = Ip(V6(2, 1), V6(1, 2), 17, Udp(V6(2, 1), V6(1, 2), Text("x")), Bytes{17, 0, 0, 1, 0, 0, 0, 9}, 44);
  EXPECT_EQ(DecodePacket(mgfilter::kLinkRaw, v6.data(), v6.size(), &p), DecodeResult::kOther);
  // Protocol 1 carrying an ICMP echo request (type 8).
  const Bytes icmp = Ip(a, b, 1, Bytes{8, 0, 0, 0, 0, 1, 0, 1});
  EXPECT_EQ(DecodePacket(mgfilter::kLinkRaw, icmp.data(), icmp.size(), &p), DecodeResult::kOther);
  Bytes arp = Frame(mgfilter::kLinkEthernet, Bytes(28, 0));
  // Bytes 12-13 are the EtherType. 0x0806 is ARP, which is not IP.
  arp[12] = 0x08, arp[13] = 0x06;
  EXPECT_EQ(DecodePacket(mgfilter::kLinkEthernet, arp.data(), arp.size(), &p), DecodeResult::kOther);
  // A link type the decoder does not handle gives kOther, even around a valid IP packet.
  EXPECT_EQ(DecodePacket(147, first.data(), first.size(), &p), DecodeResult::kOther);
}

TEST(Packet, ACaptureCutShortKeepsTheWireLength) {
  const Bytes hello = TlsHello("www.example.com");
  const Bytes ip = TcpPacket(V4(10, 0, 0, 2, 1), V4(10, 0, 0, 1, 443), 1, 0, kAck, hello);
  DecodedPacket p;
  // Only the 40 header bytes (20 IPv4 + 20 TCP) and 30 payload bytes are handed over. captured
  // counts what is there, and length comes from the IP total length.
  ASSERT_EQ(DecodePacket(mgfilter::kLinkRaw, ip.data(), 40 + 30, &p), DecodeResult::kOk);
  EXPECT_EQ(p.captured, 30u);
  EXPECT_EQ(p.length, hello.size());
}

TEST(Packet, EveryPrefixAndDamageIsReadSafely) {
  // Each cut of each link type's frame: decoded within its bytes or refused.
  const Bytes tcp6 = Ip(V6(2, 5), V6(1, 443), 6, Tcp(V6(2, 5), V6(1, 443), 1, 0, kAck, Text("abc")),
                        Bytes{6, 0, 1, 4, 0, 0, 0, 0}, 0);
  const Bytes tcp4 = TcpPacket(V4(10, 0, 0, 2, 1), V4(10, 0, 0, 1, 443), 1, 0, kAck, Text("abc"));
  for (int link : {mgfilter::kLinkEthernet, mgfilter::kLinkLinuxSll, mgfilter::kLinkLinuxSll2, mgfilter::kLinkRaw,
                   mgfilter::kLinkNull}) {
    for (const Bytes* ip : {&tcp4, &tcp6}) {
      // Ethernet gets one VLAN tag here, so the tag-skipping path is also cut at every length.
      const Bytes frame = Frame(link, *ip, link == mgfilter::kLinkEthernet ? 1 : 0);
      // Every length from empty to whole is tried. A cut inside any header must be refused; only
      // the 3-byte payload may be short.
      for (size_t n = 0; n <= frame.size(); ++n) {
        const Bytes cut(frame.begin(), frame.begin() + static_cast<long>(n));
        DecodedPacket p;
        const DecodeResult r = DecodePacket(link, cut.data(), cut.size(), &p);
        if (r != DecodeResult::kOk) continue;
        EXPECT_LE(p.captured, p.length);
        EXPECT_LE(p.payload + p.captured, cut.data() + cut.size());
        // For example, dropping one byte of the full frame must give captured 2, so n =
        // frame.size() - 3 + 2.
        EXPECT_EQ(n, frame.size() - 3 + p.captured) << "only the payload may be cut";
      }
    }
  }
  // One byte of tcp4 is overwritten at offset at, and each case must come back as kDamaged.
  struct Damage {
    const char* what;
    size_t at;
    uint8_t value;
  } damages[] = {
      {"header length under 20", 0, 0x44}, {"version 5", 0, 0x55},       {"total length under the header", 3, 10},
      {"TCP offset under 5", 32, 0x40},    {"TCP offset past the end", 32, 0xF0},
  };
  // Byte 0 is version and header length: 0x44 means a 16-byte header and 0x55 means version 5.
  // Byte 3 is the low byte of the total length. Byte 32 (20 IPv4 + 12) is the TCP data offset:
  // 0x40 means 16 bytes, and 0xF0 means 60 bytes, which runs past the packet.
  for (const Damage& d : damages) {
    Bytes bad = tcp4;
    bad[d.at] = d.value;
    DecodedPacket p;
    EXPECT_EQ(DecodePacket(mgfilter::kLinkRaw, bad.data(), bad.size(), &p), DecodeResult::kDamaged) << d.what;
  }
  Bytes udp = UdpPacket(V4(10, 0, 0, 2, 1), V4(10, 0, 0, 1, 2), Text("abcd"));
  // Bytes 24-25 are the UDP length field, 20 IPv4 header bytes plus 4. The value 4 is less than
  // the 8-byte UDP header.
  udp[24] = 0, udp[25] = 4;  // a UDP length under its header
  DecodedPacket p;
  EXPECT_EQ(DecodePacket(mgfilter::kLinkRaw, udp.data(), udp.size(), &p), DecodeResult::kDamaged);
}

}  // namespace
