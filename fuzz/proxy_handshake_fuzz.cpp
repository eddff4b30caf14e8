// The proxy handshake reader over any bytes: it reads nothing past them, a
// whole handshake ends within them and reads the same from its own bytes
// alone, its beginnings are cut short, and what it names is a normalised
// name or an address that reads back as itself.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filter/address.h"
#include "filter/proxyhandshake.h"

namespace {

bool SameTarget(const qv::ProxyTarget& a, const qv::ProxyTarget& b) {
  return a.kind == b.kind && a.nameLength == b.nameLength && memcmp(a.name, b.name, a.nameLength) == 0 &&
         a.address.family == b.address.family && a.address.port == b.address.port &&
         memcmp(a.address.bytes, b.address.bytes, 16) == 0 && a.site == b.site;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the bytes, so that a read past them is caught.
  const std::vector<uint8_t> bytes(data, data + size);
  const uint8_t* p = bytes.empty() ? nullptr : bytes.data();
  qv::ProxyTarget t;
  const qv::HandshakeRead read = qv::ReadProxyHandshake(p, size, &t);
  if (read == qv::HandshakeRead::kNone && (t.kind != qv::ProxyKind::kNone || t.Names())) __builtin_trap();
  if (t.nameLength) {
    // Normalised already: the same again, but for one more trailing dot
    // that NormalizeHost leaves of two.
    char again[qv::kMaxHostLength + 1];
    const size_t n = qv::NormalizeHost(t.name, t.nameLength, again);
    if (t.nameLength > qv::kMaxHostLength || (n != t.nameLength && n + 1 != t.nameLength) ||
        memcmp(again, t.name, n) != 0 || t.address.family != 0)
      __builtin_trap();
  }
  if (t.address.family != 0) {
    const std::string text = qv::FormatAddress(t.address);
    qv::Address back;
    back.port = t.address.port;
    if (!qv::ParseAddressText(text.data(), text.size(), &back) || back.family != t.address.family ||
        memcmp(back.bytes, t.address.bytes, 16) != 0)
      __builtin_trap();
  }
  if (read == qv::HandshakeRead::kWhole || read == qv::HandshakeRead::kOpaque) {
    if (t.length == 0 || t.length > size) __builtin_trap();
    // The handshake's own bytes read the same; shorter ones are cut short.
    const std::vector<uint8_t> own(bytes.begin(), bytes.begin() + static_cast<long>(t.length));
    qv::ProxyTarget alone;
    const qv::HandshakeRead again = qv::ReadProxyHandshake(own.data(), own.size(), &alone);
    if (t.Names() && (again != read || alone.length != t.length || !SameTarget(alone, t))) __builtin_trap();
    for (size_t n : {t.length - 1, t.length / 2}) {
      if (n == 0) continue;
      const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(n));
      if (qv::ReadProxyHandshake(part.data(), part.size(), &alone) != qv::HandshakeRead::kCutShort) __builtin_trap();
    }
  }
  // Any text as an address: one that reads is written back the same way.
  if (size <= 64) {
    qv::Address a;
    if (qv::ParseAddressText(reinterpret_cast<const char*>(p), size, &a)) {
      const std::string text = qv::FormatAddress(a);
      qv::Address b;
      if (!qv::ParseAddressText(text.data(), text.size(), &b) || memcmp(a.bytes, b.bytes, 16) != 0) __builtin_trap();
    }
  }
  return 0;
}
