/*
 * Turns DNS server settings into short-form address texts and endpoints, each list free of
 * repeats. Text is cut at the first NUL and split on commas, semicolons, spaces, tabs and line
 * ends. Each piece goes through the address parser and formatter, so one address spelled two ways
 * becomes one entry. Every list stops growing at kMaxServers. IsLocalOrPlaceholder screens out
 * addresses that cannot serve as an upstream. EndpointOf prints endpoints, with brackets around
 * IPv6.
 */
#include "service/serverlist.h"

#include <algorithm>
#include <cstring>

#include "filter/address.h"
#include "filter/proxyhandshake.h"

namespace mgsvc {
namespace {

bool IsSeparator(char c) { return c == ',' || c == ' ' || c == ';' || c == '\t' || c == '\r' || c == '\n'; }

void Add(const qv::Address& a, ServerList* out) {
  // Add also skips a repeat and an address the formatter returns empty for.
  if (out->size() >= kMaxServers) return;
  const std::string text = qv::FormatAddress(a);
  if (!text.empty() && std::find(out->begin(), out->end(), text) == out->end()) out->push_back(text);
}

}  // namespace

ServerList ParseServerList(const char* text, size_t n) {
  ServerList out;
  if (!text) return out;
  const void* nul = memchr(text, 0, n);
  if (nul) n = static_cast<size_t>(static_cast<const char*>(nul) - text);
  size_t i = 0;
  while (i < n && out.size() < kMaxServers) {
    while (i < n && IsSeparator(text[i])) ++i;
    const size_t start = i;
    while (i < n && !IsSeparator(text[i])) ++i;
    qv::Address a;
    if (i > start && qv::ParseAddressText(text + start, i - start, &a)) Add(a, &out);
  }
  return out;
}

ServerList ParseServerBytes(const uint8_t* data, size_t n) {
  ServerList out;
  if (!data) return out;
  // The condition is written as a difference so it cannot overflow. With n = 40, groups at 0 and
  // 16 are read and the last 8 bytes are left.
  for (size_t at = 0; n - at >= 16 && out.size() < kMaxServers; at += 16) {
    qv::Address a;
    a.family = 6;
    memcpy(a.bytes, data + at, 16);
    Add(a, &out);
  }
  return out;
}

std::string JoinServers(const ServerList& servers) {
  std::string out;
  for (const std::string& s : servers) {
    if (!out.empty()) out += ',';
    out += s;
  }
  return out;
}

bool IsLocalOrPlaceholder(const std::string& server) {
  qv::Address a;
  if (!qv::ParseAddressText(server.data(), server.size(), &a)) return true;
  // IPv4 counts as local for 127.x.x.x or 0.0.0.0.
  if (a.family == 4) return a.bytes[0] == 127 || (a.bytes[0] | a.bytes[1] | a.bytes[2] | a.bytes[3]) == 0;
  static const uint8_t kZero[16] = {};
  static const uint8_t kSiteLocal[14] = {0xfe, 0xc0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0, 0};
  // Matches :: and ::1.
  if (memcmp(a.bytes, kZero, 15) == 0 && (a.bytes[15] == 0 || a.bytes[15] == 1)) return true;
  // Matches fec0:0:0:ffff::1 through ::3: bytes 0–13 as the table, byte 14 zero, byte 15 from 1 to
  // 3.
  if (memcmp(a.bytes, kSiteLocal, 14) == 0 && a.bytes[14] == 0 && a.bytes[15] >= 1 && a.bytes[15] <= 3) return true;
  // An IPv4 address written as IPv6 (::ffff:127.0.0.1) counts as itself.
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return memcmp(a.bytes, kMapped, 12) == 0 && (a.bytes[12] == 127 || (a.bytes[12] | a.bytes[13] | a.bytes[14] | a.bytes[15]) == 0);
}

std::vector<std::string> ParseEndpointList(const char* text, size_t n, uint16_t defaultPort) {
  std::vector<std::string> out;
  if (!text) return out;
  const void* nul = memchr(text, 0, n);
  if (nul) n = static_cast<size_t>(static_cast<const char*>(nul) - text);
  size_t i = 0;
  while (i < n && out.size() < kMaxServers) {
    while (i < n && IsSeparator(text[i])) ++i;
    const size_t start = i;
    while (i < n && !IsSeparator(text[i])) ++i;
    const char* p = text + start;
    size_t len = i - start;
    // An empty piece comes only from separators at the end of the text.
    if (len == 0) continue;
    // Where the address ends and the port begins.
    const char* host = p;
    size_t hostLen = len;
    const char* port = nullptr;
    size_t portLen = 0;
    if (p[0] == '[') {
      const void* close = memchr(p, ']', len);
      if (!close) continue;
      // For "[::1]:5353" the ']' is at index 4, giving host "::1" and after = 5, the ':' before
      // port "5353". "[::1]" alone has after == len, so it takes defaultPort.
      hostLen = static_cast<size_t>(static_cast<const char*>(close) - p) - 1;
      host = p + 1;
      const size_t after = hostLen + 2;
      if (after < len) {
        if (p[after] != ':') continue;
        port = p + after + 1;
        portLen = len - after - 1;
      } else if (after > len) {
        continue;
      }
    } else {
      const void* colon = memchr(p, ':', len);
      // One colon: IPv4 and a port; more: an IPv6 address on its own.
      if (colon && !memchr(static_cast<const char*>(colon) + 1, ':', len - (static_cast<const char*>(colon) - p) - 1)) {
        hostLen = static_cast<size_t>(static_cast<const char*>(colon) - p);
        port = p + hostLen + 1;
        portLen = len - hostLen - 1;
      }
    }
    uint32_t number = defaultPort;
    if (port) {
      // With at most five digits the number cannot overflow before the 65535 check. Port 0 is
      // refused as well.
      if (portLen == 0 || portLen > 5) continue;
      number = 0;
      bool digits = true;
      for (size_t k = 0; k < portLen; ++k) {
        if (port[k] < '0' || port[k] > '9') digits = false;
        else number = number * 10 + static_cast<uint32_t>(port[k] - '0');
      }
      if (!digits || number == 0 || number > 65535) continue;
    }
    qv::Address a;
    if (!qv::ParseAddressText(host, hostLen, &a)) continue;
    const std::string endpoint = EndpointOf(qv::FormatAddress(a), static_cast<uint16_t>(number));
    // Repeats are found after formatting, so "[::1]" and "[0::1]:53" (with default 53) are one
    // endpoint.
    if (std::find(out.begin(), out.end(), endpoint) == out.end()) out.push_back(endpoint);
  }
  return out;
}

std::string EndpointOf(const std::string& server, uint16_t port) {
  // Only a formatted IPv6 address contains a colon.
  const bool v6 = server.find(':') != std::string::npos;
  return (v6 ? "[" + server + "]" : server) + ":" + std::to_string(port);
}

}  // namespace mgsvc
