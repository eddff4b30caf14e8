// One captured packet read down to its TCP or UDP segment: the link layer
// of the capture, IPv4 (options) or IPv6 (extension headers walked), then
// the ports and, for TCP, the sequence numbers and flags. Reads only the
// bytes it is given; anything it cannot read whole is skipped, never
// guessed at.
#pragma once
#include <cstddef>
#include <cstdint>

#include "filter/engine.h"

namespace mgfilter {

// Link types as pcap_datalink() answers them.
enum LinkType : int {
  kLinkNull = 0,        // BSD loopback: address family in the capturing host's byte order
  kLinkEthernet = 1,
  kLinkRaw = 12,        // raw IP (LINKTYPE_RAW, 101, in the file)
  kLinkRawOpenBsd = 14,
  kLinkRawFile = 101,
  kLinkLoop = 108,      // BSD loopback, address family in network byte order
  kLinkLinuxSll = 113,
  kLinkIpv4 = 228,
  kLinkIpv6 = 229,
  kLinkLinuxSll2 = 276,
};

// Whether the decoder knows the link type.
bool KnownLinkType(int linkType);

enum TcpFlags : uint8_t { kFin = 0x01, kSyn = 0x02, kRst = 0x04, kAck = 0x10 };

struct DecodedPacket {
  qv::Protocol protocol = qv::Protocol::kTcp;  // kTcp or kUdp
  qv::Address source, destination;             // family, bytes and port
  uint32_t seq = 0, ack = 0;                   // TCP only
  uint8_t flags = 0;                           // TCP only
  const uint8_t* payload = nullptr;            // the segment's bytes as captured
  size_t captured = 0;                         // bytes of payload in the capture
  size_t length = 0;                           // bytes the segment carried on the wire (>= captured)
};

enum class DecodeResult {
  kOk,
  kOther,    // well formed but not for us: not IP, not TCP or UDP, a fragment
  kDamaged,  // cut short or inconsistent
};

// Decodes the n captured bytes of one packet of the given link type.
DecodeResult DecodePacket(int linkType, const uint8_t* data, size_t n, DecodedPacket* out);

}  // namespace mgfilter
