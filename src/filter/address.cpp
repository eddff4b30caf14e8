/*
 * Turns an Address into text: four bytes become dotted decimal, and sixteen bytes become eight hex
 * groups with one zero run shortened to "::". FormatEndpoint builds on FormatAddress, which uses
 * FormatIpv4 for the four-byte case. Any other family gives an empty string, which FormatEndpoint
 * passes on.
 */
#include "filter/address.h"

#include <cstdio>

namespace qv {

size_t FormatIpv4(const uint8_t b[4], char out[16]) {
  const int n = snprintf(out, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return n > 0 && n < 16 ? static_cast<size_t>(n) : 0;
}

std::string FormatAddress(const Address& a) {
  if (a.family == 4) {
    char text[16];
    return std::string(text, FormatIpv4(a.bytes, text));
  }
  if (a.family != 6) return std::string();
  unsigned groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = (a.bytes[2 * i] << 8) | a.bytes[2 * i + 1];
  // The longest run of two or more zero groups (the first of equal ones) becomes "::".
  int bestAt = -1, bestLength = 1;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int k = i;
    while (k < 8 && groups[k] == 0) ++k;
    if (k - i > bestLength) bestAt = i, bestLength = k - i;
    i = k;
  }
  std::string out;
  char part[8];
  for (int i = 0; i < 8; ++i) {
    if (i == bestAt) {
      out += "::";
      // For 2001:db8:0:0:0:0:0:1, bestAt is 2 and bestLength is 4, so i moves to 5 and the loop's
      // ++ resumes at group 7.
      i += bestLength - 1;
      continue;
    }
    // Skipping the separator after "::" keeps it from turning into ":::".
    if (!out.empty() && out.back() != ':') out += ':';
    snprintf(part, sizeof part, "%x", groups[i]);
    out += part;
  }
  return out;
}

std::string FormatEndpoint(const Address& a) {
  const std::string host = FormatAddress(a);
  if (host.empty()) return host;
  return (a.family == 6 ? "[" + host + "]" : host) + ":" + std::to_string(a.port);
}

}  // namespace qv
