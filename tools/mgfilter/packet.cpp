#include "mgfilter/packet.h"

#include <cstring>

#include "filter/bytereader.h"

namespace mgfilter {

namespace {

constexpr size_t kEtherIpv4 = 0x0800;
constexpr size_t kEtherIpv6 = 0x86DD;
constexpr int kMaxVlanTags = 4;
constexpr int kMaxExtensionHeaders = 16;

enum class Network { kNone, kIpv4, kIpv6 };

// Little-endian 32 bits: DLT_NULL's family is in the capturing host's order.
size_t Little32(const uint8_t* p) {
  return static_cast<size_t>(p[0]) | static_cast<size_t>(p[1]) << 8 | static_cast<size_t>(p[2]) << 16 |
         static_cast<size_t>(p[3]) << 24;
}

Network FromEtherType(size_t type) {
  if (type == kEtherIpv4) return Network::kIpv4;
  if (type == kEtherIpv6) return Network::kIpv6;
  return Network::kNone;
}

// AF_INET is 2 everywhere; AF_INET6 is 24, 28 or 30 on the BSDs and macOS, 10 on Linux.
Network FromFamily(size_t family) {
  if (family == 2) return Network::kIpv4;
  if (family == 24 || family == 28 || family == 30 || family == 10) return Network::kIpv6;
  return Network::kNone;
}

// Moves r past the link header; answers what follows it.
DecodeResult ReadLink(int linkType, qv::ByteReader* r, Network* net) {
  size_t type = 0;
  *net = Network::kNone;
  switch (linkType) {
    case kLinkEthernet: {
      if (!r->Skip(12) || !r->U16(&type)) return DecodeResult::kDamaged;
      // 802.1Q, 802.1ad and the older QinQ tag: a tag control word, then the type.
      for (int tags = 0; type == 0x8100 || type == 0x88A8 || type == 0x9100; ++tags) {
        if (tags == kMaxVlanTags) return DecodeResult::kOther;
        if (!r->Skip(2) || !r->U16(&type)) return DecodeResult::kDamaged;
      }
      *net = FromEtherType(type);
      break;
    }
    case kLinkLinuxSll:  // packet type, ARPHRD, address length, 8 address bytes, protocol
      if (!r->Skip(14) || !r->U16(&type)) return DecodeResult::kDamaged;
      *net = FromEtherType(type);
      break;
    case kLinkLinuxSll2:  // protocol, reserved, interface, ARPHRD, packet type, address length, address
      if (!r->U16(&type) || !r->Skip(18)) return DecodeResult::kDamaged;
      *net = FromEtherType(type);
      break;
    case kLinkNull:
    case kLinkLoop: {
      const uint8_t* family = r->Take(4);
      if (!family) return DecodeResult::kDamaged;
      qv::ByteReader f(family, 4);
      size_t big = 0;
      f.U32(&big);
      *net = FromFamily(big);
      if (*net == Network::kNone && linkType == kLinkNull) *net = FromFamily(Little32(family));
      break;
    }
    case kLinkRaw:
    case kLinkRawOpenBsd:
    case kLinkRawFile:
    case kLinkIpv4:
    case kLinkIpv6: {
      if (r->empty()) return DecodeResult::kDamaged;
      const int version = r->data()[0] >> 4;
      if (version == 4 && linkType != kLinkIpv6) *net = Network::kIpv4;
      else if (version == 6 && linkType != kLinkIpv4) *net = Network::kIpv6;
      else return DecodeResult::kDamaged;
      break;
    }
    default:
      return DecodeResult::kOther;
  }
  return *net == Network::kNone ? DecodeResult::kOther : DecodeResult::kOk;
}

// The IPv4 header; r becomes the IP payload (cut to the total length), and
// *wire the payload's length on the wire.
DecodeResult ReadIpv4(qv::ByteReader* r, DecodedPacket* out, size_t* protocol, size_t* wire) {
  size_t versionIhl = 0, totalLength = 0, fragment = 0;
  const uint8_t* start = r->data();
  const size_t available = r->left();
  if (!r->U8(&versionIhl) || !r->Skip(1) || !r->U16(&totalLength) || !r->Skip(2) || !r->U16(&fragment) ||
      !r->Skip(1) || !r->U8(protocol) || !r->Skip(2))
    return DecodeResult::kDamaged;
  const uint8_t* addresses = r->Take(8);
  const size_t headerLength = (versionIhl & 0x0F) * 4;
  if (!addresses || versionIhl >> 4 != 4 || headerLength < 20 || totalLength < headerLength)
    return DecodeResult::kDamaged;
  // Options: the header length says how many; they are skipped whole.
  if (!r->Skip(headerLength - 20)) return DecodeResult::kDamaged;
  // More fragments, or an offset: a piece of a datagram, which is skipped.
  if (fragment & 0x3FFF) return DecodeResult::kOther;
  out->source.family = out->destination.family = 4;
  memcpy(out->source.bytes, addresses, 4);
  memcpy(out->destination.bytes, addresses + 4, 4);
  *wire = totalLength - headerLength;
  // Ethernet pads short frames: the total length says where the datagram ends.
  const size_t inCapture = available > totalLength ? totalLength : available;
  *r = qv::ByteReader(start + headerLength, inCapture - headerLength);
  return DecodeResult::kOk;
}

bool IsExtensionHeader(size_t next) {
  // Hop-by-hop, routing, destination options, HIP, Shim6, and the
  // authentication header (whose length counts in 4-byte units).
  return next == 0 || next == 43 || next == 60 || next == 139 || next == 140 || next == 51;
}

DecodeResult ReadIpv6(qv::ByteReader* r, DecodedPacket* out, size_t* protocol, size_t* wire) {
  size_t payloadLength = 0, next = 0;
  if (!r->Skip(4) || !r->U16(&payloadLength) || !r->U8(&next) || !r->Skip(1)) return DecodeResult::kDamaged;
  const uint8_t* addresses = r->Take(32);
  if (!addresses) return DecodeResult::kDamaged;
  // A jumbogram's length is in a hop-by-hop option; none is expected here.
  if (payloadLength == 0) return DecodeResult::kOther;
  out->source.family = out->destination.family = 6;
  memcpy(out->source.bytes, addresses, 16);
  memcpy(out->destination.bytes, addresses + 16, 16);
  qv::ByteReader payload = r->Sub(payloadLength);  // what the capture holds of it
  size_t walked = 0;
  for (int i = 0; IsExtensionHeader(next); ++i) {
    if (i == kMaxExtensionHeaders) return DecodeResult::kOther;
    size_t following = 0, units = 0;
    if (!payload.U8(&following) || !payload.U8(&units)) return DecodeResult::kDamaged;
    const size_t length = next == 51 ? (units + 2) * 4 : (units + 1) * 8;
    if (!payload.Skip(length - 2)) return DecodeResult::kDamaged;
    walked += length;
    next = following;
  }
  if (next == 44) return DecodeResult::kOther;  // a fragment
  if (walked > payloadLength) return DecodeResult::kDamaged;
  *protocol = next;
  *wire = payloadLength - walked;
  *r = payload;
  return DecodeResult::kOk;
}

DecodeResult ReadTransport(size_t protocol, size_t wire, qv::ByteReader* r, DecodedPacket* out) {
  size_t sourcePort = 0, destinationPort = 0;
  if (!r->U16(&sourcePort) || !r->U16(&destinationPort)) return DecodeResult::kDamaged;
  out->source.port = static_cast<uint16_t>(sourcePort);
  out->destination.port = static_cast<uint16_t>(destinationPort);
  size_t header = 0;
  if (protocol == 6) {
    size_t seq = 0, ack = 0, offset = 0, flags = 0;
    if (!r->U32(&seq) || !r->U32(&ack) || !r->U8(&offset) || !r->U8(&flags) || !r->Skip(6))
      return DecodeResult::kDamaged;
    header = (offset >> 4) * 4;
    if (header < 20 || !r->Skip(header - 20)) return DecodeResult::kDamaged;
    out->protocol = qv::Protocol::kTcp;
    out->seq = static_cast<uint32_t>(seq);
    out->ack = static_cast<uint32_t>(ack);
    out->flags = static_cast<uint8_t>(flags);
  } else {
    size_t length = 0;
    if (!r->U16(&length) || !r->Skip(2)) return DecodeResult::kDamaged;
    header = 8;
    if (length < 8 || length > wire) return DecodeResult::kDamaged;
    wire = length;
    out->protocol = qv::Protocol::kUdp;
  }
  if (wire < header) return DecodeResult::kDamaged;
  out->length = wire - header;
  out->captured = r->left() < out->length ? r->left() : out->length;
  out->payload = r->data();
  return DecodeResult::kOk;
}

}  // namespace

bool KnownLinkType(int linkType) {
  switch (linkType) {
    case kLinkNull: case kLinkEthernet: case kLinkRaw: case kLinkRawOpenBsd: case kLinkRawFile:
    case kLinkLoop: case kLinkLinuxSll: case kLinkIpv4: case kLinkIpv6: case kLinkLinuxSll2:
      return true;
  }
  return false;
}

DecodeResult DecodePacket(int linkType, const uint8_t* data, size_t n, DecodedPacket* out) {
  *out = DecodedPacket();
  qv::ByteReader r(data, n);
  Network net = Network::kNone;
  DecodeResult result = ReadLink(linkType, &r, &net);
  if (result != DecodeResult::kOk) return result;
  size_t protocol = 0, wire = 0;
  result = net == Network::kIpv4 ? ReadIpv4(&r, out, &protocol, &wire) : ReadIpv6(&r, out, &protocol, &wire);
  if (result != DecodeResult::kOk) return result;
  if (protocol != 6 && protocol != 17) return DecodeResult::kOther;
  return ReadTransport(protocol, wire, &r, out);
}

}  // namespace mgfilter
