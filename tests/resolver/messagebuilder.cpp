/*
 * Builds DNS wire bytes for the tests from Message and Rr: a header of six big-endian 16-bit
 * fields, the question written `questions` times, then the answer, authority and additional
 * records in the order given. Owners and rdata are copied as they are, so a test can put in
 * compression pointers or broken data on purpose. Opt and SoaData build the contents of EDNS and
 * SOA records.
 */
#include "messagebuilder.h"

#include "dnsbytes.h"

namespace qvtest {

namespace {
void Put16(std::string* out, uint16_t v) {
  *out += static_cast<char>(v >> 8);
  *out += static_cast<char>(v & 0xff);
}
void PutRr(std::string* out, const Rr& r) {
  *out += r.owner;
  Put16(out, r.type);
  Put16(out, r.klass);
  *out += U32(r.ttl);
  Put16(out, static_cast<uint16_t>(r.rdata.size()));
  *out += r.rdata;
}
}  // namespace

std::string U32(uint32_t v) {
  std::string out;
  Put16(&out, static_cast<uint16_t>(v >> 16));
  Put16(&out, static_cast<uint16_t>(v & 0xffff));
  return out;
}

std::string Message::Bytes() const {
  std::string out;
  Put16(&out, id);
  Put16(&out, flags);
  // The count comes from questions rather than from a list, so 0 or 2 give a header that still
  // matches the body.
  Put16(&out, static_cast<uint16_t>(questions));
  Put16(&out, static_cast<uint16_t>(answers.size()));
  Put16(&out, static_cast<uint16_t>(authority.size()));
  Put16(&out, static_cast<uint16_t>(additional.size()));
  for (int i = 0; i < questions; ++i) {
    out += DnsLabels(qname);
    Put16(&out, qtype);
    Put16(&out, qclass);
  }
  for (const Rr& r : answers) PutRr(&out, r);
  for (const Rr& r : authority) PutRr(&out, r);
  for (const Rr& r : additional) PutRr(&out, r);
  return out;
}

Rr Opt(uint16_t udpSize, bool dnssecOk) {
  Rr r;
  r.owner = std::string(1, '\0');
  r.type = 41;
  r.klass = udpSize;
  // The DO flag is the top bit of the low 16 bits of the OPT's TTL, and the class field carries
  // the UDP size.
  r.ttl = dnssecOk ? 0x8000 : 0;
  return r;
}

std::string SoaData(uint32_t minimum) {
  return DnsLabels("ns.test") + DnsLabels("host.test") + U32(1) + U32(3600) + U32(600) + U32(86400) + U32(minimum);
}

}  // namespace qvtest
