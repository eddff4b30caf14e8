/*
 * Builds, byte for byte, the first message a client sends to carry a host name: a TLS handshake
 * record holding a ClientHello, a DNS query packet, and an HTTP/1.1 GET request. Small writers
 * append big-endian integers of one, two or three bytes to a vector. Each message is built inside
 * out, body first, so that its length is known when the header that counts it is written. The
 * random and session id are fixed patterns, so the same name always gives the same hello.
 */
#include "mgfilter/carried.h"

namespace mgfilter {

namespace {

// Keeps only the low byte of x; the wider writers call it with shifted values, so U16 of 0x1234
// appends 0x12 and then 0x34.
void U8(std::vector<uint8_t>& v, size_t x) { v.push_back(static_cast<uint8_t>(x & 0xFF)); }
void U16(std::vector<uint8_t>& v, size_t x) {
  U8(v, x >> 8);
  U8(v, x);
}
void U24(std::vector<uint8_t>& v, size_t x) {
  U8(v, x >> 16);
  U16(v, x);
}
void Append(std::vector<uint8_t>& v, const std::vector<uint8_t>& more) { v.insert(v.end(), more.begin(), more.end()); }

// An extension: its type, its length, its body.
void Extension(std::vector<uint8_t>& v, size_t type, const std::vector<uint8_t>& body) {
  U16(v, type);
  U16(v, body.size());
  Append(v, body);
}

}  // namespace

std::vector<uint8_t> TlsClientHello(const std::string& serverName) {
  std::vector<uint8_t> extensions;
  std::vector<uint8_t> sni;
  // The list holds one entry: a type byte, a two-byte name length and the name, hence the name's
  // size plus 3; for "a.com" the list length is 8.
  U16(sni, serverName.size() + 3);  // the list
  U8(sni, 0);                       // a host name
  U16(sni, serverName.size());
  sni.insert(sni.end(), serverName.begin(), serverName.end());
  Extension(extensions, 0, sni);
  Extension(extensions, 10, {0, 4, 0, 29, 0, 23});                 // groups: x25519, secp256r1
  Extension(extensions, 13, {0, 4, 4, 3, 8, 4});                   // signatures
  Extension(extensions, 16, {0, 12, 2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'});  // ALPN
  Extension(extensions, 43, {4, 3, 4, 3, 3});                      // versions: TLS 1.3, 1.2

  std::vector<uint8_t> hello;
  U16(hello, 0x0303);
  for (int i = 0; i < 32; ++i) U8(hello, 0x5A ^ i);  // random
  U8(hello, 32);                                     // session id
  for (int i = 0; i < 32; ++i) U8(hello, 0xA5 ^ i);
  const std::vector<uint8_t> suites = {0x13, 0x01, 0x13, 0x02, 0x13, 0x03, 0xC0, 0x2B, 0xC0, 0x2F};
  U16(hello, suites.size());
  Append(hello, suites);
  U8(hello, 1);  // compression: none
  U8(hello, 0);
  U16(hello, extensions.size());
  Append(hello, extensions);

  // The handshake header counts its body in three bytes and the record header counts its body in
  // two, so each is written after its body is complete.
  std::vector<uint8_t> message;
  U8(message, 1);  // ClientHello
  U24(message, hello.size());
  Append(message, hello);
  std::vector<uint8_t> record;
  U8(record, 22);  // handshake
  U16(record, 0x0301);
  U16(record, message.size());
  Append(record, message);
  return record;
}

bool DnsQuery(const std::string& name, uint16_t id, std::vector<uint8_t>* out) {
  std::vector<uint8_t> q;
  U16(q, id);
  U16(q, 0x0100);  // a standard query, recursion desired
  U16(q, 1);       // one question
  U16(q, 0);
  U16(q, 0);
  U16(q, 0);
  std::string n = name;
  // Only one trailing dot is dropped, so "example.com." encodes as "example.com"; a second dot
  // leaves an empty label, and the call fails.
  if (!n.empty() && n.back() == '.') n.pop_back();
  // Starts at 1 for the closing zero byte. Each label adds its length byte and its own bytes, so
  // "a.bc" counts 1 + 2 + 3 = 6.
  size_t encoded = 1;
  size_t start = 0;
  // The <= lets the last label, which ends at the string's end, be read; start then passes the
  // size and the loop stops. An empty name, or a leading or doubled dot, yields a zero-length
  // label.
  while (start <= n.size()) {
    size_t dot = n.find('.', start);
    if (dot == std::string::npos) dot = n.size();
    const size_t label = dot - start;
    if (label == 0 || label > 63) return false;
    encoded += label + 1;
    U8(q, label);
    q.insert(q.end(), n.begin() + static_cast<long>(start), n.begin() + static_cast<long>(dot));
    start = dot + 1;
  }
  if (encoded > 255) return false;
  U8(q, 0);
  U16(q, 1);  // A
  U16(q, 1);  // IN
  *out = std::move(q);
  return true;
}

std::vector<uint8_t> HttpGet(const std::string& host) {
  const std::string request = "GET / HTTP/1.1\r\nHost: " + host + "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
  return std::vector<uint8_t>(request.begin(), request.end());
}

}  // namespace mgfilter
