#include "filter/vpnhandshake.h"

#include "filter/bytereader.h"
#include "filter/dnsmessage.h"

namespace qv {

namespace {

constexpr uint8_t kHardResetClientV2 = 7 << 3;   // opcode 7, key id 0
constexpr uint8_t kHardResetClientV3 = 10 << 3;  // opcode 10, key id 0
// What a first packet may carry after its fields: OpenVPN 2.6's early
// negotiation flags, little more.
constexpr size_t kMaxResetPayload = 64;

bool Zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// The replay counter of tls-auth and tls-crypt: a small count from 1 (a
// hard reset sent again counts on), then the time. OpenVPN 2.6 sets the
// top byte to 0x0f in a tls-crypt-v2 reset, to say it can negotiate early.
bool FirstPacketId(ByteReader* r) {
  const uint8_t* id = r->Take(4);
  return id && (id[0] == 0 || id[0] == 0x0f) && id[1] == 0 && id[2] == 0 && id[3] != 0 && r->Skip(4);
}

// The reliable layer's fields of a first control packet: no acknowledgement,
// message number 0, at most a few bytes after.
bool FirstControlFields(ByteReader r) {
  const uint8_t* f = r.Take(5);
  return f && Zero(f, 5) && r.left() <= kMaxResetPayload;
}

bool OpenVpnResetFields(const uint8_t* data, size_t n) {
  ByteReader r(data, n);
  size_t opcode = 0;
  if (!r.U8(&opcode) || (opcode != kHardResetClientV2 && opcode != kHardResetClientV3)) return false;
  const uint8_t* session = r.Take(8);
  if (!session || Zero(session, 8)) return false;
  // No wrapping: the reliable layer's fields at once (version 2 only).
  if (opcode == kHardResetClientV2 && FirstControlFields(r)) return true;
  // tls-auth: an HMAC of one of the digests' sizes, the replay counter,
  // then the fields in the clear.
  static const size_t kDigestSizes[] = {16, 20, 28, 32, 48, 64};  // MD5 .. SHA-512
  if (opcode == kHardResetClientV2) {
    for (size_t digest : kDigestSizes) {
      ByteReader at = r;
      if (at.Skip(digest) && FirstPacketId(&at) && FirstControlFields(at)) return true;
    }
  }
  // tls-crypt: the replay counter, a 32-byte tag, the fields encrypted;
  // version 3 (tls-crypt-v2) ends in the client's wrapped key, whose last
  // two bytes give its own length.
  ByteReader at = r;
  if (!FirstPacketId(&at) || !at.Skip(32) || at.left() < 5) return false;
  if (opcode == kHardResetClientV2) return at.left() <= 5 + kMaxResetPayload;
  const size_t wrapped = (size_t{data[n - 2]} << 8) | data[n - 1];
  return wrapped >= 32 + 2 && at.left() >= 5 + wrapped && at.left() <= 5 + kMaxResetPayload + wrapped;
}

}  // namespace

bool IsWireGuardInitiation(const uint8_t* data, size_t n) {
  return data && n == kWireGuardInitiationLength && data[0] == 1 && data[1] == 0 && data[2] == 0 && data[3] == 0;
}

bool IsOpenVpnClientReset(const uint8_t* data, size_t n) {
  if (!OpenVpnResetFields(data, n)) return false;
  // A DNS query (LLMNR's among them) whose id begins with the opcode's
  // byte may have the tls-crypt fields by chance; a reset is never a query.
  DnsQuestion q;
  char name[kMaxHostLength + 1];
  return !ParseDnsQuestion(data, n, false, &q, name);
}

bool IsOpenVpnClientResetOverTcp(const uint8_t* data, size_t n) {
  ByteReader r(data, n);
  size_t length = 0;
  if (!r.U16(&length)) return false;
  const uint8_t* packet = r.Take(length);
  return packet && IsOpenVpnClientReset(packet, length);
}

}  // namespace qv
