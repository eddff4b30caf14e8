// The VPN first-packet checks over any bytes: they read nothing past them,
// a WireGuard initiation has its one length, an OpenVPN reset framed for
// TCP is the same reset unframed, and no DNS query is taken for one.
#include <cstdint>
#include <vector>

#include "filter/dnsmessage.h"
#include "filter/vpnhandshake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
  if (qv::IsWireGuardInitiation(p, size) && size != qv::kWireGuardInitiationLength) __builtin_trap();
  const bool reset = qv::IsOpenVpnClientReset(p, size);
  if (reset) {
    qv::DnsQuestion q;
    char name[qv::kMaxHostLength + 1];
    if (qv::ParseDnsQuestion(p, size, false, &q, name)) __builtin_trap();
    if (p[0] != 0x38 && p[0] != 0x50) __builtin_trap();
  }
  if (qv::IsOpenVpnClientResetOverTcp(p, size)) {
    const size_t length = (size_t{p[0]} << 8) | p[1];
    if (length + 2 > size) __builtin_trap();
    const std::vector<uint8_t> inner(p + 2, p + 2 + length);
    if (!qv::IsOpenVpnClientReset(inner.data(), inner.size())) __builtin_trap();
  }
  // The datagram framed for TCP reads as the same.
  if (size <= 0xFFFF) {
    std::vector<uint8_t> framed = {static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    framed.insert(framed.end(), bytes.begin(), bytes.end());
    if (qv::IsOpenVpnClientResetOverTcp(framed.data(), framed.size()) != reset) __builtin_trap();
  }
  return 0;
}
