// Builds the packets a QUIC client sends in its first flight, for tests and
// benches: Initial (and 0-RTT, Handshake) packets of version 1 or 2, sealed
// and header-protected as a client does. It derives its keys itself over the
// crypto interface alone, so it checks the filter's QUIC code rather than
// sharing it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

using Octets = std::vector<uint8_t>;

constexpr uint32_t kV1 = 0x00000001;
constexpr uint32_t kV2 = 0x6b3343cf;

enum class LongType { kInitial, kZeroRtt, kHandshake };

struct ClientKeys {
  uint8_t secret[32];
  uint8_t key[16];
  uint8_t iv[12];
  uint8_t hp[16];
};
// The client's Initial keys for a version and DCID; false without crypto.
bool DeriveClientKeys(uint32_t version, const Octets& dcid, ClientKeys* out);

// Frames of a packet's plaintext, in the order added.
class Frames {
 public:
  Frames& Crypto(uint64_t offset, const uint8_t* data, size_t length);
  // The piece [from, from + length) of a message that starts at stream offset 0.
  Frames& Piece(const Octets& message, size_t from, size_t length) {
    return Crypto(from, message.data() + from, length);
  }
  Frames& Ping();
  Frames& Padding(size_t count);
  Frames& Raw(const Octets& bytes);
  const Octets& bytes() const { return bytes_; }

 private:
  Octets bytes_;
};

struct Packet {
  uint32_t version = kV1;
  LongType type = LongType::kInitial;
  Octets dcid = {0x83, 0x94, 0xc8, 0xf0, 0x3e, 0x51, 0x57, 0x08};
  Octets scid = {0x5a, 0x5b, 0x5c, 0x5d};
  Octets token;                  // Initial only
  uint64_t packetNumber = 0;
  size_t packetNumberLength = 4;  // 1 to 4
  Octets keyDcid;                // the DCID the keys come from; empty: dcid
  uint8_t reservedBits = 0;     // the two reserved bits of the first byte
  Octets frames;
  // PADDING frames added so that the sealed packet has this many bytes
  // (when it would be shorter).
  size_t padTo = 0;
};

// The packet sealed and header-protected; empty without crypto.
Octets Seal(const Packet& packet);

// Packets one after another, then zero bytes up to size.
Octets Datagram(const std::vector<Octets>& packets, size_t size = 0);

// A TLS 1.3 ClientHello handshake message (type 1, 24-bit length, body) of
// about total bytes, like a browser's with a large post-quantum key share,
// whose server name extension holds name with its first byte at nameAt
// (as near as the layout allows). Answers the name's offset in nameOffset.
Octets LargeClientHello(const std::string& name, size_t total, size_t nameAt, size_t* nameOffset = nullptr);

// A browser's first flight: the message over two datagrams of size bytes,
// cut at `cut`; in each, the CRYPTO frames out of order in two pieces with
// a PING or PADDING frame between them. Packet numbers 0 and 1.
std::vector<Octets> TwoDatagramFlight(const Packet& base, const Octets& message, size_t cut, size_t size = 1250);

Octets Hex(const std::string& hex);

}  // namespace qvtest
