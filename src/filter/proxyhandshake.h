// What a program asks of a proxy before the bytes meant for the site behind
// it: an HTTP CONNECT request, a SOCKS5 greeting (then, for the username
// and password method, its sub-negotiation) and request, or a SOCKS4 or
// SOCKS4a request. Only the program's side is read: the proxy's replies
// between the messages are not part of these bytes. Reads only the n bytes
// given and takes any bytes at all.
#pragma once
#include <cstddef>
#include <cstdint>

#include "filter/engine.h"
#include "filter/textnorm.h"

namespace qv {

enum class ProxyKind { kNone, kHttpConnect, kSocks4, kSocks5 };

enum class HandshakeRead {
  kNone,      // no proxy handshake: the bytes are meant for the other end itself
  kCutShort,  // the beginning of one; what it named so far is in the target
  kWhole,     // a whole one, ProxyTarget::length bytes; the tunnel's bytes follow
  kOpaque,    // a SOCKS5 greeting offering only methods whose messages cannot be read
};

struct ProxyTarget {
  ProxyKind kind = ProxyKind::kNone;
  // The site's name, normalised as NormalizeHost does; empty when the
  // request named an address (or nothing readable). Only its first
  // nameLength bytes are set: a first send of every connection makes one.
  char name[kMaxHostLength + 1];
  size_t nameLength = 0;
  // The site's address when the request named one (family 0 otherwise),
  // and its port (0 until read).
  Address address;
  size_t length = 0;  // kWhole and kOpaque: the bytes of the handshake
  // The request names the site the tunnel reaches (CONNECT, SOCKS BIND),
  // not the program's own end (SOCKS5 UDP ASSOCIATE).
  bool site = false;

  ProxyTarget() { name[0] = '\0'; }
  // Back to the state above, the name's bytes left as they are.
  void Clear();
  bool Names() const { return site && (nameLength > 0 || address.family != 0); }
};

// The longest SOCKS4 user id and HTTP CONNECT authority taken; longer ones
// are no handshake of a client's.
constexpr size_t kMaxSocksUserId = 512;
constexpr size_t kMaxConnectAuthority = 512;

HandshakeRead ReadProxyHandshake(const uint8_t* data, size_t n, ProxyTarget* out);

// An IPv4 ("192.0.2.1") or IPv6 ("2001:db8::1", no brackets) address in
// text; false for anything else, names among them.
bool ParseAddressText(const char* text, size_t n, Address* out);

}  // namespace qv
