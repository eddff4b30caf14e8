// An answer to a lookup asked as a safe name, over any bytes: turned back
// only when it answers that lookup, and then with the id and question the
// program asked and records that read back whole.
#include <cstdint>
#include <cstring>
#include <string>

#include "filter/dnsmessage.h"
#include "filter/safesearch.h"

namespace {
std::string Query(const char* name, uint16_t type) {
  std::string q("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
  for (const char* p = name; *p;) {
    const char* dot = strchr(p, '.');
    const size_t n = dot ? static_cast<size_t>(dot - p) : strlen(p);
    q += static_cast<char>(n);
    q.append(p, n);
    p += n + (dot ? 1 : 0);
  }
  q += '\0';
  q += static_cast<char>(type >> 8);
  q += static_cast<char>(type & 0xff);
  q += std::string("\x00\x01", 2);
  return q;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (uint16_t type : {1, 28}) {
    const std::string query = Query("www.Google.com", type);
    qv::AskedInstead asked;
    const std::string instead = qv::AskInstead(reinterpret_cast<const uint8_t*>(query.data()), query.size(),
                                               "forcesafesearch.google.com", &asked);
    if (instead.empty()) __builtin_trap();
    // The fuzzer's records (their count its first byte) after the header and
    // question asked instead; and its bytes on their own.
    std::string answer = instead;
    answer[2] = static_cast<char>(0x81);
    if (size > 0) {
      answer[7] = static_cast<char>(data[0] & 15);
      answer.append(reinterpret_cast<const char*>(data) + 1, size - 1);
    }
    for (const std::string& a : {answer, std::string(reinterpret_cast<const char*>(data), size)}) {
      const std::string out = qv::AnswerAsAsked(reinterpret_cast<const uint8_t*>(a.data()), a.size(), asked);
      if (out.empty()) continue;
      if (out.size() < query.size() || out.compare(0, 2, query, 0, 2) != 0 ||
          out.compare(12, query.size() - 12, query, 12, query.size() - 12) != 0)
        __builtin_trap();
      // What we made reads as a response to the question asked.
      qv::DnsQuestion q;
      char name[qv::kMaxHostLength + 1];
      if (qv::ParseDnsQuestion(reinterpret_cast<const uint8_t*>(out.data()), out.size(), false, &q, name))
        __builtin_trap();  // a response is never taken for a query
    }
  }
  return 0;
}
