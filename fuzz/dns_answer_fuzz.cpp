// The DNS question reader and the answer builder over any bytes: an answer
// is made only for a query, and holds its id and question and nothing else.
#include <cstdint>
#include <cstring>
#include <string>

#include "filter/dnsmessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool tcp : {false, true}) {
    qv::DnsQuestion q;
    char name[qv::kMaxHostLength + 1];
    const bool asked = qv::ParseDnsQuestion(data, size, tcp, &q, name);
    if (asked && (q.nameLength == 0 || q.nameLength > qv::kMaxHostLength || strlen(name) != q.nameLength ||
                  q.end > size))
      __builtin_trap();
    const std::string a = qv::BuildDnsAnswer(data, size, tcp, qv::DnsRcode::kNxDomain);
    if (a.empty() != !asked) __builtin_trap();
    if (!asked) continue;
    const size_t at = tcp ? 2 : 0;
    if (a.size() != q.end) __builtin_trap();
    if (memcmp(a.data() + at, data + at, 2) != 0) __builtin_trap();                          // the id
    if (memcmp(a.data() + at + 12, data + at + 12, q.end - at - 12) != 0) __builtin_trap();  // the question
    if (!(static_cast<uint8_t>(a[at + 2]) & 0x80) || (static_cast<uint8_t>(a[at + 3]) & 0x0f) != 3) __builtin_trap();
    // Our answer is no query: it never reads as one.
    if (qv::ParseDnsQuestion(reinterpret_cast<const uint8_t*>(a.data()), a.size(), tcp, &q, name)) __builtin_trap();
  }
  return 0;
}
