// mgfilter's packet decoder over any bytes: the first byte picks the link
// type, the rest is the packet as a capture holds it.
#include <cstdint>
#include <vector>

#include "mgfilter/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int kLinks[] = {mgfilter::kLinkNull,     mgfilter::kLinkEthernet,  mgfilter::kLinkRaw,
                               mgfilter::kLinkLoop,     mgfilter::kLinkLinuxSll,  mgfilter::kLinkIpv4,
                               mgfilter::kLinkIpv6,     mgfilter::kLinkLinuxSll2, 147 /* one it does not know */};
  if (size < 1) return 0;
  const int link = kLinks[data[0] % (sizeof kLinks / sizeof kLinks[0])];
  // Exactly the packet's bytes, so a read past them is caught.
  std::vector<uint8_t> packet(data + 1, data + size);
  mgfilter::DecodedPacket p;
  if (mgfilter::DecodePacket(link, packet.data(), packet.size(), &p) != mgfilter::DecodeResult::kOk) return 0;
  const uint8_t* end = packet.data() + packet.size();
  if (p.captured > p.length) __builtin_trap();
  if (p.captured && (p.payload < packet.data() || p.payload + p.captured > end)) __builtin_trap();
  if (p.source.family != 4 && p.source.family != 6) __builtin_trap();
  return 0;
}
