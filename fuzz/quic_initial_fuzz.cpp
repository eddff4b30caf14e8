// Plaintext frames sealed into valid client Initials and fed to a
// conversation, so that the frame walk and the CRYPTO reassembly are reached
// through real decryption. The first byte chooses the version (bit 0), the
// packet number length (bits 1-2) and whether each packet goes in a datagram
// of its own or all are coalesced into one (bit 3); then up to eight packets,
// each a two-byte length and that many bytes of frames.
#include <cstdint>
#include <vector>

#include "filter/protocols.h"
#include "filter/quicconversation.h"
#include "quicbuilder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  qvtest::Packet base;
  base.version = flags & 1 ? qvtest::kV2 : qvtest::kV1;
  base.packetNumberLength = ((flags >> 1) & 3) + 1u;
  const bool coalesce = flags & 8;
  std::vector<qvtest::Octets> packets;
  size_t at = 1;
  while (at + 2 <= size && packets.size() < 8) {
    size_t length = (size_t{data[at]} << 8) | data[at + 1];
    at += 2;
    if (length > size - at) length = size - at;
    qvtest::Packet p = base;
    p.frames.assign(data + at, data + at + length);
    p.packetNumber = packets.size();
    p.padTo = coalesce ? 0 : 1200;
    packets.push_back(qvtest::Seal(p));
    if (packets.back().empty()) __builtin_trap();  // no crypto natively
    at += length;
  }
  if (packets.empty()) return 0;  // a datagram of padding alone is no QUIC
  std::vector<qvtest::Octets> datagrams = coalesce ? std::vector<qvtest::Octets>{qvtest::Datagram(packets, 1200)} : packets;

  qv::QuicConversation c;
  for (const qvtest::Octets& d : datagrams) c.OnDatagram(d.data(), d.size());
  if (c.state() == qv::QuicState::kNotQuic) __builtin_trap();  // every packet is a genuine Initial
  if (c.state() == qv::QuicState::kHello) {
    const uint8_t* h = c.hello();
    const size_t n = c.helloLength();
    if (!h || n < 4 || n > qv::CryptoStream::kLimit || h[0] != 1 ||
        n != 4 + ((size_t{h[1]} << 16) | (size_t{h[2]} << 8) | h[3]))
      __builtin_trap();
    char name[qv::kMaxHostLength + 1];
    qv::ParseClientHelloServerName(h, n, name);
  } else if (c.hello() || c.helloLength()) {
    __builtin_trap();
  }
  return 0;
}
