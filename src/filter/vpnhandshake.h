// The first packets VPN clients send, known by the fields their protocols
// fix: a WireGuard handshake initiation, and an OpenVPN client's hard
// reset (versions 2 and 3) over UDP or framed by its length over TCP. The
// checks go past the first byte (other UDP protocols begin with 1 or '8'):
// lengths, reserved bytes and the counters a first packet carries. Read
// only the n bytes given, of any content.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qv {

// The WireGuard handshake initiation: 148 bytes, message type 1, three
// reserved zero bytes.
constexpr size_t kWireGuardInitiationLength = 148;
bool IsWireGuardInitiation(const uint8_t* data, size_t n);

// An OpenVPN P_CONTROL_HARD_RESET_CLIENT_V2 or _V3 packet, key id 0, as a
// datagram of its own.
bool IsOpenVpnClientReset(const uint8_t* data, size_t n);

// The same framed as OpenVPN does over TCP: a two-byte length, then the
// packet; the length must be met by the bytes given.
bool IsOpenVpnClientResetOverTcp(const uint8_t* data, size_t n);

// Either datagram.
inline bool IsVpnFirstDatagram(const uint8_t* data, size_t n) {
  return IsWireGuardInitiation(data, n) || IsOpenVpnClientReset(data, n);
}

}  // namespace qv
