#include "filter/dnsmessage.h"

namespace qv {

std::string BuildDnsAnswer(const uint8_t* data, size_t n, bool overTcp, DnsRcode rcode) {
  DnsQuestion q;
  char name[kMaxHostLength + 1];
  if (!ParseDnsQuestion(data, n, overTcp, &q, name)) return std::string();
  const size_t start = overTcp ? 2 : 0;
  const uint8_t* query = data + start;
  const size_t questionEnd = q.end - start;  // the header and the first question
  std::string out;
  out.reserve(2 + questionEnd);
  if (overTcp) {
    out += static_cast<char>(questionEnd >> 8);
    out += static_cast<char>(questionEnd & 0xff);
  }
  out += static_cast<char>(query[0]);  // id
  out += static_cast<char>(query[1]);
  out += static_cast<char>(0x80 | (query[2] & 0x01));                           // response; recursion desired as asked
  out += static_cast<char>(0x80 | (query[3] & 0x10) | static_cast<uint8_t>(rcode));  // recursion available; checking disabled as asked
  const char counts[8] = {0, 1, 0, 0, 0, 0, 0, 0};  // one question, no records
  out.append(counts, sizeof counts);
  out.append(reinterpret_cast<const char*>(query) + 12, questionEnd - 12);
  return out;
}

}  // namespace qv
