/*
 * Turns a dotted name into DNS labels, each part after its length byte, then a closing zero byte.
 */
#include "dnsbytes.h"

namespace qvtest {

std::string DnsLabels(const std::string& dotted) {
  std::string out;
  size_t at = 0;
  while (at < dotted.size()) {
    size_t dot = dotted.find('.', at);
    if (dot == std::string::npos) dot = dotted.size();
    out += static_cast<char>(dot - at);
    out += dotted.substr(at, dot - at);
    at = dot + 1;
  }
  return out + '\0';
}

}  // namespace qvtest
