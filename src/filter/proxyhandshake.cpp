#include "filter/proxyhandshake.h"

#include <cstring>

#include "filter/bytereader.h"

namespace qv {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseIpv4(const char* s, size_t n, uint8_t out[4]) {
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= n || s[i] != '.') return false;
      ++i;
    }
    size_t digits = 0;
    unsigned v = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9' && digits < 3) v = v * 10 + static_cast<unsigned>(s[i++] - '0'), ++digits;
    if (digits == 0 || v > 255) return false;
    out[part] = static_cast<uint8_t>(v);
  }
  return i == n;
}

// Groups of up to four hex digits split by ':', at most one "::", an IPv4
// address in the last 32 bits allowed.
bool ParseIpv6(const char* s, size_t n, uint8_t out[16]) {
  uint8_t head[16] = {}, tail[16] = {};
  size_t headLength = 0, tailLength = 0;
  bool gap = false;
  size_t i = 0;
  if (n >= 2 && s[0] == ':' && s[1] == ':') {
    gap = true;
    i = 2;
  } else if (n >= 1 && s[0] == ':') {
    return false;
  }
  while (i < n) {
    uint8_t* group = gap ? tail : head;
    size_t& length = gap ? tailLength : headLength;
    // An IPv4 address ends it: it is the last group of all.
    size_t end = i;
    while (end < n && s[end] != ':') ++end;
    if (end == n && memchr(s + i, '.', n - i)) {
      if (headLength + tailLength + 4 > 16 || !ParseIpv4(s + i, n - i, group + length)) return false;
      length += 4;
      i = n;
      break;
    }
    size_t digits = 0;
    unsigned v = 0;
    int d;
    while (i < n && digits < 4 && (d = HexDigit(s[i])) >= 0) v = (v << 4) | static_cast<unsigned>(d), ++i, ++digits;
    if (digits == 0 || headLength + tailLength + 2 > 16) return false;
    group[length++] = static_cast<uint8_t>(v >> 8);
    group[length++] = static_cast<uint8_t>(v);
    if (i == n) break;
    if (s[i] != ':') return false;
    ++i;
    if (i < n && s[i] == ':') {
      if (gap) return false;
      gap = true;
      ++i;
    } else if (i == n) {
      return false;  // a single ':' at the end
    }
  }
  if (gap ? headLength + tailLength > 14 : headLength != 16) return false;
  memset(out, 0, 16);
  memcpy(out, head, headLength);
  memcpy(out + 16 - tailLength, tail, tailLength);
  return true;
}

// The name or address of a request into the target: an address in text is
// taken as the address it is, as the proxy takes it.
void SetHost(const char* host, size_t n, ProxyTarget* out) {
  out->nameLength = 0;
  out->name[0] = '\0';
  if (ParseAddressText(host, n, &out->address)) return;
  out->nameLength = NormalizeHost(host, n, out->name);
}

void SetAddress(const uint8_t* bytes, int family, ProxyTarget* out) {
  const uint16_t port = out->address.port;
  Address a;
  a.family = family;
  memcpy(a.bytes, bytes, family == 4 ? 4 : 16);
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (family == 6 && memcmp(a.bytes, kMapped, 12) == 0) {
    a.family = 4;
    memmove(a.bytes, a.bytes + 12, 4);
    memset(a.bytes + 4, 0, 12);
  }
  a.port = port;
  out->address = a;
}

size_t Offset(const ByteReader& r, const uint8_t* start) { return static_cast<size_t>(r.data() - start); }

// SOCKS4: version 4, command, port, IPv4 address, user id ending in NUL;
// SOCKS4a: the address 0.0.0.x (x not 0), then the name ending in NUL.
HandshakeRead ReadSocks4(const uint8_t* data, size_t n, ProxyTarget* out) {
  out->kind = ProxyKind::kSocks4;
  ByteReader r(data, n);
  size_t version = 0, command = 0, port = 0;
  r.U8(&version);
  if (!r.U8(&command)) return HandshakeRead::kCutShort;
  if (command != 1 && command != 2) return HandshakeRead::kNone;
  out->site = true;
  if (!r.U16(&port)) return HandshakeRead::kCutShort;
  const uint8_t* ip = r.Take(4);
  if (!ip) return HandshakeRead::kCutShort;
  out->address.port = static_cast<uint16_t>(port);
  const bool named = ip[0] == 0 && ip[1] == 0 && ip[2] == 0 && ip[3] != 0;
  if (!named) SetAddress(ip, 4, out);
  // Each field ends in a NUL within its bound.
  const uint8_t* nul = static_cast<const uint8_t*>(memchr(r.data(), 0, r.left()));
  if (!nul) return r.left() > kMaxSocksUserId ? HandshakeRead::kNone : HandshakeRead::kCutShort;
  if (static_cast<size_t>(nul - r.data()) > kMaxSocksUserId) return HandshakeRead::kNone;
  r.Skip(static_cast<size_t>(nul - r.data()) + 1);
  if (named) {
    const uint8_t* end = static_cast<const uint8_t*>(memchr(r.data(), 0, r.left()));
    const size_t maxName = kMaxHostLength + 1;  // a trailing dot
    if (!end) return r.left() > maxName ? HandshakeRead::kNone : HandshakeRead::kCutShort;
    const size_t nameLength = static_cast<size_t>(end - r.data());
    if (nameLength > maxName) return HandshakeRead::kNone;
    SetHost(reinterpret_cast<const char*>(r.data()), nameLength, out);
    r.Skip(nameLength + 1);
  }
  out->length = Offset(r, data);
  return HandshakeRead::kWhole;
}

// The SOCKS5 request after the greeting: version 5, command, a reserved
// zero, the address type and address, the port. False when the bytes are
// something else; *cut when they are a request cut short.
bool ReadSocks5Request(ByteReader* r, ProxyTarget* out, bool* cut) {
  *cut = false;
  ByteReader at = *r;
  size_t version = 0, command = 0, reserved = 0, type = 0, port = 0;
  if (!at.U8(&version) || version != 5) return false;
  if (!at.U8(&command)) return *cut = true, false;
  if (command < 1 || command > 3) return false;
  if (!at.U8(&reserved)) return *cut = true, false;
  if (reserved != 0) return false;
  if (!at.U8(&type)) return *cut = true, false;
  const uint8_t* host = nullptr;
  size_t hostLength = 0;
  switch (type) {
    case 1: hostLength = 4; break;
    case 4: hostLength = 16; break;
    case 3:
      if (!at.U8(&hostLength)) return *cut = true, false;
      break;
    default:
      return false;
  }
  if (!(host = at.Take(hostLength)) || !at.U16(&port)) return *cut = true, false;
  out->site = command != 3;
  out->address.port = static_cast<uint16_t>(port);
  if (type == 3) SetHost(reinterpret_cast<const char*>(host), hostLength, out);
  else SetAddress(host, type == 1 ? 4 : 6, out);
  *r = at;
  return true;
}

// SOCKS5: the greeting (version 5, the count of methods, the methods),
// then for the username and password method its sub-negotiation (version
// 1, the name and the password, each after its length byte), then the
// request. Which method the proxy chose is in its reply, not here: a
// sub-negotiation comes when one is offered and the next byte begins one.
HandshakeRead ReadSocks5(const uint8_t* data, size_t n, ProxyTarget* out) {
  out->kind = ProxyKind::kSocks5;
  ByteReader r(data, n);
  size_t version = 0, count = 0;
  r.U8(&version);
  if (!r.U8(&count)) return HandshakeRead::kCutShort;
  if (count == 0) return HandshakeRead::kNone;
  const uint8_t* methods = r.Take(count);
  if (!methods) return HandshakeRead::kCutShort;
  const bool none = memchr(methods, 0x00, count) != nullptr;
  const bool password = memchr(methods, 0x02, count) != nullptr;
  if (!none && !password) {
    out->length = Offset(r, data);
    return HandshakeRead::kOpaque;
  }
  if (r.empty()) return HandshakeRead::kCutShort;
  if (password && r.data()[0] == 0x01) {
    ByteReader at = r;
    size_t subVersion = 0, userLength = 0, passwordLength = 0;
    at.U8(&subVersion);
    if (!at.U8(&userLength) || !at.Skip(userLength) || !at.U8(&passwordLength) || !at.Skip(passwordLength))
      return HandshakeRead::kCutShort;
    r = at;
    if (r.empty()) return HandshakeRead::kCutShort;
  }
  bool cut = false;
  if (ReadSocks5Request(&r, out, &cut)) {
    out->length = Offset(r, data);
    return HandshakeRead::kWhole;
  }
  if (cut) return HandshakeRead::kCutShort;
  // Something other than a request follows: the handshake ends before it,
  // having named nothing, and what follows is read as the tunnel's own.
  out->length = Offset(r, data);
  return HandshakeRead::kWhole;
}

// "CONNECT host:port HTTP/1.1", header lines, an empty line.
HandshakeRead ReadConnect(const uint8_t* data, size_t n, ProxyTarget* out) {
  static const char kMethod[] = "CONNECT ";
  const size_t methodLength = sizeof kMethod - 1;
  out->kind = ProxyKind::kHttpConnect;
  if (memcmp(data, kMethod, n < methodLength ? n : methodLength) != 0) return HandshakeRead::kNone;
  if (n <= methodLength) return HandshakeRead::kCutShort;
  const char* p = reinterpret_cast<const char*>(data);
  size_t end = methodLength;
  while (end < n && p[end] != ' ' && p[end] != '\r' && p[end] != '\n') ++end;
  const size_t authorityLength = end - methodLength;
  if (authorityLength > kMaxConnectAuthority || authorityLength == 0) return HandshakeRead::kNone;
  if (end == n) return HandshakeRead::kCutShort;
  if (p[end] != ' ') return HandshakeRead::kNone;
  static const char kVersion[] = " HTTP/";
  const size_t versionLength = sizeof kVersion - 1;
  const size_t have = n - end < versionLength ? n - end : versionLength;
  if (memcmp(p + end, kVersion, have) != 0) return HandshakeRead::kNone;

  // The authority: "[v6]:port", or a name or IPv4 address and ":port".
  const char* a = p + methodLength;
  size_t hostStart = 0, hostEnd = authorityLength, portStart = authorityLength;
  if (a[0] == '[') {
    const void* close = memchr(a, ']', authorityLength);
    if (!close) return HandshakeRead::kNone;
    hostStart = 1;
    hostEnd = static_cast<size_t>(static_cast<const char*>(close) - a);
    portStart = hostEnd + 1;
    if (portStart < authorityLength && a[portStart] != ':') return HandshakeRead::kNone;
  } else {
    for (size_t i = authorityLength; i > 0; --i)
      if (a[i - 1] == ':') {
        hostEnd = portStart = i - 1;
        break;
      }
  }
  if (portStart < authorityLength) {
    size_t port = 0, digits = 0;
    for (size_t i = portStart + 1; i < authorityLength; ++i, ++digits) {
      if (a[i] < '0' || a[i] > '9' || digits == 5) return HandshakeRead::kNone;
      port = port * 10 + static_cast<size_t>(a[i] - '0');
    }
    if (digits == 0 || port > 65535) return HandshakeRead::kNone;
    out->address.port = static_cast<uint16_t>(port);
  }
  out->site = true;
  if (a[0] == '[') {
    Address v6;
    if (ParseAddressText(a + hostStart, hostEnd - hostStart, &v6) && v6.family != 0) {
      const uint16_t port = out->address.port;
      out->address = v6;
      out->address.port = port;
    }
  } else {
    SetHost(a + hostStart, hostEnd - hostStart, out);
  }
  // The tunnel begins after the empty line that ends the headers.
  for (size_t i = end; i < n; ++i) {
    if (p[i] != '\n') continue;
    if (i + 1 < n && p[i + 1] == '\n') {
      out->length = i + 2;
      return HandshakeRead::kWhole;
    }
    if (i + 2 < n && p[i + 1] == '\r' && p[i + 2] == '\n') {
      out->length = i + 3;
      return HandshakeRead::kWhole;
    }
  }
  return HandshakeRead::kCutShort;
}

}  // namespace

bool ParseAddressText(const char* text, size_t n, Address* out) {
  if (!text || n == 0 || n > 45) return false;
  uint8_t bytes[16];
  ProxyTarget t;
  if (ParseIpv4(text, n, bytes)) {
    SetAddress(bytes, 4, &t);
  } else if (memchr(text, ':', n) && ParseIpv6(text, n, bytes)) {
    SetAddress(bytes, 6, &t);
  } else {
    return false;
  }
  t.address.port = out->port;
  *out = t.address;
  return true;
}

void ProxyTarget::Clear() {
  kind = ProxyKind::kNone;
  name[0] = '\0';
  nameLength = 0;
  address = Address();
  length = 0;
  site = false;
}

HandshakeRead ReadProxyHandshake(const uint8_t* data, size_t n, ProxyTarget* out) {
  out->Clear();
  if (!data || n == 0) return HandshakeRead::kNone;
  HandshakeRead read = HandshakeRead::kNone;
  switch (data[0]) {
    case 4: read = ReadSocks4(data, n, out); break;
    case 5: read = ReadSocks5(data, n, out); break;
    case 'C': read = ReadConnect(data, n, out); break;
    default: break;
  }
  if (read == HandshakeRead::kNone) out->Clear();
  return read;
}

}  // namespace qv
