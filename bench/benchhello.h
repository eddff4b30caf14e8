// A browser's TLS ClientHello record naming name, the smallest that the
// filter reads as one: the benches judge it as a browser's first send.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint8_t> BenchHello(const std::string& name) {
  const size_t n = name.size();
  std::vector<uint8_t> ext = {0, 0, 0, static_cast<uint8_t>(n + 5), 0, static_cast<uint8_t>(n + 3), 0, 0,
                              static_cast<uint8_t>(n)};
  ext.insert(ext.end(), name.begin(), name.end());
  std::vector<uint8_t> h = {3, 3};
  h.insert(h.end(), 32, 1);
  h.push_back(0);
  h.insert(h.end(), {0, 2, 0x13, 0x01, 1, 0, 0, static_cast<uint8_t>(ext.size())});
  h.insert(h.end(), ext.begin(), ext.end());
  std::vector<uint8_t> r = {22, 3, 1, 0, static_cast<uint8_t>(h.size() + 4), 1, 0, 0, static_cast<uint8_t>(h.size())};
  r.insert(r.end(), h.begin(), h.end());
  return r;
}
