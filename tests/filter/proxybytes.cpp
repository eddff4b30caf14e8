/*
 * Builds the first messages that clients send to SOCKS and HTTP proxies and to VPN servers, for
 * tests to feed to flows. Small helpers append big-endian 16-bit fields, strings and other
 * vectors, and Join concatenates whole messages so that handshakes can be chained, as Socks5
 * chains its greeting and its request. Fields that carry keys, MACs or encrypted data are filled
 * by Filler, which gives the same bytes on every run so that failures reproduce.
 */
#include "proxybytes.h"

namespace qvtest {

namespace {

// Writes the high byte first; only the low 16 bits of x are kept, so a size above 65535 wraps.
void Put16(ByteVector& v, size_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}

void Append(ByteVector& v, const std::string& s) { v.insert(v.end(), s.begin(), s.end()); }
void Append(ByteVector& v, const ByteVector& more) {
  for (uint8_t b : more) v.push_back(b);
}

// Bytes that look random and are the same at every run.
ByteVector Filler(size_t n, uint8_t seed) {
  ByteVector v(n);
  // Each seed starts its own state; every byte is the top eight bits of the state after one linear
  // congruential step, so the same seed and length always give the same bytes.
  uint32_t x = 0x9E3779B9u * (seed + 1u);
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return v;
}

}  // namespace

// Concatenates the parts in the order given; an empty list gives an empty vector.
ByteVector Join(std::initializer_list<ByteVector> parts) {
  ByteVector v;
  for (const ByteVector& p : parts) Append(v, p);
  return v;
}

ByteVector Socks5Greeting(std::initializer_list<uint8_t> methods) {
  // Version 5, then a one-byte count of methods; more than 255 methods would wrap the count.
  ByteVector v = {5, static_cast<uint8_t>(methods.size())};
  Append(v, ByteVector(methods));
  return v;
}

ByteVector Socks5Password(const std::string& user, const std::string& password) {
  // Sub-negotiation version 1; each length is a single byte, so a user or password longer than 255
  // wraps.
  ByteVector v = {1, static_cast<uint8_t>(user.size())};
  Append(v, user);
  v.push_back(static_cast<uint8_t>(password.size()));
  Append(v, password);
  return v;
}

ByteVector Socks5Request(const std::string& host, uint16_t port, uint8_t command) {
  // Version 5, the command, a reserved zero, address type 3 and the name's length in one byte,
  // followed by the name and the big-endian port.
  ByteVector v = {5, command, 0, 3, static_cast<uint8_t>(host.size())};
  Append(v, host);
  Put16(v, port);
  return v;
}

ByteVector Socks5RequestTo(const ByteVector& address, uint16_t port, uint8_t command) {
  // Any address that is not 4 bytes long gets type 4, so callers must pass exactly 16 bytes for
  // IPv6.
  ByteVector v = {5, command, 0, static_cast<uint8_t>(address.size() == 4 ? 1 : 4)};
  Append(v, address);
  Put16(v, port);
  return v;
}

// Uses the default greeting, which offers only method 0, and command 1.
ByteVector Socks5(const std::string& host, uint16_t port) { return Join({Socks5Greeting(), Socks5Request(host, port)}); }

ByteVector Socks4(const ByteVector& ipv4, uint16_t port, const std::string& user) {
  // Version 4 and command 1, then the port, the four address bytes and the user name ended by a
  // zero byte.
  ByteVector v = {4, 1};
  Put16(v, port);
  Append(v, ipv4);
  Append(v, user);
  v.push_back(0);
  return v;
}

ByteVector Socks4a(const std::string& host, uint16_t port, const std::string& user) {
  ByteVector v = Socks4({0, 0, 0, 1}, port, user);
  Append(v, host);
  v.push_back(0);
  return v;
}

ByteVector Connect(const std::string& authority) {
  ByteVector v;
  // The authority goes both into the request line and into the Host header.
  Append(v, "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                "\r\nUser-Agent: curl/7.88.1\r\nProxy-Connection: Keep-Alive\r\n\r\n");
  return v;
}

ByteVector WireGuardInitiation() {
  // A first byte of 1 followed by three zero bytes; with the 144 filler bytes the packet totals
  // 148, and the tests treat any other length or a nonzero reserved byte as a different packet.
  ByteVector v = {1, 0, 0, 0};
  Append(v, Filler(144, 1));  // sender index, keys, timestamp, MACs
  return v;
}

ByteVector OpenVpnReset(OpenVpnWrap wrap) {
  // The first byte takes one value for tls-crypt-v2 and another for every other wrap; a test sets
  // its low bit to give the reset a different key id.
  ByteVector v = {static_cast<uint8_t>(wrap == OpenVpnWrap::kTlsCryptV2 ? 0x50 : 0x38)};
  Append(v, Filler(8, 2));  // session id
  const ByteVector replay = {0, 0, 0, 1, 0x6a, 0x1b, 0x2c, 0x3d};  // packet id 1, the time
  // No acknowledgement, message 0, OpenVPN 2.6's early negotiation flags.
  const ByteVector fields = {0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 1};
  switch (wrap) {
    case OpenVpnWrap::kNone:
      Append(v, fields);
      break;
    case OpenVpnWrap::kTlsAuth: {
      const ByteVector hmac = Filler(20, 3);
      // With tls-auth, the HMAC and the replay fields come before the plain fields.
      v = Join({v, hmac, replay, fields});
      break;
    }
    case OpenVpnWrap::kTlsCrypt:
    case OpenVpnWrap::kTlsCryptV2: {
      ByteVector counter = replay;
      if (wrap == OpenVpnWrap::kTlsCryptV2) counter[0] = 0x0f;  // as OpenVPN 2.6 sends it: early negotiation
      v = Join({v, counter, Filler(32, 4), Filler(5, 5)});  // tag, then the fields encrypted
      if (wrap == OpenVpnWrap::kTlsCryptV2) {
        ByteVector wrapped = Filler(32 + 265, 6);  // tag and the client's key with its metadata
        // The appended length counts its own two bytes: 297 filler bytes give 299.
        Put16(wrapped, wrapped.size() + 2);
        v = Join({v, wrapped});
      }
      break;
    }
  }
  return v;
}

ByteVector OverTcp(const ByteVector& packet) {
  ByteVector v;
  // The two-byte length prefix covers only the packet, not itself.
  Put16(v, packet.size());
  Append(v, packet);
  return v;
}

}  // namespace qvtest
