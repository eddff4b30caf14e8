// DNS messages built field by field for the resolver's tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

struct Rr {
  std::string owner;  // wire form (DnsLabels, or a pointer such as "\xc0\x0c")
  uint16_t type = 1;
  uint16_t klass = 1;
  uint32_t ttl = 300;
  std::string rdata;
};

struct Message {
  uint16_t id = 0x1234;
  uint16_t flags = 0x0100;  // a query asking for recursion
  std::string qname = "example.test";
  uint16_t qtype = 1, qclass = 1;
  int questions = 1;
  std::vector<Rr> answers, authority, additional;
  std::string Bytes() const;
};

// An OPT record with this UDP size and the DO bit.
Rr Opt(uint16_t udpSize, bool dnssecOk);
// A SOA record's rdata with the given minimum.
std::string SoaData(uint32_t minimum);
std::string U32(uint32_t v);

}  // namespace qvtest
